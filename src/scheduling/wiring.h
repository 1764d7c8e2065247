#pragma once

#include "captions/captions.h"
#include "database/database.h"
#include "media/media.h"
#include "scheduling/planner.h"
#include "scheduling/runner.h"

// The planner's and the runner's operations bound to the application's own modules. Header-only,
// so that the scheduling library stays free of storage, listing and captions: the target that
// includes this links tandrel::database, tandrel::media and tandrel::captions.
namespace scheduling {

// Listing by media mode, the Page's logged names, captions.txt and the generic-caption choice.
inline PlanSources app_plan_sources() {
    PlanSources sources;
    sources.list_media = &media::get_media_in_folder;
    sources.posted_filenames = &database::get_posted_filenames;
    sources.load_captions = &captions::load_captions_from_file;
    sources.get_caption = &captions::get_caption;
    return sources;
}

// The post log and the Page re-read from storage, the real pause, and `post` for the uploads.
inline RunOperations app_run_operations(PostFunction post) {
    RunOperations operations;
    operations.post = std::move(post);
    operations.log_post = &database::log_post;
    operations.get_page = &database::get_page;
    return operations;
}

} // namespace scheduling

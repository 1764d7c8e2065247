#pragma once

#include "captions/captions.h"
#include "database/database.h"
#include "media/media.h"
#include "scheduling/planner.h"
#include "scheduling/runner.h"

// The planner's and the runner's operations bound to the application's own modules: the one
// place where scheduling meets storage, the folder listing and captions.
namespace ui {

// Listing by media mode, the Page's logged names, captions.txt and the generic-caption choice.
inline scheduling::PlanSources app_plan_sources() {
    scheduling::PlanSources sources;
    sources.list_media = &media::get_media_in_folder;
    sources.posted_filenames = &database::get_posted_filenames;
    sources.load_captions = &captions::load_captions_from_file;
    sources.get_caption = &captions::get_caption;
    return sources;
}

// The Page's token from the credential store, the post log and the Page re-read from storage, the
// real pause, and `post` for the uploads.
inline scheduling::RunOperations app_run_operations(scheduling::PostFunction post) {
    scheduling::RunOperations operations;
    operations.unseal_token = &database::unseal_token;
    operations.post = std::move(post);
    operations.log_post = &database::log_post;
    operations.get_page = &database::get_page;
    return operations;
}

} // namespace ui

#pragma once

#include <algorithm>

#include <functional>

#include "captions/captions.h"
#include "common/seams.h"
#include "database/database.h"
#include "facebook_api/facebook_api.h"
#include "media/media.h"
#include "scheduling/planner.h"
#include "scheduling/reconcile.h"
#include "scheduling/runner.h"

// The planner's, the runner's and reconciliation's operations bound to the application's own
// modules: the one place where scheduling meets storage, the folder listing, captions and the
// Graph API.
namespace ui {

// Listing by media mode, the Page's logged names, captions.txt, the generic-caption choice, and the
// Page's reels of the last day.
inline scheduling::PlanSources app_plan_sources() {
    scheduling::PlanSources sources;
    sources.list_media = &media::get_media_in_folder;
    sources.logged_names = &database::read_logged_names;
    sources.read_captions = [](const QString& folder) -> scheduling::CaptionLookup {
        const captions::CaptionsFile file(folder);
        return [file](const QStringList& names) { return file.captions_of(names); };
    };
    sources.get_caption = &captions::get_caption;
    sources.is_video = &media::is_video;
    sources.recent_reels = [](qint64 page_id, const QDateTime& since) {
        // Only modes reels and both list videos, and both post them as reels: every logged video
        // is a reel.
        const QStringList names = database::get_active_filenames_since(page_id, since);
        return qsizetype(std::ranges::count_if(names, &media::is_video));
    };
    return sources;
}

// Facebook's lists of a Page's scheduled items at `endpoints`.
inline scheduling::ListFunction app_list_scheduled(const facebook_api::Endpoints& endpoints) {
    return [endpoints](const QString& page_id, const QString& token, records::Listing listing) {
        return facebook_api::list_scheduled(page_id, token, listing, endpoints);
    };
}

// Reconciliation of a Page's pending rows: the post log, and Facebook at `endpoints` asked with
// `token`.
inline scheduling::ReconcileOperations
app_reconcile_operations(const records::Page& page, const QString& token,
                         const facebook_api::Endpoints& endpoints) {
    scheduling::ReconcileOperations operations;
    operations.post_ids = &database::get_post_ids;
    operations.is_video = &media::is_video;
    operations.list = [list = app_list_scheduled(endpoints), page_id = page.fb_page_id,
                       token](records::Listing listing) { return list(page_id, token, listing); };
    operations.lookup_video = [endpoints, token](const QString& video_id) {
        return facebook_api::lookup_video(video_id, token, endpoints);
    };
    operations.confirm = &database::confirm_pending_post;
    operations.remove = &database::remove_pending_post;
    return operations;
}

// Settles the Page's pending rows with Facebook, asked with `token`. `before_asking` runs first,
// and only when there are rows to settle. Runs on a worker (it waits on the network); storage
// errors reach the caller.
inline scheduling::ReconcileResult
settle_pending_posts(const records::Page& page, const QString& token,
                     const facebook_api::Endpoints& endpoints,
                     const std::function<void()>& before_asking = {}) {
    const QList<records::PostLogEntry> pending = database::get_pending_posts(page.id);
    if (pending.isEmpty())
        return {};
    if (before_asking)
        before_asking();
    return scheduling::reconcile_pending(pending, app_reconcile_operations(page, token, endpoints),
                                         common::now(), common::process_start());
}

// The Page's token from the credential store, the post log and the Page re-read from storage,
// Facebook at `endpoints` for the uploads and the checks of pending rows, the real pause.
inline scheduling::RunOperations app_run_operations(const facebook_api::Endpoints& endpoints) {
    scheduling::RunOperations operations;
    operations.unseal_token = &database::unseal_token;
    operations.post = [endpoints](const QString& page_id, const QString& page_token,
                                  const QString& path, const QString& caption, qint64 scheduled_ts,
                                  const QString& mode, const records::MediaIdSink& on_media_id)
        -> std::expected<QString, records::UploadFailure> {
        auto result = facebook_api::post_media(page_id, page_token, path, caption, scheduled_ts,
                                               mode, endpoints, on_media_id);
        if (!result)
            return std::unexpected(facebook_api::upload_failure(result.error()));
        return *result;
    };
    operations.log_pending = &database::log_pending_post;
    operations.settle = &database::settle_post;
    operations.remove_pending = &database::remove_pending_post;
    operations.mark_sent = &database::mark_upload_sent;
    operations.mark_ended = &database::mark_upload_ended;
    operations.record_media_id = &database::record_media_id;
    operations.settle_pending = [endpoints](const records::Page& page, const QString& token) {
        return settle_pending_posts(page, token, endpoints);
    };
    operations.get_page = &database::get_page;
    return operations;
}

} // namespace ui

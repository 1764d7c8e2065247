#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include "records/modes.h"
#include "records/page.h"
#include "records/upload.h"
#include "scheduling/batch.h"
#include "scheduling/reconcile.h"

// The batch runner: carries out a confirmed batch item after item on a worker thread. It touches
// no widget; everything the page panel must show leaves through one event sink, in the order it
// must be shown, so the interface can queue each event to the GUI thread as it comes.
namespace scheduling {

inline const QString SCHEDULE_BUTTON_TEXT = QStringLiteral("Schedule Next Batch");
inline const QString SCHEDULING_BUTTON_TEXT = QStringLiteral("Scheduling...");
inline const QString CANCELLING_TEXT = QStringLiteral("Cancelling...");

// The pause between two uploads; there is none after the last.
inline constexpr double PAUSE_SECONDS = 2.0;

// Longest part of an upload's error text that the failure summary repeats.
inline constexpr int SUMMARY_ERROR_LENGTH = 100;

// A status-line text while the run goes on ("Scheduling 2/5: b.jpg...").
struct StatusEvent {
    StatusLine status;
};

// The three progress widgets after an item: `label` "{successes} / {total}", the bar at
// `fraction` (items done / total), `percent` "{percent}%".
struct ProgressEvent {
    QString label;
    double fraction = 0.0;
    QString percent;
};

// The run is over: "Schedule Next Batch" enabled with SCHEDULE_BUTTON_TEXT, Cancel disabled in
// its secondary look.
struct ButtonsIdleEvent {};

// The closing status line, after the buttons went idle.
struct SummaryEvent {
    StatusLine status;
};

// The Page re-read at the very end (no value when it no longer exists). The interface makes it
// the selected Page only while the selected Page still has `page_id`.
struct PageReadEvent {
    qint64 page_id = 0;
    std::optional<records::Page> page;
};

using RunEvent =
    std::variant<StatusEvent, ProgressEvent, ButtonsIdleEvent, SummaryEvent, PageReadEvent>;

// Called on the runner's thread, once per event, in order.
using RunEventSink = std::function<void(const RunEvent&)>;

// What the run works on; owned by the worker for the whole run, so later changes to the Page's
// settings do not affect it. Of the Page only `id`, `fb_page_id` and `page_token` (through
// RunOperations::unseal_token) are used.
struct RunInputs {
    records::Page page;
    QList<BatchItem> batch;
    QString folder;
    QString media_mode = records::media_mode::PHOTOS;
};

// Uploads one file as a scheduled post (facebook_api::post_media): Facebook id of the Page, its
// token, the file's full path, caption, Unix timestamp, media mode, and what to tell of the media
// id Facebook gives before the post is asked for. Returns the post id or what went wrong; it is
// not expected to throw, but for what the media id sink throws.
using PostFunction = std::function<std::expected<QString, records::UploadFailure>(
    const QString& page_id, const QString& page_token, const QString& file_path,
    const QString& caption, qint64 scheduled_ts, const QString& media_mode,
    const records::MediaIdSink& on_media_id)>;

// Shown, in red, when the Page's token cannot be read from the credential store.
QString locked_store_text(const QString& error);

// Shown, in red, when Facebook no longer takes the Page's token (or it has none).
inline const QString CONNECTION_EXPIRED_TEXT =
    QStringLiteral("The Page's connection expired: reconnect it.");

// The pauses before the second and the third try of an upload that met a passing fault.
inline constexpr double RETRY_WAITS[] = {5.0, 30.0};

// The outside world as the runner calls it.
struct RunOperations {
    // The Page's usable token (database::unseal_token), read once at the start of the run, on its
    // worker. Throws when the credential store cannot give it; the run then uploads nothing.
    std::function<QString(const records::Page& page)> unseal_token;
    PostFunction post;
    // Writes the item's "pending" row before its upload and returns its id
    // (database::log_pending_post).
    std::function<qint64(qint64 page_id, const QString& image_filename, const QString& caption,
                         const QString& scheduled_time)>
        log_pending;
    // Gives the pending row its outcome, "scheduled" with the post id or "failed"
    // (database::settle_post).
    std::function<void(const records::PostLogEntry& entry)> settle;
    // Removes the pending row of an item that gets no row after all
    // (database::remove_pending_post).
    std::function<void(qint64 row_id)> remove_pending;
    // Stamps a pending row's upload attempt as begun or as ended without a settling answer
    // (database::mark_upload_sent, mark_upload_ended).
    std::function<void(qint64 row_id, const QDateTime& at)> mark_sent;
    std::function<void(qint64 row_id, const QDateTime& at)> mark_ended;
    // Keeps the media id Facebook gave a pending row's upload (database::record_media_id).
    std::function<void(qint64 row_id, const QString& media_id)> record_media_id;
    // Settles the Page's pending rows with Facebook, asked with the token (the reconciliation of
    // reconcile.h with the post log's pending rows).
    std::function<ReconcileResult(const records::Page& page, const QString& token)> settle_pending;
    // Reads a Page afresh (database::get_page).
    std::function<std::optional<records::Page>(qint64 page_id)> get_page;
    // Pauses the runner's thread; empty means common::sleep_seconds.
    std::function<void(double seconds)> sleep;
};

// Runs the batch. Before the first item the Page's token is unsealed; when that fails nothing is
// attempted and the summary is locked_store_text() in red, and an empty token ends the run with
// CONNECTION_EXPIRED_TEXT. Before each item the runner looks at `cancel` and leaves the loop when
// it is set. Items are PAUSE_SECONDS apart.
//
// Each item's file is tested first: one that is gone or cannot be read is skipped with no row and
// the run goes on. Otherwise its "pending" row is written, and each upload attempt is stamped on
// it as begun; the media id Facebook gives before the post is asked for is kept on the row before
// that request goes out. Then:
// - success: "scheduled" with the post id;
// - a refusal of the item itself: "failed", counted, its text kept for the summary;
// - a passing fault that cannot have made the post: the same item is tried again after
//   RETRY_WAITS; when the third try fails too, the run stops there and the row is removed, so
//   the next batch offers the file again;
// - a failure after which Facebook may have made the post (no answer to the request that makes
//   it, a server fault): never sent again in this run. The row stays pending, stamped as ended,
//   and the run goes on with the next item; Facebook is asked once the loop is over, and what it
//   cannot confirm yet is settled by a later check (reconcile.h), which offers the file again
//   only once the post is proven never made;
// - an expired connection: the run stops at once with CONNECTION_EXPIRED_TEXT, no row;
// - the file could not be read during the upload: skipped, no row.
// Each upload is followed by a progress event.
//
// An item whose row cannot be written or settled stops the run there (a pending row that could
// not be settled stays pending, so its file is not posted twice).
//
// However the loop ends, the run ends the same way: `busy` cleared, then the summary chosen and
// `cancel` cleared, then ButtonsIdleEvent, SummaryEvent and PageReadEvent in that order (no
// PageReadEvent when reading the Page throws). The summary is, first case that applies: the
// stopping item and its reason (red); "Cancelled. {successes} scheduled before stopping."
// (orange); "Done! {successes} scheduled." (green); "{successes} scheduled, {failures} failed:
// {error}" (orange) with the first SUMMARY_ERROR_LENGTH characters of the last error. Skipped
// items add ", {n} skipped" to the counts, items still waiting for Facebook ", {n} waiting for
// Facebook's confirmation"; either makes a "Done!" orange.
//
// The page token is never put into any event. Does not throw for anything the operations throw.
void run_schedule(const RunInputs& inputs, const RunOperations& operations, std::atomic<bool>& busy,
                  std::atomic<bool>& cancel, const RunEventSink& sink);

// Enters the running state as a confirmed plan does: sets `busy`, then clears `cancel`. Returns
// false, changing nothing, when a run is already going on.
bool begin_run(std::atomic<bool>& busy, std::atomic<bool>& cancel);

// The progress widgets when a run of `count` items starts: "0 / {count}", 0, "0%".
ProgressEvent initial_progress(qsizetype count);

// The Cancel button's request: sets `cancel` and returns the status line to show ("Cancelling...",
// orange). The upload under way finishes and is logged; the run stops before the next item.
StatusLine cancel_schedule(std::atomic<bool>& cancel);

} // namespace scheduling

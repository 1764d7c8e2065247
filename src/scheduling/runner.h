#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include <QList>
#include <QString>

#include "records/modes.h"
#include "records/page.h"
#include "scheduling/batch.h"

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
// token, the file's full path, caption, Unix timestamp, media mode. Returns the post id or an
// error text; it is not expected to throw.
using PostFunction = std::function<std::expected<QString, QString>(
    const QString& page_id, const QString& page_token, const QString& file_path,
    const QString& caption, qint64 scheduled_ts, const QString& media_mode)>;

// Shown, in red, when the Page's token cannot be read from the credential store.
QString locked_store_text(const QString& error);

// The outside world as the runner calls it.
struct RunOperations {
    // The Page's usable token (database::unseal_token), read once at the start of the run, on its
    // worker. Throws when the credential store cannot give it; the run then uploads nothing.
    std::function<QString(const records::Page& page)> unseal_token;
    PostFunction post;
    // Writes one post-log row (database::log_post); may throw, e.g. when the Page was removed.
    std::function<void(qint64 page_id, const QString& image_filename, const QString& caption,
                       const QString& scheduled_time, const std::optional<QString>& fb_post_id,
                       const QString& status)>
        log_post;
    // Reads a Page afresh (database::get_page).
    std::function<std::optional<records::Page>(qint64 page_id)> get_page;
    // Pauses the runner's thread; empty means common::sleep_seconds.
    std::function<void(double seconds)> sleep;
};

// Runs the batch. Before each item it looks at `cancel` and leaves the loop when it is set; each
// attempted item is uploaded and then logged exactly once, "scheduled" with its post id or
// "failed" without one, and followed by a progress event; items are PAUSE_SECONDS apart.
//
// An item that cannot be worked on (its file can no longer be read, in which case nothing is
// uploaded; its log row is refused, for instance because the Page was removed; the upload throws)
// stops the run there: that item gets no log row and no further item is attempted, so the next
// batch offers the unlogged files again.
//
// Before the first item the Page's token is unsealed; when that fails no item is attempted and
// the summary is locked_store_text() in red.
//
// However the loop ends, the run ends the same way: `busy` cleared, then the summary chosen and
// `cancel` cleared, then ButtonsIdleEvent, SummaryEvent and PageReadEvent in that order (no
// PageReadEvent when reading the Page throws). The summary is, first case that applies: the
// stopping item and its reason (red); "Cancelled. {successes} scheduled before stopping."
// (orange); "Done! {successes} scheduled." (green); "{successes} scheduled, {failures} failed:
// {error}" (orange) with the first SUMMARY_ERROR_LENGTH characters of the last error.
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

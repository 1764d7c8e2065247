#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include "records/caption_map.h"
#include "records/page.h"
#include "scheduling/batch.h"

// The batch planner: which unposted media files of a Page go to which of its coming time slots,
// and the question that asks the user to confirm. It holds no state, touches no widget and does
// no I/O of its own beyond testing that the media folder exists; the folder listing, the post log
// and captions.txt are reached through the operations handed in.
namespace scheduling {

inline const QString CONFIRM_TITLE = QStringLiteral("Confirm Scheduling");

// A slot counts only when it lies strictly later than the current time plus this lead time.
inline constexpr int LEAD_TIME_SECONDS = 11 * 60;

// Facebook takes a scheduled publish time at most this far ahead; later slots wait for a later
// batch.
inline constexpr qint64 WINDOW_SECONDS = 29 * 86'400;

// Facebook takes at most this many reels from a Page in any 24 hours, counted when they are
// uploaded, and asks schedulers to keep to it themselves.
inline constexpr qsizetype REELS_PER_DAY = 30;

// The extra lines of the question (and of a refusal when nothing is left) for what a batch holds
// back.
QString beyond_window_text(qsizetype slots);
QString reels_wait_text(qsizetype reels);

// Refusals, shown in orange.
inline const QString NO_FOLDER_TEXT = QStringLiteral("Set a valid media folder first");
inline const QString NO_FILES_TEXT = QStringLiteral("No new files to post!");
inline const QString NO_SLOTS_TEXT =
    QStringLiteral("No future time slots available. Check start date.");

// Hands a name as UTF-8 bytes, valid only during the call.
using NameVisitor = std::function<void(QByteArrayView utf8)>;

// The names logged for a Page from `first` to `last` inclusive, each once, ascending in code-point
// order (the byte order of UTF-8), each handed to `visit` (database::read_logged_names).
using LoggedNames = std::function<void(qint64 page_id, const QString& first, const QString& last,
                                       const NameVisitor& visit)>;

// The files of `listing` (sorted in code-point order, as the folder scan gives it) that have no
// log row for the Page, failed attempts included, in listing order: what the next batch may offer.
// One pass over both sorted sequences at once: the logged names are compared as they stream in,
// never collected, and only those within the listing's first and last name are read.
QStringList unposted_files(const QStringList& listing, qint64 page_id, const LoggedNames& logged);

// A start date as the user stores it: YYYY-MM-DD with a four-digit year, month and day with or
// without a leading zero, and nothing before or after. Gives a value only for a real calendar
// date ("2024-2-30" gives none). The page panel's Save Settings uses the same rule.
std::optional<QDate> parse_start_date(const QString& text);

// The time zone a Page's stored zone name names (an IANA name such as "Europe/Berlin", or a UTC
// offset such as "UTC+02:00"); no value when it names none, or when a "." or ".." piece between
// its "/" would lead out of the system's zone database.
std::optional<QTimeZone> find_zone(const QString& name);

// The wall time `time` on `date` in `zone`, with the offset that the scheduling rules give it:
// a wall time the clock skips (spring forward) keeps its wall time and takes the offset in force
// before the jump; a wall time that occurs twice (fall back) is the second occurrence. The result
// carries that offset (Qt::OffsetFromUTC), so date() and time() are always `date` and `time`.
QDateTime resolve_wall_time(QDate date, QTime time, const QTimeZone& zone);

// A scheduled time as the confirmation shows it: its own wall time, English month names whatever
// the locale, 12-hour clock. "Mar 05 at 09:30 PM".
QString format_post_time(const QDateTime& time);

// Whole days of 24 hours from `first` to `last`, rounded towards minus infinity, plus one: the
// {days} of the confirmation ("over 0 days" when the last post lies a little before the first).
qint64 span_days(const QDateTime& first, const QDateTime& last);

// The confirmation's question for the items of a batch (for all of them, or for those the user
// left ticked): "Schedule {count} posts over {days} days?\n\nFirst post: {first}\nLast post:
// {last}", the first and last in batch order, then after a blank line the `notes` (what the
// batch holds back), one a line. Empty text for no items.
QString confirm_message(const QList<BatchItem>& batch, const QStringList& notes = {});

// The caption of a file under a caption mode; the application passes captions::get_caption.
// The captions of the given file names found in a captions.txt read before.
using CaptionLookup = std::function<records::CaptionMap(const QStringList& names)>;

using CaptionFunction = std::function<QString(const QString& filename, const QString& mode,
                                              const records::CaptionMap* file_captions)>;

// What the planner reads from the outside world. Each is called at most once per plan, in the
// order of the planning steps, and only when its step is reached. Any of them may throw; the
// planner turns that into an error (red) naming what could not be read.
struct PlanSources {
    // The media files of a folder for a media mode, sorted (media::get_media_in_folder).
    std::function<QStringList(const QString& folder, const QString& media_mode)> list_media;
    // The file names already logged for a Page, failed attempts included, read in order.
    LoggedNames logged_names;
    // Reads a folder's captions.txt (captions::CaptionsFile) and gives what then finds the
    // captions of given file names in it. Called only in caption mode `file`, on a thread of its
    // own while the folder is listed; what it gives is asked once, for the batch's names.
    std::function<CaptionLookup(const QString& folder)> read_captions;
    // Called once per batch item, in batch order.
    CaptionFunction get_caption;
    // Whether a file name is a video (media::is_video): in media mode `reels` or `both` a video
    // is posted as a reel.
    std::function<bool(const QString& filename)> is_video;
    // How many reels the Page has logged "scheduled" or "pending" since an instant; called only
    // when the batch may hold reels.
    std::function<qsizetype(qint64 page_id, const QDateTime& since)> recent_reels;
};

// A batch ready to be confirmed: never empty.
struct BatchPlan {
    QList<BatchItem> batch;
    QString title;     // CONFIRM_TITLE
    QStringList notes; // what the batch holds back: beyond_window_text, reels_wait_text
    QString message;   // confirm_message(batch, notes)
};

// Plans the next batch of `page` as "Schedule Next Batch" does after Save Settings: folder test,
// listing, unposted files, post times, zone, start date, slots, captions, pairing, confirmation
// text, in that order; the first step that cannot go on ends the planning. Pairing keeps to what
// Facebook takes: a slot more than WINDOW_SECONDS ahead of `now` gets no file, and reels beyond
// REELS_PER_DAY in the last 24 hours (those already logged included) are passed over, the next
// file taking their slot; the question names both with one line each, and when nothing is left
// the refusal (orange) is those lines. `now` is the current
// instant (read once); `today` is today's date on the system's local clock, used when the Page has
// no usable start date. Gives either the plan or the status line to show instead: one of the three
// refusals in orange, or in red an error naming a stored value that cannot be used (post times,
// time zone) or what could not be read (folder listing, post log, captions.txt). Captions are
// drawn here, so a declined plan has still advanced the generic-caption memory.
std::expected<BatchPlan, StatusLine> plan_batch(const records::Page& page, const QDateTime& now,
                                                const QDate& today, const PlanSources& sources);

// The same with the clock of common::now() and today's local date derived from it.
std::expected<BatchPlan, StatusLine> plan_batch(const records::Page& page,
                                                const PlanSources& sources);

} // namespace scheduling

#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include "records/page.h"
#include "records/upload.h"

// Settling "pending" post-log rows with Facebook. A pending row was written before its upload
// and never heard the answer (the program ended, the request timed out, the answer was lost).
// Facebook offers no way to send a post "only once", and it may carry out a request well after
// the program stopped waiting for it, so a row is settled in one of three ways:
// - confirmed, when Facebook shows the post: first by the ids the row holds (the unpublished photo
//   a feed post attaches, the video of a reel), else by its time and caption when only one post
//   can be the one;
// - absent, only once the request can no longer be carried out (proof_time) and Facebook
//   answered every question the row needs without showing the post; the file is then offered
//   again;
// - unknown otherwise: the row stays pending, counts as posted, and is asked about again later.
// Pure: Facebook and the post log are reached through the operations handed in.
namespace scheduling {

// How long after its request could last have reached Facebook a post may still appear. Facebook
// documents no bound; the late completions seen came within about a minute of the request's end,
// and a killed program's system may still flush what it had buffered for the connection for a
// while. Ten minutes is many times both, and short enough that a file is offered again the same
// day.
inline constexpr qint64 GRACE_SECONDS = 10 * 60;

// Facebook's list of a Page's scheduled items of one kind, or the error text when it cannot be
// asked (facebook_api::list_scheduled): the Page's Facebook id, its token, the listing.
using ListFunction = std::function<std::expected<QList<records::ScheduledItem>, QString>(
    const QString& page_id, const QString& page_token, records::Listing listing)>;

// The same bound to one Page and its token.
using ListScheduled =
    std::function<std::expected<QList<records::ScheduledItem>, QString>(records::Listing listing)>;

// One video looked up by its id (facebook_api::lookup_video), bound to a Page's token.
using LookupVideo = std::function<std::expected<records::VideoState, records::LookupFailure>(
    const QString& video_id)>;

// Where an upload of a file shows up: a photo as a feed post, a video as a video or a reel (the
// media mode it was posted under is not logged).
QList<records::Listing> listings_for(bool video);

// The instant from which Facebook's silence about `row` proves that its post was never made:
// GRACE_SECONDS after its upload's request could last have reached Facebook. That is when its
// latest attempt ended, when known. An attempt that never ended was cut short by the end of an
// earlier run of the program when it began before `process_start` (the older run had ended by
// then); a row from before these times were kept counts from when it was written. No value while
// the attempt may still be under way in this program, or when `process_start` is unknown.
std::optional<QDateTime> proof_time(const records::PostLogEntry& row,
                                    const QDateTime& process_start);

// What a looked-up reel's video says of its post: made (scheduled or published), never made (the
// upload never became a post), or not clear from what Facebook gave.
enum class VideoVerdict { Made, NotMade, Unclear };
VideoVerdict video_verdict(const records::VideoState& state);

// What Facebook says about pending rows.
struct Settlement {
    QList<QPair<qint64, QString>> confirmed; // row id, Facebook's id: the post exists
    QList<qint64> absent;                    // proven never made
    QList<qint64> unknown;                   // not settled yet
    QString error;                           // the first question's error text, if any
};

// What settling reads besides the rows.
struct SettleSources {
    // The post ids the Page's log already names: an item with one of them is another row's.
    QSet<QString> taken;
    std::function<bool(const QString& filename)> is_video;
    ListScheduled list;
    LookupVideo lookup_video;
    QDateTime now;
    QDateTime process_start;
};

// Settles `rows` of one Page, asking each listing at most once and each reel's video once. Each
// listed item settles one row at most. Matching by time and caption is used only where the ids
// cannot tell, and only when it is unambiguous: rows that could claim the same items are all
// confirmed with different items when there are enough of them, and otherwise stay unknown. A
// row whose time has passed is confirmed when found and otherwise stays unknown: a published post
// no longer shows among the scheduled ones, so its absence there proves nothing.
Settlement settle(const QList<records::PostLogEntry>& rows, const SettleSources& sources);

// The post log and Facebook as reconciliation reaches them.
struct ReconcileOperations {
    std::function<QSet<QString>(qint64 page_id)> post_ids;
    std::function<bool(const QString& filename)> is_video;
    ListScheduled list;
    LookupVideo lookup_video;
    std::function<bool(qint64 row_id, const QString& fb_post_id)> confirm;
    std::function<void(qint64 row_id)> remove;
};

struct ReconcileResult {
    QList<qint64> confirmed; // the rows that became "scheduled"
    int removed = 0;
    int unsettled = 0;
    QString error; // why Facebook could not be asked, when it could not
};

// Settles a Page's pending `rows` (database::get_pending_posts): confirmed ones become
// "scheduled" with Facebook's id, absent ones are removed (their files are offered again), the
// rest stay pending. Storage errors reach the caller.
ReconcileResult reconcile_pending(const QList<records::PostLogEntry>& rows,
                                  const ReconcileOperations& operations, const QDateTime& now,
                                  const QDateTime& process_start);

// How long a row that could be settled, but was not (Facebook could not be asked, or could not
// tell), waits before it is asked about again.
inline constexpr qint64 RECHECK_SECONDS = 5 * 60;

// The earliest instant after `now` at which one of `rows` may become provably absent, for a
// check to be made then (RECHECK_SECONDS from now for a row that already could be); no value
// when none can.
std::optional<QDateTime> next_check(const QList<records::PostLogEntry>& rows, const QDateTime& now,
                                    const QDateTime& process_start);

} // namespace scheduling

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
// and never heard the answer (the program ended, or the answer was lost): Facebook's lists of the
// Page's scheduled items tell whether the post exists. Pure: Facebook and the post log are reached
// through the operations handed in.
namespace scheduling {

// Facebook's list of a Page's scheduled items of one kind, or the error text when it cannot be
// asked (facebook_api::list_scheduled): the Page's Facebook id, its token, the listing.
using ListFunction = std::function<std::expected<QList<records::ScheduledItem>, QString>(
    const QString& page_id, const QString& page_token, records::Listing listing)>;

// The same bound to one Page and its token.
using ListScheduled =
    std::function<std::expected<QList<records::ScheduledItem>, QString>(records::Listing listing)>;

// Where an upload of a file shows up: a photo as a feed post, a video as a video or a reel (the
// media mode it was posted under is not logged).
QList<records::Listing> listings_for(bool video);

// The id of the first item at `row`'s scheduled time whose text, when Facebook listed one, is the
// row's caption, and whose id is not already `taken` by another row of the Page.
std::optional<QString> find_match(const records::PostLogEntry& row,
                                  const QList<records::ScheduledItem>& items,
                                  const QSet<QString>& taken);

// What Facebook's lists say about pending rows.
struct Settlement {
    QList<QPair<qint64, QString>> confirmed; // row id, Facebook's id: the post exists
    QList<qint64> absent;                    // Facebook answered and holds no such post
    QList<qint64> unknown;                   // Facebook could not be asked, or cannot tell
    QString error;                           // the first listing's error text, if any
};

// Settles `rows` of one Page against Facebook's lists, asking each listing at most once.
// `taken` holds the post ids the Page's log already names; each listed item settles one row at
// most. A row whose time has passed by `now` is confirmed when still listed, and otherwise stays
// unknown: a post that Facebook has published no longer shows among the scheduled ones, so its
// absence there proves nothing.
Settlement settle(const QList<records::PostLogEntry>& rows, QSet<QString> taken,
                  const std::function<bool(const QString& filename)>& is_video,
                  const ListScheduled& list, const QDateTime& now);

// The post log and Facebook as reconciliation reaches them.
struct ReconcileOperations {
    std::function<QSet<QString>(qint64 page_id)> post_ids;
    std::function<bool(const QString& filename)> is_video;
    ListScheduled list;
    std::function<bool(qint64 row_id, const QString& fb_post_id)> confirm;
    std::function<void(qint64 row_id)> remove;
};

struct ReconcileResult {
    int confirmed = 0;
    int removed = 0;
    int unsettled = 0;
    QString error; // why Facebook could not be asked, when it could not
};

// Settles a Page's pending `rows` (database::get_pending_posts): confirmed ones become
// "scheduled" with Facebook's id, absent ones are removed (their files are offered again), the
// rest stay pending. Storage errors reach the caller.
ReconcileResult reconcile_pending(const QList<records::PostLogEntry>& rows,
                                  const ReconcileOperations& operations, const QDateTime& now);

} // namespace scheduling

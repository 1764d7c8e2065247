#include <QTest>

#include "records/page.h"
#include "records/upload.h"
#include "scheduling/reconcile.h"

using records::Listing;
using records::ScheduledItem;
using Listed = std::expected<QList<ScheduledItem>, QString>;

namespace {

// 20:30 in New York on May 2, 2024.
constexpr qint64 SLOT = 1714696200;
const QString SLOT_TEXT = QStringLiteral("2024-05-02T20:30:00-04:00");

records::PostLogEntry pending(qint64 id, const QString& name, const QString& caption,
                              const QString& when = SLOT_TEXT) {
    records::PostLogEntry row;
    row.id = id;
    row.page_id = 7;
    row.image_filename = name;
    row.caption = caption;
    row.scheduled_time = when;
    row.status = QStringLiteral("pending");
    return row;
}

} // namespace

class ReconcileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pending rows against Facebook's lists: found ones are confirmed, absent ones removed, and
    // what Facebook cannot answer for stays pending.
    void settles_pending_rows_data() {
        QTest::addColumn<QList<records::PostLogEntry>>("rows");
        QTest::addColumn<Listed>("posts");
        QTest::addColumn<Listed>("reels"); // videos list nothing
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("outcome"); // per row: "confirmed ID", "removed", "pending"
        QTest::addColumn<QStringList>("asked");

        const QList<ScheduledItem> listed{{QStringLiteral("P_1"), SLOT, QStringLiteral("Hello")}};
        const QString before = QStringLiteral("2024-05-01T12:00:00Z");
        const QString after = QStringLiteral("2024-05-03T12:00:00Z");
        QTest::newRow("found at its time and caption")
            << QList{pending(1, "a.jpg", "Hello")} << Listed{listed} << Listed{} << before
            << QStringList{"confirmed P_1"} << QStringList{"posts"};
        QTest::newRow("found without a listed text")
            << QList{pending(1, "a.jpg", "Hello")}
            << Listed{QList<ScheduledItem>{{QStringLiteral("P_1"), SLOT, std::nullopt}}} << Listed{}
            << before << QStringList{"confirmed P_1"} << QStringList{"posts"};
        QTest::newRow("another caption at that time")
            << QList{pending(1, "a.jpg", "Bye")} << Listed{listed} << Listed{} << before
            << QStringList{"removed"} << QStringList{"posts"};
        QTest::newRow("nothing listed")
            << QList{pending(1, "a.jpg", "Hello")} << Listed{} << Listed{} << before
            << QStringList{"removed"} << QStringList{"posts"};
        QTest::newRow("Facebook cannot be asked")
            << QList{pending(1, "a.jpg", "Hello")}
            << Listed{std::unexpected(QStringLiteral("no connection"))} << Listed{} << before
            << QStringList{"pending"} << QStringList{"posts"};
        QTest::newRow("its time has passed: still listed")
            << QList{pending(1, "a.jpg", "Hello")} << Listed{listed} << Listed{} << after
            << QStringList{"confirmed P_1"} << QStringList{"posts"};
        QTest::newRow("its time has passed: absence proves nothing")
            << QList{pending(1, "a.jpg", "Hello")} << Listed{} << Listed{} << after
            << QStringList{"pending"} << QStringList{"posts"};
        QTest::newRow("one listed post settles one row")
            << QList{pending(1, "a.jpg", "Hello"), pending(2, "b.jpg", "Hello")} << Listed{listed}
            << Listed{} << before << QStringList{"confirmed P_1", "removed"}
            << QStringList{"posts"};
        QTest::newRow("a post another row already names")
            << QList{pending(1, "a.jpg", "Hello")}
            << Listed{QList<ScheduledItem>{{QStringLiteral("TAKEN"), SLOT, std::nullopt}}}
            << Listed{} << before << QStringList{"removed"} << QStringList{"posts"};
        QTest::newRow("a video is looked for among videos and reels")
            << QList{pending(1, "a.mp4", "Clip")} << Listed{}
            << Listed{QList<ScheduledItem>{{QStringLiteral("R_1"), SLOT, QStringLiteral("Clip")}}}
            << before << QStringList{"confirmed R_1"} << QStringList{"videos", "reels"};
        QTest::newRow("reels cannot be asked: a video stays pending")
            << QList{pending(1, "a.mp4", "Clip")} << Listed{}
            << Listed{std::unexpected(QStringLiteral("HTTP 500"))} << before
            << QStringList{"pending"} << QStringList{"videos", "reels"};
        QTest::newRow("each list is asked once")
            << QList{pending(1, "a.jpg", "x"), pending(2, "b.jpg", "y"), pending(3, "c.mp4", "z")}
            << Listed{} << Listed{} << before << QStringList{"removed", "removed", "removed"}
            << QStringList{"posts", "videos", "reels"};
    }
    void settles_pending_rows() {
        QFETCH(QList<records::PostLogEntry>, rows);
        QFETCH(Listed, posts);
        QFETCH(Listed, reels);
        QFETCH(QString, now);
        QFETCH(QStringList, outcome);
        QFETCH(QStringList, asked);

        QStringList lists_asked;
        QHash<qint64, QString> settled;
        scheduling::ReconcileOperations ops;
        ops.post_ids = [](qint64 page_id) {
            if (page_id != 7)
                qFatal("asked for another Page's ids");
            return QSet<QString>{QStringLiteral("TAKEN")};
        };
        ops.is_video = [](const QString& name) { return name.endsWith(u".mp4"); };
        ops.list = [&](Listing listing) -> Listed {
            switch (listing) {
            case Listing::Posts:
                lists_asked << QStringLiteral("posts");
                return posts;
            case Listing::Videos:
                lists_asked << QStringLiteral("videos");
                return QList<ScheduledItem>{};
            case Listing::Reels:
                break;
            }
            lists_asked << QStringLiteral("reels");
            return reels;
        };
        ops.confirm = [&](qint64 id, const QString& post_id) {
            settled[id] = QStringLiteral("confirmed ") + post_id;
            return true;
        };
        ops.remove = [&](qint64 id) { settled[id] = QStringLiteral("removed"); };

        const auto result =
            scheduling::reconcile_pending(rows, ops, QDateTime::fromString(now, Qt::ISODate));
        QStringList got;
        for (const records::PostLogEntry& row : rows)
            got << settled.value(row.id, QStringLiteral("pending"));
        QCOMPARE(got, outcome);
        QCOMPARE(lists_asked, asked);
        QCOMPARE(result.confirmed + result.removed + result.unsettled, int(rows.size()));
        QCOMPARE(result.error.isEmpty(), !outcome.contains(QStringLiteral("pending")) ||
                                             now == QLatin1String("2024-05-03T12:00:00Z"));
    }
};

QTEST_GUILESS_MAIN(ReconcileTest)
#include "reconcile_test.moc"

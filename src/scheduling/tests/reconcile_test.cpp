/*
 * Runs the reconciler over rows left pending and checks which it confirms, removes or leaves
 * alone, and when it wants to look again. Table rows supply the log entries, the fake listings and
 * video lookups, the clock and the program's start, so no case touches a network or the real time.
 * The test body wires those fakes into a set of callbacks that record both the questions asked and
 * the verdicts given. Those records are then compared with the table, so a change that asks more
 * often fails as surely as one that settles a row wrongly. A second table checks the time of the
 * next look against a fixed start.
 */
#include <QTest>

#include "records/page.h"
#include "records/upload.h"
#include "scheduling/reconcile.h"

using records::Listing;
using records::ScheduledItem;
using Listed = std::expected<QList<ScheduledItem>, QString>;
using Looked = std::expected<records::VideoState, records::LookupFailure>;
using Lookups = QHash<QString, Looked>;
// Lets the test table carry this type as a column. The macro takes one argument, so the alias is
// needed: the comma inside the QHash template would split it.
Q_DECLARE_METATYPE(Lookups)

namespace {

// 20:30 in New York on May 2, 2024.
constexpr qint64 SLOT = 1714696200;
// The same instant as SLOT, written with its offset: 20:30 at -04:00 is 00:30 UTC on May 3. Rows
// hold this text while listed items hold the number, so change both together or nothing matches by
// time.
const QString SLOT_TEXT = QStringLiteral("2024-05-02T20:30:00-04:00");

// The trailing Z makes the result UTC. A string that doesn't parse gives an invalid QDateTime,
// which these tests use to mean "no such time", so a typo here would quietly change a case's
// meaning.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// This run of the program started at 11:00; the rows' uploads ended at 11:55, so their absence
// proves something from 12:05 on.
const QDateTime STARTED = utc("2024-05-01T11:00:00Z");
// With the ten minutes of grace that the cases use, this end puts the proof at 12:05:00.
const QDateTime ENDED = utc("2024-05-01T11:55:00Z");

// The parts of a row that decide when its absence counts as proof. Fields left out keep the
// defaults of a normally ended upload, so a case can give just a media id. An explicit {} for a
// time makes it invalid instead, meaning it was not recorded.
struct Stamps {
    std::optional<QString> media;
    QDateTime sent = utc("2024-05-01T11:54:00Z");
    QDateTime ended = ENDED;
    QString created = QStringLiteral("2024-05-01 11:54:00");
};

// Builds a pending row for the slot. Ids must differ within one case, because the verdicts are
// collected by id.
records::PostLogEntry pending(qint64 id, const QString& name, const QString& caption,
                              const Stamps& stamps = {}, const QString& when = SLOT_TEXT) {
    records::PostLogEntry row;
    row.id = id;
    // Must equal the page id that the fake post_ids accepts, or the run aborts.
    row.page_id = 7;
    row.image_filename = name;
    row.caption = caption;
    row.scheduled_time = when;
    row.status = QStringLiteral("pending");
    row.created_at = stamps.created;
    row.media_id = stamps.media;
    row.request_sent_at = stamps.sent;
    row.request_ended_at = stamps.ended;
    return row;
}

// Builds one listed post. Text and media left as nullopt stand for a listing that didn't report
// them, which differs from reporting a different caption or photo. The time comes last here,
// though second in the item, as few cases change it.
ScheduledItem item(const char* id, const std::optional<QString>& text = std::nullopt,
                   const std::optional<QStringList>& media = std::nullopt, qint64 ts = SLOT) {
    return {QString::fromLatin1(id), ts, text, media};
}

// Builds the state that a video lookup returns. The time is left out where the lookup reports
// none, and the publishing phase counts as complete unless a case says otherwise.
records::VideoState video(const char* publish_status, std::optional<qint64> time = std::nullopt,
                          const char* publishing = "complete") {
    records::VideoState state;
    state.publish_status = QString::fromLatin1(publish_status);
    state.publish_time = time;
    state.publishing = QString::fromLatin1(publishing);
    return state;
}

} // namespace

// Holds two table-driven tests. Qt Test runs each private slot once per row of the slot with the
// same name plus _data, and values must be streamed in the order of the columns and with exactly
// their types, which is why lists are wrapped in Listed.
class ReconcileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pending rows against what Facebook shows: found ones are confirmed; ones proven never made
    // are removed; the rest stay pending.
    void settles_pending_rows_data() {
        QTest::addColumn<QList<records::PostLogEntry>>("rows");
        QTest::addColumn<Listed>("posts");
        QTest::addColumn<Listed>("reels"); // videos list nothing
        QTest::addColumn<Lookups>("videos");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("started");
        QTest::addColumn<QStringList>("outcome"); // per row: "confirmed ID", "removed", "pending"
        QTest::addColumn<QStringList>("asked");

        // Carries a text, so a row's caption is compared as well as its time.
        const Listed hello{QList{item("P_1", QStringLiteral("Hello"))}};
        const Listed none{QList<ScheduledItem>{}};
        // One second before the default rows' proof at 12:05:00; the next value is one second
        // after it, so the pair pins the boundary.
        const QDateTime soon = utc("2024-05-01T12:04:59Z"); // within the grace
        const QDateTime later = utc("2024-05-01T12:05:01Z");
        const QDateTime passed = utc("2024-05-03T12:00:00Z"); // after the rows' time
        // Sent before STARTED with no end recorded: the run that sent it is gone, so nothing can
        // still be uploading. The explicit {} matters, since leaving it out would give the default
        // end of 11:55.
        const Stamps killed{std::nullopt, utc("2024-05-01T10:30:00Z"), {}};
        // Also without an end, but sent after STARTED, so this very run may still be sending it.
        const Stamps in_flight{std::nullopt, utc("2024-05-01T11:30:00Z"), {}};

        // Finding the post settles the row at once; the grace delays removal, not confirmation.
        QTest::newRow("found at its time and caption")
            << QList{pending(1, "a.jpg", "Hello")} << hello << none << Lookups{} << soon << STARTED
            << QStringList{"confirmed P_1"} << QStringList{"posts"};
        // With no text to compare, the matching time is enough.
        QTest::newRow("found without a listed text")
            << QList{pending(1, "a.jpg", "Hello")} << Listed{QList{item("P_1")}} << none
            << Lookups{} << later << STARTED << QStringList{"confirmed P_1"}
            << QStringList{"posts"};
        QTest::newRow("not listed yet, within the grace")
            << QList{pending(1, "a.jpg", "Hello")} << none << none << Lookups{} << soon << STARTED
            << QStringList{"pending"} << QStringList{"posts"};
        QTest::newRow("not listed after the grace")
            << QList{pending(1, "a.jpg", "Hello")} << none << none << Lookups{} << later << STARTED
            << QStringList{"removed"} << QStringList{"posts"};
        // The post has the right time but a text other than the row's, so it isn't taken for this
        // row, and the row counts as absent.
        QTest::newRow("another caption at that time, after the grace")
            << QList{pending(1, "a.jpg", "Bye")} << hello << none << Lookups{} << later << STARTED
            << QStringList{"removed"} << QStringList{"posts"};
        // With no end to count from, the wait runs from the start of this run: 11:00 plus ten
        // minutes is 11:10:00, and this is one second short.
        QTest::newRow("cut short by an earlier run, within the grace of this start")
            << QList{pending(1, "a.jpg", "Hello", killed)} << none << none << Lookups{}
            << utc("2024-05-01T11:09:59Z") << STARTED << QStringList{"pending"}
            << QStringList{"posts"};
        QTest::newRow("cut short by an earlier run, after the grace of this start")
            << QList{pending(1, "a.jpg", "Hello", killed)} << none << none << Lookups{}
            << utc("2024-05-01T11:10:01Z") << STARTED << QStringList{"removed"}
            << QStringList{"posts"};
        // A later start moves the proof later, never earlier.
        QTest::newRow("cut short, started again since")
            << QList{pending(1, "a.jpg", "Hello", killed)} << none << none << Lookups{}
            << utc("2024-05-01T11:10:01Z") << utc("2024-05-01T11:05:00Z") << QStringList{"pending"}
            << QStringList{"posts"};
        // Even hours later the row must stay, because an upload without an end may yet create its
        // post. Removing it could lead to the same post being sent twice.
        QTest::newRow("under way in this run of the program")
            << QList{pending(1, "a.jpg", "Hello", in_flight)} << none << none << Lookups{}
            << utc("2024-05-01T18:00:00Z") << STARTED << QStringList{"pending"}
            << QStringList{"posts"};
        // Without a start there is no telling whether the sending run is gone, so the row isn't
        // treated as cut short.
        QTest::newRow("never ended, when this run's start is unknown")
            << QList{pending(1, "a.jpg", "Hello", killed)} << none << none << Lookups{}
            << utc("2024-05-01T18:00:00Z") << QDateTime() << QStringList{"pending"}
            << QStringList{"posts"};
        // Neither sent nor ended is recorded, so the creation text takes their place. 10:30 lies
        // before the 11:00 start, which makes the row one of an earlier run, provable from
        // 11:10:00.
        QTest::newRow("from before attempts were stamped: counted from its writing")
            << QList{pending(1, "a.jpg", "Hello", {std::nullopt, {}, {}, "2024-05-01 10:30:00"})}
            << none << none << Lookups{} << utc("2024-05-01T11:10:01Z") << STARTED
            << QStringList{"removed"} << QStringList{"posts"};
        // A failed listing is not an empty one. Although the grace is over, treating the error as
        // absence would remove a row whose post may exist.
        QTest::newRow("Facebook cannot be asked")
            << QList{pending(1, "a.jpg", "Hello")}
            << Listed{std::unexpected(QStringLiteral("no connection"))} << none << Lookups{}
            << later << STARTED << QStringList{"pending"} << QStringList{"posts"};
        QTest::newRow("its time has passed: still listed")
            << QList{pending(1, "a.jpg", "Hello")} << hello << none << Lookups{} << passed
            << STARTED << QStringList{"confirmed P_1"} << QStringList{"posts"};
        // Once the slot is past, a post that went out may have left the scheduled list, so its
        // absence no longer shows that it was never made.
        QTest::newRow("its time has passed: absence proves nothing")
            << QList{pending(1, "a.jpg", "Hello")} << none << none << Lookups{} << passed << STARTED
            << QStringList{"pending"} << QStringList{"posts"};
        // One of the rows probably made the post, but nothing tells which. Confirming the wrong
        // one, or removing either, could lose the real one, so both wait although the grace is
        // over.
        QTest::newRow("two rows, one post that either could be: neither is settled")
            << QList{pending(1, "a.jpg", "Hello"), pending(2, "b.jpg", "Hello")} << hello << none
            << Lookups{} << later << STARTED << QStringList{"pending", "pending"}
            << QStringList{"posts"};
        // The rows can't be told apart, but there are as many posts as rows, so both exist and
        // pairing them in order does no harm.
        QTest::newRow("two rows without captions at one slot, two posts: one each")
            << QList{pending(1, "a.jpg", ""), pending(2, "b.jpg", "")}
            << Listed{QList{item("P_1"), item("P_2")}} << none << Lookups{} << later << STARTED
            << QStringList{"confirmed P_1", "confirmed P_2"} << QStringList{"posts"};
        QTest::newRow("two rows without captions at one slot, one post: neither")
            << QList{pending(1, "a.jpg", ""), pending(2, "b.jpg", "")} << Listed{QList{item("P_1")}}
            << none << Lookups{} << later << STARTED << QStringList{"pending", "pending"}
            << QStringList{"posts"};
        // The fake post_ids reports TAKEN as already recorded, so this item can't confirm a second
        // row even though its time fits. What remains is an empty list, and the row is removed.
        QTest::newRow("a post another row already names")
            << QList{pending(1, "a.jpg", "Hello")} << Listed{QList{item("TAKEN")}} << none
            << Lookups{} << later << STARTED << QStringList{"removed"} << QStringList{"posts"};
        // The media id outweighs both caption and time: the text differs and the post is an hour
        // off the slot, yet it attaches PH_A.
        QTest::newRow("by its photo: the post attaching it, moved to another time")
            << QList{pending(1, "a.jpg", "Hello", {QStringLiteral("PH_A")})}
            << Listed{QList{
                   item("P_9", QStringLiteral("Edited"), QStringList{"PH_A"}, SLOT + 3600)}}
            << none << Lookups{} << later << STARTED << QStringList{"confirmed P_9"}
            << QStringList{"posts"};
        // P_B sits at the slot of both rows and has no text, so by time alone it would be
        // ambiguous. Its photo gives it to row 2, and row 1 must not claim it.
        QTest::newRow("by their photos: the post at the slot is the other row's")
            << QList{pending(1, "a.jpg", "", {QStringLiteral("PH_A")}),
                     pending(2, "b.jpg", "", {QStringLiteral("PH_B")})}
            << Listed{QList{item("P_B", std::nullopt, QStringList{"PH_B"})}} << none << Lookups{}
            << later << STARTED << QStringList{"removed", "confirmed P_B"} << QStringList{"posts"};
        // Sixty seconds off the slot, so neither the photo nor the time can match the row.
        const Listed other_photo{QList{item("P_X", std::nullopt, QStringList{"PH_X"}, SLOT + 60)}};
        QTest::newRow("by its photo, not found within the grace")
            << QList{pending(1, "a.jpg", "", {QStringLiteral("PH_A")})} << other_photo << none
            << Lookups{} << soon << STARTED << QStringList{"pending"} << QStringList{"posts"};
        QTest::newRow("by its photo, not found after the grace")
            << QList{pending(1, "a.jpg", "", {QStringLiteral("PH_A")})} << other_photo << none
            << Lookups{} << later << STARTED << QStringList{"removed"} << QStringList{"posts"};
        // Should Facebook name attachments by ids of its own, a post that went through is still
        // found by its time rather than sent again.
        QTest::newRow("by its photo, a post of an unknown photo at its time")
            << QList{pending(1, "a.jpg", "", {QStringLiteral("PH_A")})}
            << Listed{QList{item("P_X", std::nullopt, QStringList{"PH_X"})}} << none << Lookups{}
            << later << STARTED << QStringList{"confirmed P_X"} << QStringList{"posts"};
        // A video row with a media id is settled by looking up that id, without asking for the
        // lists, and the id itself becomes the post id.
        QTest::newRow("a reel by its video: scheduled")
            << QList{pending(1, "a.mp4", "Clip", {QStringLiteral("V_1")})} << none << none
            << Lookups{{QStringLiteral("V_1"), Looked{video("scheduled", SLOT)}}} << later
            << STARTED << QStringList{"confirmed V_1"} << QStringList{"video V_1"};
        // Unlike a scheduled listing, the lookup still answers after the slot has passed, so the
        // row can be confirmed here. No publish time is needed.
        QTest::newRow("a reel by its video: published, its time passed")
            << QList{pending(1, "a.mp4", "Clip", {QStringLiteral("V_1")})} << none << none
            << Lookups{{QStringLiteral("V_1"), Looked{video("published")}}} << passed << STARTED
            << QStringList{"confirmed V_1"} << QStringList{"video V_1"};
        // The video exists, but its publishing was not started, so it counts as never made once
        // the grace is over.
        QTest::newRow("a reel whose video was never finished, after the grace")
            << QList{pending(1, "a.mp4", "Clip", {QStringLiteral("V_1")})} << none << none
            << Lookups{{QStringLiteral("V_1"), Looked{video("", std::nullopt, "not_started")}}}
            << later << STARTED << QStringList{"removed"} << QStringList{"video V_1"};
        // The failure's second value is true where the answer itself says the video doesn't exist.
        // That is absence, and still has to wait out the grace.
        QTest::newRow("a reel whose video does not exist, within the grace")
            << QList{pending(1, "a.mp4", "Clip", {QStringLiteral("V_1")})} << none << none
            << Lookups{{QStringLiteral("V_1"),
                        Looked{std::unexpected(records::LookupFailure{"gone", true})}}}
            << soon << STARTED << QStringList{"pending"} << QStringList{"video V_1"};
        QTest::newRow("a reel whose video does not exist, after the grace")
            << QList{pending(1, "a.mp4", "Clip", {QStringLiteral("V_1")})} << none << none
            << Lookups{{QStringLiteral("V_1"),
                        Looked{std::unexpected(records::LookupFailure{"gone", true})}}}
            << later << STARTED << QStringList{"removed"} << QStringList{"video V_1"};
        // Same moment as the case before, but with false: the lookup gave no answer, so it proves
        // nothing.
        QTest::newRow("a reel whose video cannot be looked up")
            << QList{pending(1, "a.mp4", "Clip", {QStringLiteral("V_1")})} << none << none
            << Lookups{{QStringLiteral("V_1"),
                        Looked{std::unexpected(records::LookupFailure{"HTTP 500", false})}}}
            << later << STARTED << QStringList{"pending"} << QStringList{"video V_1"};
        // The videos list is empty, so the match has to come from the second list.
        QTest::newRow("a video without ids is looked for among videos and reels")
            << QList{pending(1, "a.mp4", "Clip")} << none
            << Listed{QList{item("R_1", QStringLiteral("Clip"))}} << Lookups{} << later << STARTED
            << QStringList{"confirmed R_1"} << QStringList{"videos", "reels"};
        // The videos list did answer, but absence needs both lists; the missing post could be in
        // the one that failed.
        QTest::newRow("reels cannot be asked: a video stays pending")
            << QList{pending(1, "a.mp4", "Clip")} << none
            << Listed{std::unexpected(QStringLiteral("HTTP 500"))} << Lookups{} << later << STARTED
            << QStringList{"pending"} << QStringList{"videos", "reels"};
        // Both image rows share one request for posts, and the video row adds one each for videos
        // and reels. Their captions differ so that no row depends on another.
        QTest::newRow("each list is asked once")
            << QList{pending(1, "a.jpg", "x"), pending(2, "b.jpg", "y"), pending(3, "c.mp4", "z")}
            << none << none << Lookups{} << later << STARTED
            << QStringList{"removed", "removed", "removed"}
            << QStringList{"posts", "videos", "reels"};
    }
    // Runs one case through callbacks that answer from the table. They capture locals by
    // reference, so they must not outlive this call.
    void settles_pending_rows() {
        QFETCH(QList<records::PostLogEntry>, rows);
        QFETCH(Listed, posts);
        QFETCH(Listed, reels);
        QFETCH(Lookups, videos);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, started);
        QFETCH(QStringList, outcome);
        QFETCH(QStringList, asked);

        QStringList questions;
        // Verdicts by row id; a row that gets no call to confirm or remove has no entry and reads
        // as pending below.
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
                questions << QStringLiteral("posts");
                return posts;
            case Listing::Videos:
                questions << QStringLiteral("videos");
                // Empty for every case, so a match for a video row can come from the reels alone.
                return QList<ScheduledItem>{};
            case Listing::Reels:
                break;
            }
            questions << QStringLiteral("reels");
            return reels;
        };
        ops.lookup_video = [&](const QString& id) {
            questions << QStringLiteral("video ") + id;
            // An id the table doesn't list gives a failure that isn't proof of absence, so a stray
            // lookup can't remove a row; it also shows up in the questions.
            return videos.value(id, std::unexpected(records::LookupFailure{"unexpected", false}));
        };
        ops.confirm = [&](qint64 id, const QString& post_id) {
            settled[id] = QStringLiteral("confirmed ") + post_id;
            // Reports that the confirmation was stored, so these cases cover that outcome alone.
            return true;
        };
        ops.remove = [&](qint64 id) { settled[id] = QStringLiteral("removed"); };

        const auto result = scheduling::reconcile_pending(rows, ops, now, started);
        QStringList got;
        for (const records::PostLogEntry& row : rows)
            got << settled.value(row.id, QStringLiteral("pending"));
        QCOMPARE(got, outcome);
        // Compares order as well as content, so a repeated or needless request fails the case.
        QCOMPARE(questions, asked);
        // Every row must land in exactly one of the three tallies; one dropped or counted twice
        // would upset the sum.
        QCOMPARE(result.confirmed.size() + result.removed + result.unsettled, rows.size());
    }

    // When a check is due: once the first row becomes provable, or a while after now for one
    // that already is; never for rows that cannot be proven absent before their time.
    void the_next_check_data() {
        QTest::addColumn<QList<records::PostLogEntry>>("rows");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expected"); // invalid: none

        // Ended at 11:41, so provable from 11:51:00, ahead of the default row's 12:05:00.
        const Stamps early{std::nullopt, utc("2024-05-01T11:40:00Z"), utc("2024-05-01T11:41:00Z")};
        // The second row decides although it comes later in the list. The added second puts the
        // check just past the boundary, where a removal is allowed.
        QTest::newRow("the earliest proof, a second after it")
            << QList{pending(1, "a.jpg", ""), pending(2, "b.jpg", "", early)}
            << utc("2024-05-01T11:50:00Z") << utc("2024-05-01T11:51:01Z");
        QTest::newRow("already provable: asked again five minutes on")
            << QList{pending(1, "a.jpg", "")} << utc("2024-05-01T12:30:00Z")
            << utc("2024-05-01T12:35:00Z");
        // Without an end there is no moment to wait for, so no check is planned.
        QTest::newRow("under way: none")
            << QList{pending(1, "a.jpg", "", {std::nullopt, utc("2024-05-01T11:30:00Z"), {}})}
            << utc("2024-05-01T11:56:00Z") << QDateTime();
        // 08:02 at -04:00 is 12:02 UTC, three minutes before the proof at 12:05. By then the slot
        // has passed and absence would prove nothing, so a check would be useless.
        QTest::newRow("its time comes before the proof: none")
            << QList{pending(1, "a.jpg", "", {}, QStringLiteral("2024-05-01T08:02:00-04:00"))}
            << utc("2024-05-01T11:56:00Z") << QDateTime();
    }
    void the_next_check() {
        QFETCH(QList<records::PostLogEntry>, rows);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expected);
        const auto at = scheduling::next_check(rows, now, STARTED);
        // No planned check becomes an invalid QDateTime, which equals the invalid one in the
        // table.
        QCOMPARE(at.value_or(QDateTime()), expected);
    }
};

// Starts the tests with a core application and no GUI, so they run without a display. The moc
// output included after it is needed because the Q_OBJECT class is defined in a source file rather
// than a header.
QTEST_GUILESS_MAIN(ReconcileTest)
#include "reconcile_test.moc"

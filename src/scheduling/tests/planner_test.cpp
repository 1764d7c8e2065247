/*
 * Drives the batch planner with table-driven Qt tests and no real post log, captions file or
 * clock. A fake world supplies the listing, the logged names and the captions, can be told to fail
 * at one of them, and records what the planner asked for. Most checks build a Page, call
 * plan_batch with a fixed instant and a fixed day, and compare either the planned items and the
 * question's text or the refusal with its colour. The smaller helpers behind a plan, such as the
 * name matching, the date parsing and the day count, are also tested directly.
 */
#include <algorithm>
#include <stdexcept>

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include "kind_name.h"
#include "records/caption_map.h"
#include "records/page.h"
#include "scheduling/planner.h"
#include "support/zone_copy.h"

using scheduling::BatchItem;
using scheduling::StatusKind;

namespace {

// Marks a row whose Page gets no start date. It has to differ from real stored texts, since an
// impossible date such as "2024-02-30" is a case of its own; page() tests for it and then leaves
// the field untouched.
const QString NO_START = QStringLiteral("<none>");

// Reads an ISO text without an offset as UTC, so that the rows mean the same instant on a machine
// in any zone.
QDateTime utc(const QString& iso) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    // fromString takes a text without an offset as local time. setTimeZone keeps the clock reading
    // and changes what it refers to, so "2024-05-01T16:00:00" stays 16:00; a conversion would
    // shift it by the machine's own offset.
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// "a.jpg 2024-03-10T02:30:00-05:00 = 2024-03-10T07:30:00Z": the stored text and the uploaded
// instant side by side.
QString describe(const BatchItem& item) {
    // The two halves come from separate planner functions, iso_time for the stored text and
    // unix_timestamp for the upload, so a disagreement between them about the offset shows up as a
    // mismatch in one line.
    return QStringLiteral("%1 %2 = %3")
        .arg(item.filename, scheduling::iso_time(item),
             QDateTime::fromSecsSinceEpoch(scheduling::unix_timestamp(item), Qt::UTC)
                 .toString(Qt::ISODate));
}

// Gives "f00.jpg", "f01.jpg" and so on. The padding to two digits keeps the byte order of the
// names equal to their number order for up to 100 files; without it "f10.jpg" would sort before
// "f2.jpg".
QStringList numbered_files(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("f%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

// Logged names as the post log hands them out: in the byte order of their UTF-8, each once, from
// `first` to `last`.
void logged_in_order(const QStringList& logged, const QString& first, const QString& last,
                     const scheduling::NameVisitor& visit) {
    // The names are compared as UTF-8 because its byte order equals code point order. Comparing
    // the QStrings themselves would go by UTF-16 units and place characters beyond U+FFFF too
    // early.
    QList<QByteArray> names;
    for (const QString& name : logged)
        names << name.toUtf8();
    // The sort has to come first: std::unique drops only equal neighbours, so two copies of
    // "b.jpg" with another name between them would both survive in an unsorted list.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Both bounds are inclusive. With the bounds "m.jpg" and "n.jpg", logged names "a.jpg" and
    // "z.jpg" are never handed to the visitor, while a logged "m.jpg" is.
    for (const QByteArray& name : names)
        if (name >= first.toUtf8() && name <= last.toUtf8())
            visit(name);
}

// The outside world of one planning: a listing, logged names and captions.txt, each of which may
// fail, and a caption function that records what it was asked.
struct World {
    QStringList listing;
    QStringList posted; // logged names in writing order, repeats allowed
    records::CaptionMap captions_file;
    // For each of the three failure texts, empty means that the source works; anything else is
    // thrown as the message of a std::runtime_error when the planner reads that source.
    QString listing_failure;
    QString post_log_failure;
    QString captions_failure;

    int listing_reads = 0;
    int post_log_reads = 0;
    int captions_reads = 0;
    // Overwritten by each lookup rather than appended to, so it shows the names of the latest
    // request alone.
    QStringList captions_asked; // the names the last read of captions.txt asked for
    // One line per caption chosen, in the order of the calls, with the file name, the mode and
    // what the map held for that name.
    QStringList caption_requests;

    // Builds the planner's callbacks over this object. They capture `this`, so the World must stay
    // alive and in place as long as the returned sources are used. The video test and the count of
    // recent reels are left unset here; the test of Facebook's limits adds them itself.
    scheduling::PlanSources sources() {
        scheduling::PlanSources s;
        s.list_media = [this](const QString&, const QString&) {
            ++listing_reads;
            if (!listing_failure.isEmpty())
                throw std::runtime_error(listing_failure.toStdString());
            return listing;
        };
        // The page id is ignored here; the test that calls unposted_files directly has its own
        // source, which checks it.
        s.logged_names = [this](qint64, const QString& first, const QString& last,
                                const scheduling::NameVisitor& visit) {
            ++post_log_reads;
            if (!post_log_failure.isEmpty())
                throw std::runtime_error(post_log_failure.toStdString());
            logged_in_order(posted, first, last, visit);
        };
        // Runs on a thread of the planner's own, which the plan waits for.
        s.read_captions = [this](const QString&) -> scheduling::CaptionLookup {
            // Counted before the failure is thrown, so a read that fails counts as a read too.
            ++captions_reads;
            if (!captions_failure.isEmpty())
                throw std::runtime_error(captions_failure.toStdString());
            // Reading happens in two steps: the outer call opens the source and may fail, and the
            // returned lookup is then asked for particular names. It hands back the whole map,
            // extra names included, and notes the request so that a test can check which names
            // were wanted.
            return [this](const QStringList& names) {
                captions_asked = names;
                return captions_file;
            };
        };
        s.get_caption = [this](const QString& name, const QString& mode,
                               const records::CaptionMap* map) {
            // Keeps three cases apart that would otherwise look alike: no map was passed, the map
            // lacks the name, or the map holds a text. A caption stored as empty therefore shows
            // as "()" and not as "(not in map)".
            QString from_map = QStringLiteral("no map");
            if (map)
                from_map = map->contains(name) ? map->at(name) : QStringLiteral("not in map");
            caption_requests << QStringLiteral("%1 %2 (%3)").arg(name, mode, from_map);
            // The caption carries the file's name, so a caption that landed on the wrong batch
            // item would be noticed.
            return QStringLiteral("caption of %1").arg(name);
        };
        return s;
    }
};

} // namespace

// Holds the tests as private slots, which Qt Test finds through the meta-object. A slot ending in
// "_data" fills a table, and the slot of the same name without that ending runs once per row,
// reading its columns with QFETCH. Column names and types must therefore agree between the two.
// The temporary folder is shared by the tests; it merely has to exist, because the file names come
// from the fake listing.
class PlannerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // Builds a Page with the scheduling settings a row varies. Caption mode and media mode keep
    // the defaults of a fresh Page, and tests that need others set them on the returned copy.
    records::Page page(const QString& post_times, const QString& start_date, qint64 days_out,
                       const QString& zone) const {
        records::Page p;
        // The fake sources that check the page id compare it with this number, so changing it here
        // means changing it there.
        p.id = 7;
        p.image_folder = m_folder.path();
        p.post_times = post_times;
        p.timezone = zone;
        if (start_date != NO_START)
            p.start_date = start_date;
        p.days_out = days_out;
        return p;
    }

private Q_SLOTS:
    // One pass over the sorted listing and the sorted logged names. The order is that of code
    // points: an emoji (two UTF-16 units starting at U+D83D) sorts after U+FF21, where comparing
    // UTF-16 units would put it before and lose the match.
    void unposted_files_are_found_in_one_pass_in_code_point_order_data() {
        // In UTF-8 this name starts with byte 0xF0 and the next one with 0xEF, so the emoji comes
        // last. The listings below are written in that order, as unposted_files gets them already
        // sorted.
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80.jpg");
        const QString ffxx = QString::fromUtf8("\xef\xbc\xa1.jpg");
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("unposted");
        // Sorted and without repeats, the logged names are 0, b, bb and d. The first lies before
        // the listing, "bb.jpg" falls between two listed files without matching either, and b and
        // d match, which leaves a and c.
        QTest::newRow("interleaved") << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}
                                     << QStringList{"d.jpg", "b.jpg", "bb.jpg", "b.jpg", "0.jpg"}
                                     << QStringList{"a.jpg", "c.jpg"};
        // Upper case sorts before lower case in byte order, so "B.jpg" leads the listing. A logged
        // "A.jpg" must not take out "a.jpg", nor a logged "b.jpg" take out "B.jpg".
        QTest::newRow("case-sensitive")
            << QStringList{"B.jpg", "a.jpg", "b.jpg"} << QStringList{"b.jpg", "A.jpg"}
            << QStringList{"B.jpg", "a.jpg"};
        QTest::newRow("logged outside the listing")
            << QStringList{"m.jpg", "n.jpg"} << QStringList{"a.jpg", "z.jpg"}
            << QStringList{"m.jpg", "n.jpg"};
        // The logged "c.jpg" follows the last listed file, so a pass that ran on past the end of
        // the listing would be caught here.
        QTest::newRow("all logged") << QStringList{"a.jpg", "b.jpg"}
                                    << QStringList{"b.jpg", "a.jpg", "c.jpg"} << QStringList{};
        QTest::newRow("emoji logged")
            << QStringList{ffxx, emoji} << QStringList{emoji} << QStringList{ffxx};
        // The match sits in the middle of the listing: the pass has to go on correctly to the
        // emoji after dropping the name before it.
        QTest::newRow("U+FF21 logged") << QStringList{"z.jpg", ffxx, emoji}
                                       << QStringList{ffxx, "a.jpg"} << QStringList{"z.jpg", emoji};
        QTest::newRow("empty listing") << QStringList{} << QStringList{"a.jpg"} << QStringList{};
    }
    void unposted_files_are_found_in_one_pass_in_code_point_order() {
        QFETCH(QStringList, listing);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, unposted);
        int reads = 0;
        const auto source = [&](qint64 page_id, const QString& first, const QString& last,
                                const scheduling::NameVisitor& visit) {
            // QCOMPARE returns from the enclosing function when it fails, which works here because
            // this lambda returns nothing. It leaves the lambda alone; the test itself goes on and
            // is still marked as failed.
            QCOMPARE(page_id, 7);
            ++reads;
            logged_in_order(logged, first, last, visit);
        };
        QCOMPARE(scheduling::unposted_files(listing, 7, source), unposted);
        // An empty listing has no first and last name to ask the log about, so no read is
        // expected; otherwise one read must serve the whole listing, however many files it has.
        QCOMPARE(reads, listing.isEmpty() ? 0 : 1);
    }

    // Each row gives the Page's settings, the files, the logged names and the moment of the press,
    // then the items as describe() writes them and the full text of the question. Wall time,
    // offset and UTC instant are written out by hand, so the rows do not lean on the conversion
    // they test.
    void a_plan_fills_the_next_free_slots_in_the_page_zone_data() {
        QTest::addColumn<QString>("post_times");
        QTest::addColumn<QString>("start_date");
        QTest::addColumn<qint64>("days_out");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("message");

        const QString usual = QStringLiteral("[[11, 45], [20, 30]]");
        const QString ny = QStringLiteral("America/New_York");
        const QStringList abc{"a.jpg", "b.jpg", "c.jpg"};
        const QDateTime noon = utc("2024-05-01T16:00:00"); // 12:00 in New York

        // At 12:00 the 11:45 slot of May 1 has passed, so the plan starts at 20:30 that day. From
        // there to 20:30 on May 2 is exactly one day, which the question counts as 2 days.
        QTest::newRow("pressed at 12:00")
            << usual << "2024-05-01" << 45LL << ny << abc << QStringList{} << noon
            << QStringList{"a.jpg 2024-05-01T20:30:00-04:00 = 2024-05-02T00:30:00Z",
                           "b.jpg 2024-05-02T11:45:00-04:00 = 2024-05-02T15:45:00Z",
                           "c.jpg 2024-05-02T20:30:00-04:00 = 2024-05-03T00:30:00Z"}
            << "Schedule 3 posts over 2 days?\n\nFirst post: May 01 at 08:30 PM\nLast post: May "
               "02 at 08:30 PM";
        // 00:25 UTC is 20:25 in New York, only 5 minutes before the 20:30 slot. That is too close,
        // so the first file moves to 11:45 the next day.
        QTest::newRow("pressed at 20:25")
            << usual << "2024-05-01" << 45LL << ny << abc << QStringList{}
            << utc("2024-05-02T00:25:00")
            << QStringList{"a.jpg 2024-05-02T11:45:00-04:00 = 2024-05-02T15:45:00Z",
                           "b.jpg 2024-05-02T20:30:00-04:00 = 2024-05-03T00:30:00Z",
                           "c.jpg 2024-05-03T11:45:00-04:00 = 2024-05-03T15:45:00Z"}
            << "Schedule 3 posts over 2 days?\n\nFirst post: May 02 at 11:45 AM\nLast post: May "
               "03 at 11:45 AM";
        // 00:19:00 UTC is 20:19:00 in New York, and 20:30 is then exactly 11 minutes off. The
        // limit itself does not count as far enough ahead.
        QTest::newRow("slot exactly 11 minutes ahead is skipped")
            << usual << "2024-05-01" << 45LL << ny << QStringList{"a.jpg"} << QStringList{}
            << utc("2024-05-02T00:19:00")
            << QStringList{"a.jpg 2024-05-02T11:45:00-04:00 = 2024-05-02T15:45:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: May 02 at 11:45 AM\nLast post: May "
               "02 at 11:45 AM";
        // One second earlier than the row before: 20:18:59 leaves 11 minutes and 1 second, and the
        // same slot is taken. The two rows together fix the comparison as strictly greater.
        QTest::newRow("slot a second more than 11 minutes ahead is taken")
            << usual << "2024-05-01" << 45LL << ny << QStringList{"a.jpg"} << QStringList{}
            << utc("2024-05-02T00:18:59")
            << QStringList{"a.jpg 2024-05-01T20:30:00-04:00 = 2024-05-02T00:30:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: May 01 at 08:30 PM\nLast post: May "
               "01 at 08:30 PM";
        // Slots follow the stored order of the times within a day and are not sorted, so a.jpg
        // gets 20:30 and b.jpg the earlier 11:45. The last post then lies 8 hours 45 minutes
        // before the first, and the span comes out as 0 days.
        QTest::newRow("post times stored out of order")
            << "[[20,30],[11,45]]"
            << "2024-05-02" << 45LL << ny << QStringList{"a.jpg", "b.jpg"} << QStringList{} << noon
            << QStringList{"a.jpg 2024-05-02T20:30:00-04:00 = 2024-05-03T00:30:00Z",
                           "b.jpg 2024-05-02T11:45:00-04:00 = 2024-05-02T15:45:00Z"}
            << "Schedule 2 posts over 0 days?\n\nFirst post: May 02 at 08:30 PM\nLast post: May "
               "02 at 11:45 AM";
        // Repeated times are not merged: two files share 09:00 on May 2, and the third goes to the
        // next day.
        QTest::newRow("a repeated time gives two slots")
            << "[[9, 0], [9, 0]]"
            << "2024-05-02" << 45LL << ny << abc << QStringList{} << noon
            << QStringList{"a.jpg 2024-05-02T09:00:00-04:00 = 2024-05-02T13:00:00Z",
                           "b.jpg 2024-05-02T09:00:00-04:00 = 2024-05-02T13:00:00Z",
                           "c.jpg 2024-05-03T09:00:00-04:00 = 2024-05-03T13:00:00Z"}
            << "Schedule 3 posts over 2 days?\n\nFirst post: May 02 at 09:00 AM\nLast post: May "
               "03 at 09:00 AM";

        // The 30th day lies beyond Facebook's 29 days: its slot waits for a later batch.
        QStringList first_days;
        // Pressed at 12:00 on May 1, the window closes at 12:00 on May 30. The last pass, d = 28,
        // gives 09:00 on May 30, still inside. The placeholder %2 occurs twice and is filled with
        // the same day both times, as 09:00 in New York and 13:00 UTC share a date.
        for (int d = 0; d < 29; ++d) {
            const QDate day = QDate(2024, 5, 2).addDays(d);
            first_days << QStringLiteral("f%1.jpg %2T09:00:00-04:00 = %2T13:00:00Z")
                              .arg(d, 2, 10, QLatin1Char('0'))
                              .arg(day.toString(Qt::ISODate));
        }
        // Thirty days from May 2 give 30 slots, the last on May 31 and beyond the window. The
        // question names that 1 slot; the 15 files that have no slot at all within the 30 days are
        // not mentioned.
        QTest::newRow("29 of 45 files fit in 30 days")
            << "[[9,0]]"
            << "2024-05-02" << 30LL << ny << numbered_files(45) << QStringList{} << noon
            << first_days
            << "Schedule 29 posts over 29 days?\n\nFirst post: May 02 at 09:00 AM\nLast post: May "
               "30 at 09:00 AM\n\n1 slots beyond Facebook's 29-day window are left for a later "
               "batch.";

        const QStringList from_today{"a.jpg 2024-05-01T20:30:00-04:00 = 2024-05-02T00:30:00Z"};
        const QString from_today_message = QStringLiteral(
            "Schedule 1 posts over 1 days?\n\nFirst post: May 01 at 08:30 PM\nLast post: May 01 "
            "at 08:30 PM");
        // With no start date the first slot is the evening one of May 1, the same result as for a
        // start date of "2024-05-01" pressed at noon.
        QTest::newRow("missing start date means today")
            << usual << NO_START << 45LL << ny << QStringList{"a.jpg"} << QStringList{} << noon
            << from_today << from_today_message;
        // February has no 30th day even in a leap year. The date is neither refused nor moved to
        // March 1; it is treated like a missing one.
        QTest::newRow("impossible start date means today")
            << usual << "2024-02-30" << 45LL << ny << QStringList{"a.jpg"} << QStringList{} << noon
            << from_today << from_today_message;
        QTest::newRow("start date without leading zeros")
            << usual << "2024-5-3" << 45LL << ny << QStringList{"a.jpg"} << QStringList{} << noon
            << QStringList{"a.jpg 2024-05-03T11:45:00-04:00 = 2024-05-03T15:45:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: May 03 at 11:45 AM\nLast post: May "
               "03 at 11:45 AM";
        // May 1, 2024 is 1,582 days after the start, well within the 2,000 days. The passed slots
        // of those earlier days are skipped and use up no file.
        QTest::newRow("start date far back still reaches the coming days")
            << usual << "2020-01-01" << 2000LL << ny << QStringList{"a.jpg"} << QStringList{}
            << noon << from_today << from_today_message;

        // A logged "a.jpg" excludes that file but not "A.jpg", and a logged "B.jpg" does not
        // exclude "b.jpg". The two files left take the two slots of May 2.
        QTest::newRow("logged names excluded case-sensitively")
            << usual << "2024-05-02" << 45LL << ny << QStringList{"A.jpg", "a.jpg", "b.jpg"}
            << QStringList{"a.jpg", "B.jpg"} << noon
            << QStringList{"A.jpg 2024-05-02T11:45:00-04:00 = 2024-05-02T15:45:00Z",
                           "b.jpg 2024-05-02T20:30:00-04:00 = 2024-05-03T00:30:00Z"}
            << "Schedule 2 posts over 1 days?\n\nFirst post: May 02 at 11:45 AM\nLast post: May "
               "02 at 08:30 PM";

        // Clocks in New York jump from 02:00 to 03:00 on this day, so 02:30 does not exist. The
        // stored text still says 02:30 with the earlier offset of -05:00, which makes the instant
        // 07:30 UTC.
        QTest::newRow("spring forward keeps the wall time with the offset before the jump")
            << "[[2, 30]]"
            << "2024-03-10" << 1LL << ny << QStringList{"a.jpg"} << QStringList{}
            << utc("2024-03-01T12:00:00")
            << QStringList{"a.jpg 2024-03-10T02:30:00-05:00 = 2024-03-10T07:30:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: Mar 10 at 02:30 AM\nLast post: Mar "
               "10 at 02:30 AM";
        // 01:30 comes twice on this day, at 05:30 UTC with offset -04:00 and at 06:30 UTC with
        // -05:00. The later one is expected.
        QTest::newRow("fall back takes the second occurrence")
            << "[[1, 30]]"
            << "2024-11-03" << 1LL << ny << QStringList{"a.jpg"} << QStringList{}
            << utc("2024-11-01T12:00:00")
            << QStringList{"a.jpg 2024-11-03T01:30:00-05:00 = 2024-11-03T06:30:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: Nov 03 at 01:30 AM\nLast post: Nov "
               "03 at 01:30 AM";
        // Noon to noon across the change is 17:00 UTC to 16:00 UTC the next day, 23 hours. That
        // holds no whole day, so the span is 0 + 1 = 1, although two calendar days are involved.
        QTest::newRow("a day of 23 hours counts as less than one")
            << "[[12, 0]]"
            << "2024-03-09" << 2LL << ny << QStringList{"a.jpg", "b.jpg"} << QStringList{}
            << utc("2024-03-01T12:00:00")
            << QStringList{"a.jpg 2024-03-09T12:00:00-05:00 = 2024-03-09T17:00:00Z",
                           "b.jpg 2024-03-10T12:00:00-04:00 = 2024-03-10T16:00:00Z"}
            << "Schedule 2 posts over 1 days?\n\nFirst post: Mar 09 at 12:00 PM\nLast post: Mar "
               "10 at 12:00 PM";
        // Samoa went from December 29 straight to December 31 in 2011 when it changed sides of the
        // date line. The slot keeps its date and the offset of -10:00 from before the change,
        // hence 21:45 UTC on the 30th.
        QTest::newRow("a whole skipped calendar day keeps the offset before it")
            << "[[11, 45]]"
            << "2011-12-30" << 1LL << "Pacific/Apia" << QStringList{"a.jpg"} << QStringList{}
            << utc("2011-12-15T00:00:00")
            << QStringList{"a.jpg 2011-12-30T11:45:00-10:00 = 2011-12-30T21:45:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: Dec 30 at 11:45 AM\nLast post: Dec "
               "30 at 11:45 AM";
        // A zero offset has to appear as "+00:00" in the stored text and not as "Z". The row also
        // covers the hour after midnight, which the question shows as 12:05 AM.
        QTest::newRow("zero offset written in full")
            << "[[0, 5]]"
            << "2024-01-15" << 1LL << "Europe/London" << QStringList{"a.jpg"} << QStringList{}
            << utc("2024-01-01T00:00:00")
            << QStringList{"a.jpg 2024-01-15T00:05:00+00:00 = 2024-01-15T00:05:00Z"}
            << "Schedule 1 posts over 1 days?\n\nFirst post: Jan 15 at 12:05 AM\nLast post: Jan "
               "15 at 12:05 AM";
    }

    void a_plan_fills_the_next_free_slots_in_the_page_zone() {
        QFETCH(QString, post_times);
        QFETCH(QString, start_date);
        QFETCH(qint64, days_out);
        QFETCH(QString, zone);
        QFETCH(QStringList, files);
        QFETCH(QStringList, posted);
        QFETCH(QDateTime, now);
        QFETCH(QStringList, items);
        QFETCH(QString, message);

        World world;
        world.listing = files;
        world.posted = posted;
        // The instant and the day are both passed in, so the outcome does not depend on when the
        // test runs.
        const auto plan = scheduling::plan_batch(page(post_times, start_date, days_out, zone), now,
                                                 QDate(2024, 5, 1), world.sources());
        // error() may be called only when there is no plan, so the message falls back to an empty
        // text when there is one.
        QVERIFY2(plan.has_value(), qPrintable(plan ? QString() : plan.error().text));

        QStringList described;
        for (const BatchItem& item : plan->batch)
            described << describe(item);
        QCOMPARE(described, items);
        QCOMPARE(plan->title, QStringLiteral("Confirm Scheduling"));
        QCOMPARE(plan->message, message);
    }

    // The files may be held back for two reasons, the window and the daily reels, and "held" gives
    // the line expected for them. The table's rows are all pressed at the same moment and use 30
    // days, so start date and post times alone decide which slots pass the window.
    void slots_and_reels_beyond_facebooks_limits_wait_and_are_named_data() {
        QTest::addColumn<QString>("media_mode");
        QTest::addColumn<QString>("post_times");
        QTest::addColumn<QString>("start_date");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("recent_reels");  // logged in the last 24 hours
        QTest::addColumn<QStringList>("batch"); // file names, or empty for a refusal
        QTest::addColumn<QString>("held");      // the question's extra lines, or the refusal

        const QString window =
            QStringLiteral("%1 slots beyond Facebook's 29-day window are left for a later batch.");
        const QString reels = QStringLiteral("%1 reels wait for Facebook's limit of 30 a day.");
        // Pressed at 12:00 in New York on May 1: the window ends at 12:00 on May 30.
        QTest::newRow("a slot exactly 29 days ahead is taken")
            << "photos"
            << "[[12, 0]]"
            << "2024-05-30" << QStringList{"a.jpg"} << 0 << QStringList{"a.jpg"} << QString();
        // The one slot the file would have used lies a minute beyond the window. The count is 1
        // although the later days' slots lie beyond it too: it covers the slots that the files
        // would have needed. With nothing left to plan, the line becomes the refusal.
        QTest::newRow("a minute later it waits")
            << "photos"
            << "[[12, 1]]"
            << "2024-05-30" << QStringList{"a.jpg"} << 0 << QStringList{} << window.arg(1);
        // At 09:00 the days from May 21 to May 30 fit, which makes 10 slots for 12 files. The 2
        // slots the remaining files would have taken, on May 31 and June 1, are named as left
        // over.
        QTest::newRow("a start 20 days out with 30 days: slots past day 29 wait")
            << "photos"
            << "[[9, 0]]"
            << "2024-05-21" << numbered_files(12) << 0 << numbered_files(10) << window.arg(2);
        // With 28 reels already logged, 30 - 28 = 2 more may go; the third waits and is counted.
        QTest::newRow("reels up to the limit")
            << "reels"
            << "[[9, 0], [15, 0]]"
            << "2024-05-02" << QStringList{"a.mp4", "b.mp4", "c.mp4"} << 28
            << QStringList{"a.mp4", "b.mp4"} << reels.arg(1);
        // One reel is still allowed and a.mp4 uses it. c.mp4 is held back without using up a slot,
        // so d.jpg follows b.jpg directly.
        QTest::newRow("a held reel's slot goes to the next photo")
            << "both"
            << "[[9, 0], [15, 0]]"
            << "2024-05-02" << QStringList{"a.mp4", "b.jpg", "c.mp4", "d.jpg"} << 29
            << QStringList{"a.mp4", "b.jpg", "d.jpg"} << reels.arg(1);
        // The allowance is used up and there are no photos to fill the slots, so the plan is
        // refused, with the count of both reels as its text.
        QTest::newRow("no reel left today")
            << "reels"
            << "[[9, 0]]"
            << "2024-05-02" << QStringList{"a.mp4", "b.mp4"} << 30 << QStringList{} << reels.arg(2);
        // 30 - 31 is below zero and has to act as no allowance; the photo is planned all the same.
        QTest::newRow("more logged than the limit") << "both"
                                                    << "[[9, 0]]"
                                                    << "2024-05-02" << QStringList{"a.mp4", "b.jpg"}
                                                    << 31 << QStringList{"b.jpg"} << reels.arg(1);
        // In this mode a video is no reel, so the 30 logged ones do not hold it back.
        QTest::newRow("videos in mode photos are no reels")
            << "photos"
            << "[[9, 0]]"
            << "2024-05-02" << QStringList{"a.mp4"} << 30 << QStringList{"a.mp4"} << QString();
        QTest::newRow("both held back at once")
            << "reels"
            << "[[12, 0]]"
            << "2024-05-29" << QStringList{"a.mp4", "b.mp4", "c.mp4"} << 29 << QStringList{"a.mp4"}
            << window.arg(0).left(0) + reels.arg(2);
    }

    // Facebook's window of 29 days and its 30 reels a day: what does not fit waits, and is named.
    void slots_and_reels_beyond_facebooks_limits_wait_and_are_named() {
        QFETCH(QString, media_mode);
        QFETCH(QString, post_times);
        QFETCH(QString, start_date);
        QFETCH(QStringList, files);
        QFETCH(int, recent_reels);
        QFETCH(QStringList, batch);
        QFETCH(QString, held);

        records::Page p = page(post_times, start_date, 30, QStringLiteral("America/New_York"));
        p.media_mode = media_mode;
        World world;
        world.listing = files;
        const QDateTime now = utc("2024-05-01T16:00:00");
        QList<QDateTime> asked_since;
        scheduling::PlanSources sources = world.sources();
        // Decides by the name alone, as the listed files do not exist on disk.
        sources.is_video = [](const QString& name) { return name.endsWith(u".mp4"); };
        sources.recent_reels = [&](qint64 page_id, const QDateTime& since) {
            // This lambda has to return a number, so QCOMPARE with its bare return would not
            // compile here; qFatal ends the program instead.
            if (page_id != 7)
                qFatal("asked for another Page's reels");
            asked_since << since;
            return qsizetype(recent_reels);
        };
        const auto plan = scheduling::plan_batch(p, now, QDate(2024, 5, 1), sources);

        // An empty batch in the table stands for a refusal, in which case the held line is the
        // whole message and not an addition to the question.
        if (batch.isEmpty()) {
            QVERIFY(!plan.has_value());
            QCOMPARE(plan.error().text, held);
            QCOMPARE(kind_name(plan.error().kind), QStringLiteral("orange"));
        } else {
            QVERIFY2(plan.has_value(), qPrintable(plan ? QString() : plan.error().text));
            QStringList names;
            for (const BatchItem& item : plan->batch)
                names << item.filename;
            QCOMPARE(names, batch);
            // The question has an earlier blank line, before "First post", so the search starts at
            // "Last post". A blank line found after that opens the extra lines, and the 2 skips
            // its two newlines; finding none means that nothing was held back.
            const qsizetype tail = plan->message.indexOf(
                QStringLiteral("\n\n"), plan->message.indexOf(QStringLiteral("Last post")));
            QCOMPARE(tail < 0 ? QString() : plan->message.mid(tail + 2), held);
        }
        // The moving day ends at the press.
        for (const QDateTime& since : asked_since)
            QCOMPARE(since, now.addDays(-1));
        // The loop above passes on an empty list, so the number of requests is checked as well:
        // one where videos go out as reels, and none in mode photos, where the limit has no say.
        QCOMPARE(asked_since.size(), media_mode != QLatin1String("photos") ? 1 : 0);
    }

    // Zone names are looked up as files below the zone database; a name that climbs out of it
    // would have the planner read any file, and wait for ever on a pipe.
    void a_zone_name_leads_to_no_file_outside_the_zone_database() {
        const test_support::ZoneCopy copy(QStringLiteral("Europe/Berlin"));
        if (copy.name().isEmpty())
            QSKIP("no zone database at /usr/share/zoneinfo");

        QVERIFY(scheduling::find_zone(QStringLiteral("Europe/Berlin")).has_value());
        // A plain offset from UTC is accepted as a zone too, so the check on names must not refuse
        // it along with the paths.
        QVERIFY(scheduling::find_zone(QStringLiteral("UTC+02:00")).has_value());
        QVERIFY(!scheduling::find_zone(copy.name()).has_value());
        // As a path this leads to the same file as "Europe/Berlin", yet it is refused: the name
        // has to be acceptable as written, whatever file it would reach.
        QVERIFY(!scheduling::find_zone(QStringLiteral("Europe/./Berlin")).has_value());
    }

    // Rows come in three groups: states in which there is nothing to plan, shown in orange;
    // settings or sources that cannot be used, shown in red; and rows with two troubles at once,
    // which fix the order of the steps.
    void the_first_step_that_cannot_go_on_decides_the_refusal_data() {
        QTest::addColumn<QString>("folder"); // "<temp>" for the fixture's folder
        QTest::addColumn<QString>("post_times");
        QTest::addColumn<QString>("start_date");
        QTest::addColumn<qint64>("days_out");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("caption_mode");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<QString>("failure"); // "listing:", "post log:" or "captions:" + text
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");

        const QString usual = QStringLiteral("[[11, 45], [20, 30]]");
        const QString ny = QStringLiteral("America/New_York");
        const QString temp = QStringLiteral("<temp>");
        const QStringList ab{"a.jpg", "b.jpg"};
        const QString no_folder = scheduling::NO_FOLDER_TEXT;
        const QString no_files = scheduling::NO_FILES_TEXT;
        const QString no_slots = scheduling::NO_SLOTS_TEXT;
        const QString bad_times = QStringLiteral(
            "Stored post times cannot be used: \"%1\" is not a list of [hour, minute] pairs "
            "with hours 0 to 23 and minutes 0 to 59");

        QTest::newRow("no folder set") << "" << usual << "2024-05-02" << 45LL << ny << "auto" << ab
                                       << QStringList{} << "" << no_folder << "orange";
        // The fake listing would still return two files, so this refusal comes from the check on
        // the folder itself, before the listing could matter.
        QTest::newRow("folder gone")
            << "/nonexistent/tandrel-media" << usual << "2024-05-02" << 45LL << ny << "auto" << ab
            << QStringList{} << "" << no_folder << "orange";
        QTest::newRow("empty listing")
            << temp << usual << "2024-05-02" << 45LL << ny << "auto" << QStringList{}
            << QStringList{} << "" << no_files << "orange";
        QTest::newRow("every file logged, failed ones included")
            << temp << usual << "2024-05-02" << 45LL << ny << "auto" << ab << ab << "" << no_files
            << "orange";
        // Thirty days from May 1, 2023 end long before the press in 2024, so each slot has passed.
        // This is told as having no slots, not as a bad start date.
        QTest::newRow("start date a year back")
            << temp << usual << "2023-05-01" << 30LL << ny << "auto" << ab << QStringList{} << ""
            << no_slots << "orange";
        // Zero days, and the negative count in the next row, yield no slots and are told in the
        // same way, not as an error.
        QTest::newRow("zero days") << temp << usual << "2024-05-02" << 0LL << ny << "auto" << ab
                                   << QStringList{} << "" << no_slots << "orange";
        QTest::newRow("negative days") << temp << usual << "2024-05-02" << -3LL << ny << "auto"
                                       << ab << QStringList{} << "" << no_slots << "orange";
        // An empty list is well formed and merely gives no slots, hence orange. The rows from here
        // on with texts that cannot be read as times are red.
        QTest::newRow("no post times") << temp << "[]"
                                       << "2024-05-02" << 45LL << ny << "auto" << ab
                                       << QStringList{} << "" << no_slots << "orange";

        // The refusal repeats the stored text unchanged, so each of these rows puts its own input
        // into the expected message.
        QTest::newRow("post times not JSON")
            << temp << "[[11, 45]"
            << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{} << ""
            << bad_times.arg("[[11, 45]") << "red";
        QTest::newRow("post times not a list")
            << temp << "{\"h\": 11}"
            << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{} << ""
            << bad_times.arg("{\"h\": 11}") << "red";
        QTest::newRow("hour 24") << temp << "[[24, 0]]"
                                 << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{}
                                 << "" << bad_times.arg("[[24, 0]]") << "red";
        QTest::newRow("minute 60") << temp << "[[9, 60]]"
                                   << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{}
                                   << "" << bad_times.arg("[[9, 60]]") << "red";
        QTest::newRow("negative hour")
            << temp << "[[-1, 0]]"
            << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{} << ""
            << bad_times.arg("[[-1, 0]]") << "red";
        QTest::newRow("three numbers")
            << temp << "[[9, 0, 0]]"
            << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{} << ""
            << bad_times.arg("[[9, 0, 0]]") << "red";
        // 0.5 lies between 0 and 59, so a check of the range alone would let it pass; the minute
        // has to be a whole number.
        QTest::newRow("fractional minute")
            << temp << "[[9, 0.5]]"
            << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{} << ""
            << bad_times.arg("[[9, 0.5]]") << "red";
        // A quoted "9" is refused and not converted, even though it would read as a valid hour.
        QTest::newRow("hour as text") << temp << "[[\"9\", 0]]"
                                      << "2024-05-02" << 45LL << ny << "auto" << ab << QStringList{}
                                      << "" << bad_times.arg("[[\"9\", 0]]") << "red";
        QTest::newRow("unknown zone") << temp << usual << "2024-05-02" << 45LL << "Mars/Base"
                                      << "auto" << ab << QStringList{} << ""
                                      << "Unknown time zone \"Mars/Base\""
                                      << "red";
        // The text before the first colon picks the source that fails, and the rest is what it
        // throws. The expected refusal puts a phrase naming the step in front of that text.
        QTest::newRow("listing fails") << temp << usual << "2024-05-02" << 45LL << ny << "auto"
                                       << ab << QStringList{} << "listing:Permission denied"
                                       << "Cannot list the media folder: Permission denied"
                                       << "red";
        QTest::newRow("post log fails") << temp << usual << "2024-05-02" << 45LL << ny << "auto"
                                        << ab << QStringList{} << "post log:database is locked"
                                        << "Cannot read the post log: database is locked"
                                        << "red";
        QTest::newRow("captions.txt unreadable")
            << temp << usual << "2024-05-02" << 45LL << ny << "file" << ab << QStringList{}
            << "captions:Permission denied"
            << "Cannot read captions.txt: Permission denied"
            << "red";

        // The first step that cannot go on decides what the user is told.
        QTest::newRow("no files is told before bad post times")
            << temp << "nonsense"
            << "2024-05-02" << 45LL << "Mars/Base"
            << "file" << ab << ab << "captions:unreadable" << no_files << "orange";
        // Both the times and the zone are unusable here, and the times are reported, so they must
        // be read first.
        QTest::newRow("bad post times are told before an unknown zone")
            << temp << "nonsense"
            << "2024-05-02" << 45LL << "Mars/Base"
            << "auto" << ab << QStringList{} << "" << bad_times.arg("nonsense") << "red";
        // Captions are read only once there are slots to fill, so their failure never comes to
        // light here.
        QTest::newRow("no slots is told before an unreadable captions.txt")
            << temp << usual << "2023-05-01" << 30LL << ny << "file" << ab << QStringList{}
            << "captions:unreadable" << no_slots << "orange";
        QTest::newRow("captions.txt is not read outside mode file")
            << temp << usual << "2024-05-02" << 45LL << "Mars/Base"
            << "auto" << ab << QStringList{} << "captions:unreadable"
            << "Unknown time zone \"Mars/Base\""
            << "red";
    }

    void the_first_step_that_cannot_go_on_decides_the_refusal() {
        QFETCH(QString, folder);
        QFETCH(QString, post_times);
        QFETCH(QString, start_date);
        QFETCH(qint64, days_out);
        QFETCH(QString, zone);
        QFETCH(QString, caption_mode);
        QFETCH(QStringList, files);
        QFETCH(QStringList, posted);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        QFETCH(QString, kind);

        records::Page p = page(post_times, start_date, days_out, zone);
        p.caption_mode = caption_mode;
        if (folder != QStringLiteral("<temp>"))
            p.image_folder = folder;
        World world;
        world.listing = files;
        world.posted = posted;
        // Takes what follows the first colon, later colons included, and is empty for a row
        // without a failure. In that case none of the prefixes below match and the three sources
        // work.
        const QString failure_text = failure.section(QLatin1Char(':'), 1);
        if (failure.startsWith(QStringLiteral("listing:")))
            world.listing_failure = failure_text;
        else if (failure.startsWith(QStringLiteral("post log:")))
            world.post_log_failure = failure_text;
        else if (failure.startsWith(QStringLiteral("captions:")))
            world.captions_failure = failure_text;

        const auto plan = scheduling::plan_batch(p, utc("2024-05-01T16:00:00"), QDate(2024, 5, 1),
                                                 world.sources());
        // Has to come before the calls of error(), which are allowed only when there is no plan.
        QVERIFY(!plan.has_value());
        QCOMPARE(plan.error().text, text);
        QCOMPARE(kind_name(plan.error().kind), kind);
        // Nothing was chosen for a plan that never reached the question.
        QCOMPARE(world.caption_requests, QStringList{});
    }

    void captions_are_chosen_once_for_each_planned_item_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("captions_reads");
        QTest::addColumn<QStringList>("requests");

        // The rows of the map differ on purpose: a.jpg has a caption, b.jpg is missing from it,
        // and c.jpg is there with an empty text. The planner must pass these on as they are and
        // leave the choice to the caption function.
        QTest::newRow("file mode hands over the map")
            << "file" << 1
            << QStringList{"a.jpg file (Hello)", "b.jpg file (not in map)", "c.jpg file ()"};
        // Outside mode file the map pointer is null and captions.txt is not read at all, hence the
        // count of 0.
        QTest::newRow("auto mode has no map")
            << "auto" << 0
            << QStringList{"a.jpg auto (no map)", "b.jpg auto (no map)", "c.jpg auto (no map)"};
        QTest::newRow("none mode has no map")
            << "none" << 0
            << QStringList{"a.jpg none (no map)", "b.jpg none (no map)", "c.jpg none (no map)"};
    }

    // Captions are chosen while planning, once per batch item in batch order, and never for the
    // files that did not fit.
    void captions_are_chosen_once_for_each_planned_item() {
        QFETCH(QString, mode);
        QFETCH(int, captions_reads);
        QFETCH(QStringList, requests);

        // Two days with two times give four slots. The stored order puts 20:30 first, so the
        // passed 11:45 slot is the second one and has to be skipped in the middle of the day.
        records::Page p = page(QStringLiteral("[[20, 30], [11, 45]]"), QStringLiteral("2024-05-02"),
                               2, QStringLiteral("America/New_York"));
        p.caption_mode = mode;
        World world;
        world.listing = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
        // With d.jpg logged, the files a, b, c and e compete for three slots. e.jpg is left over
        // and must appear in neither the names asked for nor the captions chosen.
        world.posted = {"d.jpg"};
        world.captions_file = {{"a.jpg", "Hello"}, {"c.jpg", ""}, {"z.jpg", "Unused"}};
        world.caption_requests.clear();

        // At noon the first day's 11:45 has passed: three slots remain for four unposted files.
        const auto plan = scheduling::plan_batch(p, utc("2024-05-02T16:00:00"), QDate(2024, 5, 2),
                                                 world.sources());
        QVERIFY(plan.has_value());
        QCOMPARE(world.captions_reads, captions_reads);
        // Only the captions of the batch's files are read.
        if (captions_reads > 0)
            QCOMPARE(world.captions_asked, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
        // Comparing the whole list checks the order of the calls and also that no file was asked
        // for twice.
        QCOMPARE(world.caption_requests, requests);
        QStringList captions;
        for (const BatchItem& item : plan->batch)
            captions << item.caption;
        QCOMPARE(captions,
                 (QStringList{"caption of a.jpg", "caption of b.jpg", "caption of c.jpg"}));
    }

    // An invalid QDate stands for a text that must be refused. Month and day may have one or two
    // digits, the year needs four, and nothing may stand before or after the date.
    void start_dates_must_be_real_dates_written_year_month_day_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("leading zeros") << "2024-03-05" << QDate(2024, 3, 5);
        QTest::newRow("no leading zeros") << "2024-3-5" << QDate(2024, 3, 5);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("no leap day in 2023") << "2023-02-29" << QDate();
        QTest::newRow("month 13") << "2024-13-01" << QDate();
        QTest::newRow("day 0") << "2024-01-00" << QDate();
        // The calendar of QDate has no year 0, so four digits alone do not make a valid year.
        QTest::newRow("year 0") << "0000-01-01" << QDate();
        QTest::newRow("two-digit year") << "24-03-05" << QDate();
        QTest::newRow("five-digit year") << "20240-03-05" << QDate();
        QTest::newRow("three-digit month") << "2024-003-05" << QDate();
        QTest::newRow("blank before") << " 2024-03-05" << QDate();
        QTest::newRow("blank after") << "2024-03-05 " << QDate();
        QTest::newRow("time after") << "2024-03-05T00:00" << QDate();
        QTest::newRow("slashes") << "2024/03/05" << QDate();
        QTest::newRow("empty") << "" << QDate();
        // The year is written here in Arabic-Indic digits. Unicode counts them as digits too, so a
        // test by QChar::isDigit would let them through; the format takes ASCII digits alone.
        QTest::newRow("non-ASCII digits")
            << QString::fromUtf8("\u0662\u0660\u0662\u0664-03-05") << QDate();
    }

    void start_dates_must_be_real_dates_written_year_month_day() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto parsed = scheduling::parse_start_date(text);
        // A refused text has no value, and value_or turns that into the invalid date the table
        // uses, so one comparison serves both kinds of row.
        QCOMPARE(parsed.value_or(QDate()), date);
    }

    void post_times_read_in_english_whatever_the_locale_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // The time has an offset of five hours behind UTC. Shown is its own clock reading, 09:30
        // PM, and not the 02:30 AM of the next day that it would be in UTC.
        QTest::newRow("evening") << QDateTime(QDate(2024, 3, 5), QTime(21, 30), Qt::OffsetFromUTC,
                                              -5 * 3600)
                                 << "Mar 05 at 09:30 PM";
        // Hour 0 has to read as 12 AM, and in the next row hour 12 as 12 PM; these are the two
        // hours that a plain remainder by 12 would turn into 0.
        QTest::newRow("just after midnight")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 5), Qt::OffsetFromUTC, 3600)
            << "Jan 01 at 12:05 AM";
        QTest::newRow("noon") << QDateTime(QDate(2024, 12, 31), QTime(12, 0), Qt::OffsetFromUTC, 0)
                              << "Dec 31 at 12:00 PM";
        QTest::newRow("morning") << QDateTime(QDate(2024, 9, 15), QTime(9, 7), Qt::OffsetFromUTC,
                                              9 * 3600)
                                 << "Sep 15 at 09:07 AM";
    }

    // The wall time of the slot is shown, in English whatever the user's locale.
    void post_times_read_in_english_whatever_the_locale() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        // A default-constructed QLocale is the default in force at this moment, which makes it the
        // value to restore.
        const QLocale previous;
        // German has its own month names, such as "Dez" for December, so text made with the
        // default locale would differ from the rows.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString shown = scheduling::format_post_time(time);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the German default to the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(shown, text);
    }

    // The seconds are divided by 86,400, rounded down, and 1 is added. A last post before the
    // first is possible, as the times keep their stored order, so negative differences matter too.
    void the_span_is_the_whole_days_between_plus_one_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("days");
        QTest::newRow("same instant") << 0LL << 1LL;
        // 86,340 seconds are one minute less than a day: 0 whole days plus 1 gives 1. The full
        // 86,400 in the next row give 1 + 1 = 2.
        QTest::newRow("a minute short of a day") << 86'340LL << 1LL;
        QTest::newRow("exactly a day") << 86'400LL << 2LL;
        // Rounded down, -31,500 / 86,400 is -1, and adding 1 gives 0. Plain integer division in
        // C++ cuts towards zero and would give 0 + 1 = 1.
        QTest::newRow("8 hours 45 minutes back") << -31'500LL << 0LL;
        QTest::newRow("exactly a day back") << -86'400LL << 0LL;
        // One second past a whole day back rounds down to -2, so the span is -1; cutting towards
        // zero would give 0 here as well.
        QTest::newRow("a second more than a day back") << -86'401LL << -1LL;
    }

    void the_span_is_the_whole_days_between_plus_one() {
        QFETCH(qint64, seconds);
        QFETCH(qint64, days);
        // The start is in UTC, where days always have 24 hours, so no clock change can alter the
        // difference in seconds.
        const QDateTime first(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(scheduling::span_days(first, first.addSecs(seconds)), days);
    }
};

// Supplies main() with a core application and no GUI. The class is declared in a .cpp file, so the
// moc output has to be included below it for its meta-object to be compiled in.
QTEST_GUILESS_MAIN(PlannerTest)
#include "planner_test.moc"

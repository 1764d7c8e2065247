/*
 * Exercises the scraper at three levels: the address helpers and the page parser are called
 * directly, the listing scan runs against a loopback web server, and whole runs also write files
 * to temporary folders. Server tests first register their replies, then run the scraper with the
 * server's address as its base URL, and then compare the items, the progress messages, the pauses
 * and the requests that arrived. The recorders must therefore exist before the scraper is called.
 * Expected lists are written out in listing order, so a change in order, in duplicate handling or
 * in the number of requests fails a test.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <httplib.h>

#include "captions/captions.h"
#include "kym_scraper/kym_scraper.h"
#include "records/caption_map.h"
#include "scraper/tests/progress_recorder.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

using scraper::ScrapeItem;
using scraper_test::Message;
using scraper_test::PauseRecorder;
using scraper_test::ProgressRecorder;

namespace kym_scraper {
// Lives in the scraper's namespace because QCOMPARE finds it by argument-dependent lookup, also
// when it compares two QList<PageMeme>.
inline bool operator==(const PageMeme& a, const PageMeme& b) {
    return a.image_url == b.image_url && a.title == b.title;
}
// QTest finds this by the argument's namespace too and prints its result when a comparison fails.
// QTest releases the text with delete[], so it has to be a fresh qstrdup copy and not a pointer
// into the temporary QByteArray.
inline char* toString(const PageMeme& m) {
    return qstrdup(QStringLiteral("(%1, %2)").arg(m.image_url, m.title).toUtf8().constData());
}
} // namespace kym_scraper

namespace {

// TEST_DATA has to be a string literal, since it is joined with "/" at compile time. A file that
// cannot be opened ends the whole test program through qFatal; returning empty bytes instead would
// look like a page without memes.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Holds both parts that _is_meme_image looks for, the image host and "/entries/icons/", so an
// address built on it counts as a meme picture whatever size segment follows.
const QString ICONS = QStringLiteral("https://i.kym-cdn.com/entries/icons/");

// The memes of both fixture pages in listing order, repeats dropped.
const QList<ScrapeItem> FIXTURE_MEMES{
    {ICONS + "original/000/023/732/damngina.jpg", "Distracted Boyfriend"},
    {ICONS + "original/000/001/lazy.png", "LazyLoader& Co"},
    {ICONS + "original/000/002/alt.gif", "Title From Alt"},
    {ICONS + "original/000/003/never.jpg", "Placeholder in src"},
    {ICONS + "original/000/006/nameless.jpg", ""},
    {ICONS + "original/000/007/pair.jpg", "Firstheading"},
    {ICONS + "original/000/008/grid.jpg", "GridHeading"},
    {ICONS + "original/000/010/two.jpg", "Page Two Meme"},
};

// The link itself qualifies as a meme link, but its picture lacks "/entries/icons/", so parsing
// succeeds with an empty list. fetch_images then stops without an error message and without a
// pause, which makes this page a clean end for a scan.
const QByteArray ICONS_ONLY_PAGE =
    R"(<html><body><a href="/memes/x"><img src="https://i.kym-cdn.com/assets/logo.png"></a></body></html>)";

// Serves the fixture pages of the "popular" listing, then a page without memes.
void serve_fixture_pages(test_support::LoopbackServer& server) {
    server.reply("GET", "/memes/popular", 200, fixture("popular_page1.html"), "text/html");
    // Holds two distinct memes, one of them already on page 1. The scan therefore goes from 7 to 8
    // items here, while this page served alone gives 2.
    server.reply("GET", "/memes/popular/page/2", 200, fixture("popular_page2.html"), "text/html");
    server.reply("GET", "/memes/popular/page/3", 200, ICONS_ONLY_PAGE, "text/html");
}

} // namespace

// QTest runs the private slots as tests, and a slot whose name ends in _data supplies the rows for
// the test of the same name. Tests that need a server, recorder or folder create their own, so
// none depends on what another left behind.
class KymScraperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void meme_pictures_are_entry_icons_on_the_image_host_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("meme");
        QTest::newRow("meme thumbnail") << ICONS + "newsfeed/000/1/a.jpg" << true;
        QTest::newRow("image host, site asset") << "https://i.kym-cdn.com/assets/logo.png" << false;
        QTest::newRow("other host") << "https://example.com/entries/icons/a.jpg" << false;
        // The host is searched for anywhere in the address, not only in the host position.
        // run_saves_into_know_your_meme_folder relies on this: it serves its pictures from the
        // loopback server under a path that contains the image host's name.
        QTest::newRow("host named anywhere")
            << "http://127.0.0.1:80/i.kym-cdn.com/entries/icons/a.jpg" << true;
        QTest::newRow("empty") << "" << false;
    }
    void meme_pictures_are_entry_icons_on_the_image_host() {
        QFETCH(QString, url);
        QFETCH(bool, meme);
        QCOMPARE(kym_scraper::_is_meme_image(url), meme);
    }

    void every_size_segment_becomes_original_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("original");
        QTest::newRow("newsfeed") << ICONS + "newsfeed/000/1/a.jpg"
                                  << ICONS + "original/000/1/a.jpg";
        QTest::newRow("medium") << ICONS + "medium/000/1/a.jpg" << ICONS + "original/000/1/a.jpg";
        // Guards against replacing just the first match: "/newsfeed/" occurs twice here, and both
        // have to change along with "/medium/".
        QTest::newRow("both, every one") << "/newsfeed/x/medium/y/newsfeed/"
                                         << "/original/x/original/y/original/";
        QTest::newRow("already original") << ICONS + "original/a.jpg" << ICONS + "original/a.jpg";
    }
    void every_size_segment_becomes_original() {
        QFETCH(QString, url);
        QFETCH(QString, original);
        QCOMPARE(kym_scraper::_to_original(url), original);
    }

    void pages_after_the_first_carry_their_number_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("url");
        QTest::newRow("first page has no page segment")
            << 1 << "https://knowyourmeme.com/memes/top";
        QTest::newRow("second page") << 2 << "https://knowyourmeme.com/memes/top/page/2";
        QTest::newRow("tenth page") << 10 << "https://knowyourmeme.com/memes/top/page/10";
    }
    void pages_after_the_first_carry_their_number() {
        QFETCH(int, page);
        QFETCH(QString, url);
        QCOMPARE(kym_scraper::_page_url(kym_scraper::BASE_URL, QStringLiteral("top"), page), url);
    }

    // The first fixture page as the parser sees it: every "/memes/" link whose image is a meme
    // picture in src or else in data-src, in document order. The nav icon, the other host and the
    // site icon have none; a placeholder in src gives way to data-src.
    void a_listing_page_gives_its_meme_links_in_order() {
        using kym_scraper::PageMeme;
        // The addresses are still thumbnails and damngina.jpg appears twice, because conversion to
        // "/original/" and the dropping of repeats happen later, in fetch_images. Heading pieces
        // are trimmed and joined without a space, hence "LazyLoader& Co" and "Firstheading". A
        // meme with no heading or alt text stays in the list with an empty title.
        QCOMPARE(kym_scraper::_parse_listing_page(fixture("popular_page1.html")).value(),
                 (QList<PageMeme>{
                     {ICONS + "newsfeed/000/023/732/damngina.jpg", "Distracted Boyfriend"},
                     {ICONS + "medium/000/001/lazy.png", "LazyLoader& Co"},
                     {ICONS + "original/000/002/alt.gif", "Title From Alt"},
                     {ICONS + "newsfeed/000/003/never.jpg", "Placeholder in src"},
                     {ICONS + "original/000/006/nameless.jpg", ""},
                     {ICONS + "medium/000/023/732/damngina.jpg", "Boyfriend again"},
                     {ICONS + "newsfeed/000/007/pair.jpg", "Firstheading"},
                     {ICONS + "medium/000/008/grid.jpg", "GridHeading"},
                 }));
    }

    // The real listing page the site served (saved by a browser, links relative again): src
    // holds the browser's local copy, the site's placeholder, or nothing, and the picture sits in
    // data-src; the grid's titles are in an h2 beside the link. The sidebar's gallery links carry
    // meme pictures too and are listed after the grid.
    void the_real_listing_page_gives_its_33_memes_data() {
        // The three rows share one set of expectations: what stands in src must not matter as long
        // as it is not itself a meme picture.
        QTest::addColumn<QString>("src"); // what stands in src: "" drops the attribute
        QTest::newRow("saved local copies") << "keep";
        QTest::newRow("site placeholder")
            << "https://s.kym-cdn.com/assets/blank-b3f96f160b75b1b49b426754ba188fe8.gif";
        QTest::newRow("no src") << "";
    }
    void the_real_listing_page_gives_its_33_memes() {
        QFETCH(QString, src);
        QString page = QString::fromUtf8(fixture("memes_page258_saved.html"));
        if (src != "keep") {
            // Group 1 keeps the tag up to the end of data-src, and only the local src after it is
            // replaced. [^>]* keeps a match inside one img tag. Sources that do not begin with
            // "./" are left as they were saved.
            static const QRegularExpression local_copy(
                QStringLiteral("(<img [^>]*data-src=\"[^\"]*\") src=\"\\./[^\"]*\""));
            page.replace(local_copy, src.isEmpty() ? QStringLiteral("\\1")
                                                   : QStringLiteral("\\1 src=\"%1\"").arg(src));
            // Proves that the replacement took effect. If the pattern stopped matching, the page
            // would keep its local copies and the row would pass without testing its own case.
            QVERIFY(!page.contains("_files/7703729054a859a61bcab3d94d94be1a(1).jpg"));
        }
        test_support::LoopbackServer server;
        server.reply("GET", "/memes/recent", 200, page.toUtf8(), "text/html");
        // Ends the scan after one page. The 404 is reported as an error, but the items from page 1
        // are kept, so the last message still counts 33.
        server.reply("GET", "/memes/recent/page/2", 404, "", "text/html");
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = kym_scraper::fetch_images(QStringLiteral("Recent"), 100,
                                                     progress.listing(), server.base_url());
        // Listing progress passes only a message, a count and a done flag. The recorder puts -1
        // where a total would stand.
        QCOMPARE(progress.messages.last(), (Message{"Found 33 images", 33, -1, true}));
        QCOMPARE(items.first(),
                 (ScrapeItem{ICONS + "original/000/026/301/7703729054a859a61bcab3d94d94be1a.jpg",
                             "Potion Seller"}));
        // An entity in data-src, and a title with one.
        QCOMPARE(items[7], (ScrapeItem{ICONS + "original/000/023/673/Sneed's_Feed___Seed_Menu.png",
                                       "Sneed's Feed and Seed"}));
        // The row saved with the site's placeholder in src.
        QCOMPARE(items[16],
                 (ScrapeItem{ICONS + "original/000/017/397/mlk.jpg", "MLK Didn't Die For This"}));
        QCOMPARE(items[23],
                 (ScrapeItem{ICONS + "original/000/000/028/Fail-Stamp-Transparent_copy.jpg",
                             "FAIL / Epic Fail"}));
        // "/mobile/" is not among the segments that _to_original rewrites, so this address comes
        // through unchanged.
        QCOMPARE(items[24], (ScrapeItem{ICONS + "mobile/000/031/281/cover2.jpg", "Cover2"}));
    }

    void listing_ends_at_a_page_without_memes() {
        test_support::LoopbackServer server;
        serve_fixture_pages(server);
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = kym_scraper::fetch_images(QStringLiteral("Popular"), 100,
                                                     progress.listing(), server.base_url());
        QCOMPARE(items, FIXTURE_MEMES);
        // The count in a scanning message is taken before the page is requested, so page 1 shows
        // 0. Page 1 parses to eight entries but adds seven, because the newsfeed and medium
        // thumbnails of damngina.jpg both become the same original address.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Scanning page 1... (0 images found)", 0, -1, false},
                                 {"Scanning page 2... (7 images found)", 7, -1, false},
                                 {"Scanning page 3... (8 images found)", 8, -1, false},
                                 {"Found 8 images", 8, -1, true}}));
        // One pause follows page 1 and one follows page 2. Page 3 holds no meme, and the scan
        // leaves the loop before reaching the pause.
        QCOMPARE(pauses.pauses, (QList<double>{1.5, 1.5}));
        QStringList paths;
        for (const auto& request : server.requests()) {
            paths.append(request.path);
            QCOMPARE(request.header("User-Agent"), kym_scraper::USER_AGENT);
        }
        QCOMPARE(paths,
                 (QStringList{"/memes/popular", "/memes/popular/page/2", "/memes/popular/page/3"}));
    }

    void the_maximum_stops_the_listing_mid_page() {
        test_support::LoopbackServer server;
        serve_fixture_pages(server);
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = kym_scraper::fetch_images(QStringLiteral("Popular"), 2,
                                                     progress.listing(), server.base_url());
        QCOMPARE(items, FIXTURE_MEMES.first(2));
        QCOMPARE(server.request_count(), 1);
        // Page 1 fills the list at its second meme, yet the pause still follows, because the loop
        // checks the maximum only when it starts its next round.
        QCOMPARE(pauses.pauses, QList<double>{1.5});
        QCOMPARE(progress.messages.last(), (Message{"Found 2 images", 2, -1, true}));
    }

    void each_sort_choice_asks_for_its_listing_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::newRow("Popular") << "Popular"
                                 << "/memes/popular";
        QTest::newRow("Top") << "Top"
                             << "/memes/top";
        QTest::newRow("Recent") << "Recent"
                                << "/memes/recent";
        // "Best" matches no label in FILTER_OPTIONS, so the first option, Popular, is used.
        QTest::newRow("unknown label") << "Best"
                                       << "/memes/popular";
    }
    void each_sort_choice_asks_for_its_listing() {
        QFETCH(QString, label);
        QFETCH(QString, path);
        test_support::LoopbackServer server;
        // Answers whatever path is asked for, so a wrong path shows up in the comparison below and
        // not as a failed request. The page has no meme picture, so the scan ends after this one
        // request.
        server.reply("GET", ".*", 200, ICONS_ONLY_PAGE, "text/html");
        kym_scraper::fetch_images(label, 10, {}, server.base_url());
        QCOMPARE(server.requests().at(0).path, path);
    }

    void failed_page_keeps_what_was_found_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("error status") << 404 << QByteArray("gone") << "HTTP 404";
        // 5 MiB exceeds the 4 MiB cap given to http::send, so the transfer itself fails. The
        // wording "Reply is larger" tells this apart from the parser's own "The page is larger".
        QTest::newRow("page over 4 MiB")
            << 200 << QByteArray(5 * 1024 * 1024, ' ') << "Reply is larger than 4 MiB";
        // 300,000 times 3 bytes is 900,000 bytes, well under the size cap, so the page arrives
        // whole and is refused by the depth check.
        QTest::newRow("page nested too deep") << 200 << QByteArray("<q>").repeated(300000)
                                              << "The page nests its elements more than 1000 deep";
    }
    void failed_page_keeps_what_was_found() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        test_support::LoopbackServer server;
        server.reply("GET", "/memes/top", 200, fixture("popular_page1.html"), "text/html");
        server.reply("GET", "/memes/top/page/2", status, body, "text/html");
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = kym_scraper::fetch_images(QStringLiteral("Top"), 100, progress.listing(),
                                                     server.base_url());
        // The seven distinct memes of page 1 survive the failure of page 2, whatever its cause.
        QCOMPARE(items, FIXTURE_MEMES.first(7));
        // mid(1) skips the message for page 1. A failed page gives two messages marked done: the
        // error, then the closing count.
        QCOMPARE(progress.messages.mid(1),
                 (QList<Message>{{"Scanning page 2... (7 images found)", 7, -1, false},
                                 {"Error fetching page: " + error, 7, -1, true},
                                 {"Found 7 images", 7, -1, true}}));
        // The pause belongs to page 1; a failed page leaves the loop before its own.
        QCOMPARE(pauses.pauses, QList<double>{1.5});
    }

    // Pages made to hurt the parser are refused with the reason, never crash the application
    // (freeing 300,000 nested elements used to recurse past the stack) and never hold it for
    // long: some tags cost the square of their nesting to parse.
    void hostile_pages_are_refused_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("time_limit_ms");
        QTest::addColumn<QString>("error");
        const QString too_deep = "The page nests its elements more than 1000 deep";
        QTest::newRow("300,000 nested q") << QByteArray("<q>").repeated(300000) << 5000 << too_deep;
        QTest::newRow("20,000 unclosed div")
            << QByteArray("<div>").repeated(20000) << 5000 << too_deep;
        // html and body, then 999 levels.
        QTest::newRow("1,001 levels") << QByteArray("<span>").repeated(999) << 5000 << too_deep;
        // html, body and 998 spans make exactly 1000 open elements, the most allowed. The text
        // sits one level deeper still and shows that only elements count towards the limit. One
        // more span would meet a stack of 1000 and be refused.
        QTest::newRow("1,000 levels") << QByteArray("<span>").repeated(998) + "text" << 5000 << "";
        // Only 400,000 bytes, so size is no obstacle; the short limit of 100 ms makes the parse
        // stop at one of its looks at the clock, before the depth is ever examined.
        QTest::newRow("slow to parse, time limit")
            << QByteArray("<div>").repeated(80000) << 100 << "The page takes too long to read";
        // One byte over the limit. The check comes first and uses "greater than", so a page of
        // exactly 4 MiB would still go on to the parser.
        QTest::newRow("over 4 MiB")
            << QByteArray(4 * 1024 * 1024 + 1, ' ') << 5000 << "The page is larger than 4 MiB";
    }
    void hostile_pages_are_refused() {
        QFETCH(QByteArray, page);
        QFETCH(int, time_limit_ms);
        QFETCH(QString, error);
        const auto memes =
            kym_scraper::_parse_listing_page(page, std::chrono::milliseconds(time_limit_ms));
        // An empty error text marks a page that must be accepted. Such a page has no links, so its
        // list is empty.
        if (error.isEmpty()) {
            QVERIFY2(memes.has_value(), qPrintable(memes.error()));
            QVERIFY(memes->isEmpty());
        } else {
            QVERIFY(!memes.has_value());
            QCOMPARE(memes.error(), error);
        }
    }

    // Links nested in links (an object between them keeps the parser from closing the outer one)
    // share their first img and heading in document order, whatever the depth.
    void nested_links() {
        using kym_scraper::PageMeme;
        const QByteArray inner =
            "<a href=\"/memes/in\"><img src=\"" + ICONS.toUtf8() + "a.jpg\"></a>";
        const QByteArray page = "<a href=\"/memes/out\"><object>" + inner +
                                "<h3>Outer</h3><img src=\"" + ICONS.toUtf8() +
                                "b.jpg\"></object></a>";
        // The outer link comes first because links are numbered on entry. The first img, a.jpg, is
        // met while both links wait for one and goes to both, so b.jpg is ignored. The inner link
        // closes before the h3 and stops waiting for a heading, so only the outer one gets
        // "Outer".
        QCOMPARE(kym_scraper::_parse_listing_page(page).value(),
                 (QList<PageMeme>{{ICONS + "a.jpg", "Outer"}, {ICONS + "a.jpg", ""}}));

        QByteArray deep;
        // Each round opens two elements, so 450 rounds give 900 levels, plus html and body: 902,
        // which leaves room under the limit of 1000 for the img and h3.
        for (int i = 0; i < 450; ++i)
            deep += "<a href=\"/memes/" + QByteArray::number(i) + "\"><object>";
        deep += "<img src=\"" + ICONS.toUtf8() + "deep.jpg\"><h3>Deep</h3>";
        const auto memes = kym_scraper::_parse_listing_page(deep);
        QVERIFY2(memes.has_value(), qPrintable(memes.error()));
        // The innermost level's single img and h3 are handed to all 450 waiting links at once.
        QCOMPARE(*memes, QList<PageMeme>(450, PageMeme{ICONS + "deep.jpg", "Deep"}));
    }

    // A site that keeps serving memes already listed: repeats do not end the scan, but fifty
    // pages in a row without anything new do.
    void endless_repeats_end_after_fifty_pages() {
        test_support::LoopbackServer server;
        // The optional group lets one reply serve both the first page, which has no page segment,
        // and the numbered pages after it.
        server.reply("GET", "/memes/recent(/page/[0-9]+)?", 200, fixture("popular_page2.html"),
                     "text/html");
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = kym_scraper::fetch_images(QStringLiteral("Recent"), 100,
                                                     progress.listing(), server.base_url());
        QCOMPARE(items.size(), 2);
        // Page 1 adds both memes and leaves the counter at 0. Pages 2 to 51 add nothing, and the
        // counter reaches 50 on page 51, so 51 requests are made.
        QCOMPARE(server.request_count(), 1 + kym_scraper::MAX_PAGES_WITHOUT_NEW);
        // Pages 1 to 50 are each followed by a pause; page 51 ends the scan before its pause.
        QCOMPARE(pauses.pauses.size(), kym_scraper::MAX_PAGES_WITHOUT_NEW);
        QCOMPARE(progress.messages.last(), (Message{"Found 2 images", 2, -1, true}));
    }

    void run_saves_into_know_your_meme_folder() {
        test_support::TempHome home;
        test_support::LoopbackServer server;
        // The image host's name in the path makes these addresses pass _is_meme_image while the
        // downloads still reach the loopback server.
        const QString cdn = server.base_url() + "/i.kym-cdn.com/entries/icons/";
        // Three cases in one page: a picture with a title, an address that ends in "/" and so
        // offers no file name, and a picture whose download will fail. One arg call fills in %1 in
        // all three places.
        const QByteArray page =
            QStringLiteral(R"(<a href="/memes/a"><img src="%1newsfeed/a.jpg"><h3>Meme A</h3></a>)"
                           R"(<a href="/memes/b"><img src="%1medium/b/"></a>)"
                           R"(<a href="/memes/c"><img src="%1medium/c.jpg"><h3>Meme C</h3></a>)")
                .arg(cdn)
                .toUtf8();
        server.reply("GET", "/memes/top", 200, page, "text/html");
        server.reply("GET", "/memes/top/page/2", 200, ICONS_ONLY_PAGE, "text/html");
        // Matches only "/original/" paths, so the downloads succeed only if the thumbnail
        // addresses were converted first.
        server.on("GET", "/i.kym-cdn.com/entries/icons/original/.*",
                  [](const httplib::Request& req, httplib::Response& res) {
                      if (req.path.ends_with("c.jpg"))
                          res.status = 500;
                      else
                          res.set_content("img", "image/jpeg");
                  });

        PauseRecorder pauses;
        ProgressRecorder progress;
        // The maximum of 5 is above the 3 memes served, so the scan also asks for page 2. With no
        // output folder given, the run saves under the temporary home's Desktop.
        const kym_scraper::RunResult result = kym_scraper::scrape_kym(
            QStringLiteral("Top"), 5, {}, progress.callback(), {}, true, server.base_url());
        const QString folder = home.filePath("Desktop/KnowYourMeme");
        QCOMPARE(result.output_folder, QDir::toNativeSeparators(folder));
        QCOMPARE(result.downloaded, 2);
        QCOMPARE(result.skipped, 0);
        QCOMPARE(result.failed, 1);
        // In a full run the listing messages carry the maximum, 5, as their total, and "Found 3
        // images" is not marked done because the downloads follow. The download messages then
        // count against the 3 items found.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Fetching memes from Know Your Meme...", 0, 5, false},
                                 {"Scanning page 1... (0 images found)", 0, 5, false},
                                 {"Scanning page 2... (3 images found)", 3, 5, false},
                                 {"Found 3 images", 3, 5, false},
                                 {"Downloading 1/3: a.jpg", 0, 3, false},
                                 {"Downloading 2/3: meme_2.jpg", 1, 3, false},
                                 {"Downloading 3/3: c.jpg", 2, 3, false},
                                 {"Done! 2 downloaded, 0 skipped, 1 failed", 2, 3, true}}));
        QVERIFY(QFileInfo::exists(folder + "/a.jpg"));
        QVERIFY(QFileInfo::exists(folder + "/meme_2.jpg"));
        // b has no title and c was never saved, so only a.jpg has a caption.
        QCOMPARE(captions::load_captions_from_file(folder),
                 (records::CaptionMap{{"a.jpg", "Meme A"}}));
        for (const auto& request : server.requests())
            QCOMPARE(request.header("User-Agent"), kym_scraper::USER_AGENT);
        // 1.5 follows page 1, and page 2 ends the scan without a pause. The two pauses of 0.3 come
        // from the download loop, for three pictures.
        QCOMPARE(pauses.pauses, (QList<double>{1.5, 0.3, 0.3}));
    }

    void a_run_that_finds_nothing_says_so_and_makes_no_folder() {
        test_support::TempHome home;
        test_support::LoopbackServer server;
        server.reply("GET", "/memes/popular", 503, "busy", "text/html");
        ProgressRecorder progress;
        QTemporaryDir chosen;
        const auto result = kym_scraper::scrape_kym({}, 10, chosen.path(), progress.callback(), {},
                                                    true, server.base_url());
        // The folder path is worked out before the listing starts, so the result names it even
        // when nothing was saved.
        QCOMPARE(result.output_folder, QDir::toNativeSeparators(chosen.filePath("KnowYourMeme")));
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Fetching memes from Know Your Meme...", 0, 10, false},
                                 {"Scanning page 1... (0 images found)", 0, 10, false},
                                 {"Error fetching page: HTTP 503", 0, 10, true},
                                 {"Found 0 images", 0, 10, true},
                                 {"No memes found. Try a different filter.", 0, 0, true}}));
        // scrape_kym returns on an empty list before it calls download_images, so the folder is
        // not created.
        QVERIFY(!QFileInfo::exists(chosen.filePath("KnowYourMeme")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(KymScraperTest)
#include "kym_scraper_test.moc"

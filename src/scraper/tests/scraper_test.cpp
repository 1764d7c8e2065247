/*
 * Checks how the scraper turns a subreddit name and its JSON listing into a list of image
 * addresses with titles, and how a whole run joins that to the download. The first tests call the
 * parsing functions directly with names, addresses and single posts. The later ones serve recorded
 * or handmade listings from a loopback server and let scraper::fetch_images follow them page by
 * page, comparing items, requests, messages and pauses. The last group calls
 * scraper::scrape_subreddit, which goes from the typed name over the listing to the saved files. A
 * PauseRecorder stands in for the waiting wherever a page with a cursor or several downloads are
 * expected.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <httplib.h>

#include "captions/captions.h"
#include "common/errors.h"
#include "records/caption_map.h"
#include "scraper/scraper.h"
#include "scraper/tests/progress_recorder.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

using scraper::ScrapeItem;
using scraper_test::Message;
using scraper_test::PauseRecorder;
using scraper_test::ProgressRecorder;

namespace {

// TEST_DATA is joined to the slash at compile time, so it has to be a string literal. A missing
// fixture ends the whole program, because empty bytes would look like a page that cannot be parsed
// and blur the cause.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// What the first listing page holds, post by post, before repeated addresses are dropped.
const QList<ScrapeItem> PAGE1_POST_ITEMS{
    {"https://i.redd.it/direct1.jpg", "Sunset over the lake"},
    {"https://i.redd.it/photo.PNG?width=640&format=png", "Loud photo"},
    {"https://preview.redd.it/m1.jpg?width=1080&format=pjpg&s=abc", "Gallery (1)"},
    {"https://i.redd.it/m3.gif?format=mp4&s=x", "Gallery (3)"},
    {"https://preview.redd.it/solo.jpg", "Solo"},
    {"https://preview.redd.it/two-b.png", "Two (2)"},
    {"https://i.imgur.com/AbC123.jpg", "Imgur plain"},
    {"https://i.redd.it/direct1.jpg", "Repeat"},
    {"https://i.redd.it/notitle.webp", ""},
};

// What fetch_images should return for the two fixture pages: the nine entries of page one without
// the repeat make 8, and the one of page two makes 9. Tests with a smaller maximum compare with
// the beginning of this list.
QList<ScrapeItem> listing_of_both_pages() {
    QList<ScrapeItem> items = PAGE1_POST_ITEMS;
    // The index depends on the order of PAGE1_POST_ITEMS: entry 7 has the same address as entry 0.
    // Inserting an entry before it means changing this number.
    items.removeAt(7); // the repeated address keeps its first title
    items.append(ScrapeItem{"https://i.redd.it/second.jpeg", "Second page"});
    return items;
}

// Serves the two fixture pages at /r/pics/<sort>.json: the first without `after`, the second
// for after=t3_page2.
void serve_fixture_listing(test_support::LoopbackServer& server) {
    // The pages are read once and copied into the handler, since the handler goes on being called
    // after this function has returned.
    const std::string page1 = fixture("listing_page1.json").toStdString();
    const std::string page2 = fixture("listing_page2.json").toStdString();
    server.on("GET", "/r/pics/[a-z]+\\.json",
              [page1, page2](const httplib::Request& req, httplib::Response& res) {
                  // A request without the field gives an empty value here, so it gets the first
                  // page, and so would an unknown cursor.
                  const bool second = req.get_param_value("after") == "t3_page2";
                  res.set_content(second ? page2 : page1, "application/json");
              });
}

using Query = QList<QPair<QString, QString>>;

// An item list as checked in beside a real listing: a JSON array of {"url", "title"} objects.
QList<ScrapeItem> items_file(const QString& name) {
    QList<ScrapeItem> items;
    // The order of the array is kept, because the comparison with the fetched items depends on
    // order as well as content.
    for (const QJsonValue item : QJsonDocument::fromJson(fixture(name)).array())
        items.append({item["url"].toString(), item["title"].toString()});
    return items;
}

} // namespace

// The slots go from single functions to one listing to the whole run, so when several fail, the
// earliest usually lies closest to the cause.
class ScraperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void the_subreddit_is_read_from_names_and_addresses_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name"); // empty: no name
        QTest::newRow("bare name") << "pics"
                                   << "pics";
        QTest::newRow("r/ form") << "r/pics"
                                 << "pics";
        QTest::newRow("slashes around") << "/r/pics/"
                                        << "pics";
        // The name ends at the next slash, so a sort in the address is dropped. The listing is
        // chosen by the sort label alone.
        QTest::newRow("sort path after the name") << "r/pics/top"
                                                  << "pics";
        QTest::newRow("full address") << "https://www.reddit.com/r/pics"
                                      << "pics";
        QTest::newRow("address without scheme") << "reddit.com/r/pics/"
                                                << "pics";
        QTest::newRow("address with sort and query") << "https://old.reddit.com/r/pics/top/?t=all"
                                                     << "pics";
        QTest::newRow("whitespace and trailing slashes") << "  pics//  "
                                                         << "pics";
        // The name is not lowered, and since it later names both the request path and the output
        // folder, the spelling typed by the user appears in both.
        QTest::newRow("case kept") << "Pics"
                                   << "Pics";
        QTest::newRow("underscores and digits") << "r/Earth_Porn2"
                                                << "Earth_Porn2";
        // Once the slash at the end is gone no "r/" prefix is left, and the remaining "r" is a
        // valid bare name.
        QTest::newRow("r and slash") << "r/"
                                     << "r";
        // The first "/r/" is followed by another slash and so by no name. The search goes on to
        // "/r/cats" and stops there, before "dogs" is reached.
        QTest::newRow("first /r/ with a name wins") << "x/r//r/cats/r/dogs"
                                                    << "cats";
        // A bare name must fit as a whole. It is not cut at the first character that does not
        // belong, so "my" is not taken from "my pics".
        QTest::newRow("space") << "my pics"
                               << "";
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("other characters") << "pics!"
                                          << "";
        // Behind "r/" the name is read up to the first character that is not allowed, which leaves
        // "caf". The next row is a bare name, has to fit completely and therefore gives nothing.
        QTest::newRow("non-ASCII letters") << "r/café"
                                           << "caf";
        QTest::newRow("non-ASCII name alone") << "café"
                                              << "";
        QTest::newRow("user page") << "https://www.reddit.com/user/someone"
                                   << "";
    }
    void the_subreddit_is_read_from_names_and_addresses() {
        QFETCH(QString, input);
        QFETCH(QString, name);
        // No result and an empty string look the same after value_or, which is why an empty column
        // can stand for "no name" in the table.
        QCOMPARE(scraper::_extract_subreddit(input).value_or(QString()), name);
    }

    void only_jpeg_png_and_webp_paths_are_direct_images_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("image");
        QTest::newRow("jpg") << "https://i.redd.it/a.jpg" << true;
        QTest::newRow("upper-case suffix") << "https://i.redd.it/a.JPEG" << true;
        QTest::newRow("webp with query") << "https://i.redd.it/a.webp?s=1" << true;
        QTest::newRow("png") << "https://x/y/z.png" << true;
        // A gif is refused as a direct link, yet the expected items of page one contain m3.gif:
        // that one comes from a gallery, where this check does not decide.
        QTest::newRow("gif") << "https://i.redd.it/a.gif" << false;
        // The suffix is looked for in the path alone. Testing the end of the whole address would
        // accept this row and the next.
        QTest::newRow("suffix only in the query") << "https://x/page?img=a.jpg" << false;
        QTest::newRow("suffix only in the fragment") << "https://x/page#a.jpg" << false;
        // ".jpg" is the end of the host name here. Without a path there is nothing to judge.
        QTest::newRow("no path") << "https://x.jpg" << false;
        QTest::newRow("empty") << "" << false;
    }
    void only_jpeg_png_and_webp_paths_are_direct_images() {
        QFETCH(QString, url);
        QFETCH(bool, image);
        QCOMPARE(scraper::_is_image_url(url), image);
    }

    // The first listing page holds one post of every kind (see the fixture): direct links, a
    // gallery with an invalid middle entry, a one-entry gallery, galleries with unusable entries,
    // a gif, Imgur pages, a video and a self post linking images, a repeat, null members.
    void every_kind_of_post_gives_its_images() {
        const QJsonObject page = QJsonDocument::fromJson(fixture("listing_page1.json")).object();
        QList<ScrapeItem> items;
        // Walks the listing by hand, as data, children and then the data of each child, so
        // _extract_images is tested without paging or requests.
        for (const QJsonValue child : page["data"].toObject()["children"].toArray())
            items += scraper::_extract_images(child.toObject()["data"].toObject());
        // The repeated address is still in the list. _extract_images sees one post at a time, and
        // dropping repeats is left to fetch_images.
        QCOMPARE(items, PAGE1_POST_ITEMS);
    }

    // A title is text, never a format: "%1" in it stays as it is.
    void gallery_titles_are_taken_as_written() {
        // Builds the smallest usable media entry: a valid status, the type "Image" and the address
        // under s and u.
        const auto image = [](const char* address) {
            return QJsonObject{
                {"status", "valid"}, {"e", "Image"}, {"s", QJsonObject{{"u", address}}}};
        };
        // gallery_data lists the media ids, and each id is looked up in media_metadata for its
        // address. Both parts are needed for an item.
        const QJsonObject post{
            {"title", "Battery at 100%1 now"},
            {"is_gallery", true},
            {"url", "https://x/gallery/b"},
            {"gallery_data", QJsonObject{{"items", QJsonArray{QJsonObject{{"media_id", "a"}},
                                                              QJsonObject{{"media_id", "b"}}}}}},
            {"media_metadata", QJsonObject{{"a", image("https://i.redd.it/a.jpg")},
                                           {"b", image("https://i.redd.it/b.jpg")}}}};
        // If the title became part of a pattern for QString::arg, its own "%1" would be filled
        // with the image number as well, and "100%1" would turn into "1001" for the first image.
        QCOMPARE(scraper::_extract_images(post),
                 (QList<ScrapeItem>{{"https://i.redd.it/a.jpg", "Battery at 100%1 now (1)"},
                                    {"https://i.redd.it/b.jpg", "Battery at 100%1 now (2)"}}));
    }

    void imgur_pages_become_direct_images_and_albums_nothing_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("item"); // empty: no item
        QTest::newRow("page without suffix") << "https://imgur.com/AbC"
                                             << "https://i.imgur.com/AbC.jpg";
        // The mobile host is treated like the main one, the query is dropped, and the last segment
        // gets ".jpg" on the image host.
        QTest::newRow("query dropped") << "https://m.imgur.com/AbC?x=1"
                                       << "https://i.imgur.com/AbC.jpg";
        // Nothing follows "/a/". Without the album rule the "a" could be mistaken for the id of an
        // image.
        QTest::newRow("album ending in /a/") << "https://imgur.com/a/"
                                             << "";
        QTest::newRow("album") << "https://imgur.com/a/gtNeC"
                               << "";
        QTest::newRow("gallery") << "https://imgur.com/gallery/rmgNh/new"
                                 << "";
        QTest::newRow("gallery ending in a slash") << "https://imgur.com/gallery/hJAHTEE/"
                                                   << "";
        QTest::newRow("tag page") << "https://imgur.com/t/funny/AbC"
                                  << "";
        // The word has to be a whole segment to mean a gallery. "/galleryAbC" merely starts with
        // the same letters and is an ordinary page.
        QTest::newRow("path only beginning like a gallery") << "https://imgur.com/galleryAbC"
                                                            << "https://i.imgur.com/galleryAbC.jpg";
        // A segment that already has a suffix is not extended, and gifv is none of the direct
        // image suffixes, so the post gives nothing.
        QTest::newRow("segment with a dot") << "https://i.imgur.com/abc.gifv"
                                            << "";
        QTest::newRow("no path at all") << "https://imgur.com"
                                        << "";
    }
    void imgur_pages_become_direct_images_and_albums_nothing() {
        QFETCH(QString, url);
        QFETCH(QString, item);
        // The post has just two members, which also shows that the absent gallery fields are taken
        // as "no gallery".
        const auto items = scraper::_extract_images({{"url", url}, {"title", "T"}});
        // A single image keeps the plain title "T"; the number in brackets is added for galleries.
        const QList<ScrapeItem> expected =
            item.isEmpty() ? QList<ScrapeItem>{} : QList<ScrapeItem>{{item, "T"}};
        QCOMPARE(items, expected);
    }

    // Real listings recorded from Reddit between 2016 and 2026. The items each one gives were
    // reviewed once by hand and are checked in beside it (<name>.items.json); every listing is
    // served as the first page, and a real empty listing answers its cursor.
    void real_listings_give_the_reviewed_items_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("front page hot, 2016") << "praw_front-hot_2016-03-01";
        QTest::newRow("front page new, 2016, Imgur albums and galleries")
            << "praw_front-new_2016-03-01_imgur";
        QTest::newRow("front page hot, 2020, crossposts") << "asyncpraw_front-hot_2020_crossposts";
        QTest::newRow("AskReddit hot, 2020, self posts only") << "asyncpraw_r-askreddit-hot";
        QTest::newRow("r/all new, 2021, failed media and null gallery_data")
            << "asyncpraw_r-all-new_2021-01-17_gallery_data_null";
        QTest::newRow("r/popular hot, 2026, galleries and videos")
            << "praw_r-popular-hot_2026-04-13";
        QTest::newRow("post page, 2020, gallery with an AnimatedImage")
            << "praw_submission_huw6vs_gallery_animated";
        QTest::newRow("post page, 2025, gallery still unprocessed")
            << "praw_submission_1khu9tf_gallery_unprocessed";
        // Also serves as the last page of all the other rows, so this row makes sure that the page
        // itself gives no items.
        QTest::newRow("empty listing") << "praw_empty_listing";
    }
    void real_listings_give_the_reviewed_items() {
        QFETCH(QString, name);
        const QByteArray recorded = fixture("reddit/" + name + ".json");
        const QJsonDocument document = QJsonDocument::fromJson(recorded);
        // Catches a damaged recording at once. Served as it is, it would count as a failed page
        // and show up as missing items instead.
        QVERIFY(!document.isNull());
        // A post's own page answers [post listing, comment listing]; the first is a listing like
        // any other.
        const std::string first_page =
            document.isArray()
                ? QJsonDocument(document.array().first().toObject()).toJson().toStdString()
                : recorded.toStdString();
        // Many a listing has a cursor, which leads to a second request with "after". This page has
        // no posts, so the listing ends there and the items come from the recording alone.
        const std::string last_page = fixture("reddit/praw_empty_listing.json").toStdString();
        test_support::LoopbackServer server;
        // The handler refers to the two page strings instead of copying them. They are declared
        // before the server and therefore outlive it.
        server.on("GET", "/r/pics/new.json",
                  [&](const httplib::Request& req, httplib::Response& res) {
                      res.set_content(req.has_param("after") ? last_page : first_page,
                                      "application/json");
                  });
        // A recording with a cursor causes the pause between pages, which is recorded here instead
        // of being waited for.
        PauseRecorder pauses;
        const auto items = scraper::fetch_images(QStringLiteral("pics"), QStringLiteral("New"),
                                                 1000, {}, server.base_url());
        QCOMPARE(items, items_file("reddit/" + name + ".items.json"));
    }

    void listing_follows_the_cursor_and_drops_repeats() {
        test_support::LoopbackServer server;
        serve_fixture_listing(server);
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items =
            scraper::fetch_images(QStringLiteral("pics"), QStringLiteral("Top All Time"), 100,
                                  progress.listing(), server.base_url());

        QCOMPARE(items, listing_of_both_pages());
        // The number in a "Scanning" message is what was found before that page, so it is 0 and
        // then 8. The -1 comes from the recorder, because the listing callback has no total.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Scanning page 1... (0 images found)", 0, -1, false},
                                 {"Scanning page 2... (8 images found)", 8, -1, false},
                                 {"Found 9 images", 9, -1, true}}));
        // The second page has no cursor: the listing ends there without a pause.
        QCOMPARE(pauses.pauses, QList<double>{1.0});

        const auto requests = server.requests();
        // QCOMPARE needs the same type on both sides, hence the size_t around the 2.
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].path, QStringLiteral("/r/pics/top.json"));
        QCOMPARE(requests[0].query, (Query{{"limit", "100"}, {"raw_json", "1"}, {"t", "all"}}));
        // The second request repeats the fields of the first and adds the cursor at the end.
        // Without "t" the cursor would continue a different listing.
        QCOMPARE(requests[1].query,
                 (Query{{"limit", "100"}, {"raw_json", "1"}, {"t", "all"}, {"after", "t3_page2"}}));
        for (const auto& request : requests)
            QCOMPARE(request.header("User-Agent"), QStringLiteral("Tandrel/1.0"));
    }

    void listing_stops_at_the_maximum_data() {
        QTest::addColumn<int>("max_images");
        QTest::addColumn<int>("pages");
        QTest::newRow("first image") << 1 << 1;
        // 8 is the number of different addresses on page one: nine entries less the repeat. One
        // more forces the second request.
        QTest::newRow("first page exactly") << 8 << 1;
        QTest::newRow("into the second page") << 9 << 2;
    }
    void listing_stops_at_the_maximum() {
        QFETCH(int, max_images);
        QFETCH(int, pages);
        test_support::LoopbackServer server;
        serve_fixture_listing(server);
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = scraper::fetch_images(QStringLiteral("pics"), QStringLiteral("Hot"),
                                                 max_images, progress.listing(), server.base_url());
        // The maximum cuts the list inside a page as well, and what remains is the beginning in
        // the usual order.
        QCOMPARE(items, listing_of_both_pages().first(max_images));
        // For 1 and 8 the first page is enough and its cursor still costs a pause. For 9 the pause
        // lies between the two requests, and the second page has no cursor. So each row records
        // exactly one pause.
        QCOMPARE(server.request_count(), pages);
        // The page that fills the list is still followed by its pause when it has a cursor.
        QCOMPARE(pauses.pauses, QList<double>{1.0});
        // The closing message gives the number after cutting, so for a maximum of 1 it says "Found
        // 1 images" although the page held more.
        QCOMPARE(
            progress.messages.last(),
            (Message{QStringLiteral("Found %1 images").arg(max_images), max_images, -1, true}));
    }

    void each_sort_choice_asks_for_its_listing_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("time"); // empty: no t field
        QTest::newRow("Top All Time") << "Top All Time"
                                      << "/r/pics/top.json"
                                      << "all";
        QTest::newRow("Top This Year") << "Top This Year"
                                       << "/r/pics/top.json"
                                       << "year";
        QTest::newRow("Top This Month") << "Top This Month"
                                        << "/r/pics/top.json"
                                        << "month";
        QTest::newRow("Top This Week") << "Top This Week"
                                       << "/r/pics/top.json"
                                       << "week";
        QTest::newRow("Hot") << "Hot"
                             << "/r/pics/hot.json"
                             << "";
        QTest::newRow("New") << "New"
                             << "/r/pics/new.json"
                             << "";
        // A label that is not in the list falls back to the top listing of all time. The tests
        // that pass an empty label rely on the same fallback when they serve /r/pics/top.json.
        QTest::newRow("unknown label") << "Best"
                                       << "/r/pics/top.json"
                                       << "all";
    }
    void each_sort_choice_asks_for_its_listing() {
        QFETCH(QString, label);
        QFETCH(QString, path);
        QFETCH(QString, time);
        test_support::LoopbackServer server;
        serve_fixture_listing(server);
        PauseRecorder pauses;
        // A maximum of 1 is reached on the first page, so there is one request to look at.
        scraper::fetch_images(QStringLiteral("pics"), label, 1, {}, server.base_url());
        const auto request = server.requests().at(0);
        QCOMPARE(request.path, path);
        // The field "t" belongs to the top listings and must be absent, not empty, for the others.
        // The comparison also fixes the order of the fields.
        Query query{{"limit", "100"}, {"raw_json", "1"}};
        if (!time.isEmpty())
            query.append({"t", time});
        QCOMPARE(request.query, query);
    }

    void failed_pages_end_the_listing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: any text
        QTest::newRow("error status") << 503 << QByteArray("{}") << "HTTP 503";
        // The status is a success and the body is the problem. The error text then comes from
        // parsing, so the test asks merely that there is one.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << "";
    }
    void failed_pages_end_the_listing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        test_support::LoopbackServer server;
        const std::string page1 = fixture("listing_page1.json").toStdString();
        server.on("GET", "/r/pics/top.json",
                  [&](const httplib::Request& req, httplib::Response& res) {
                      // The first page succeeds and the one asked for with a cursor fails, so the
                      // test can show that earlier items survive the failure.
                      if (req.has_param("after")) {
                          res.status = status;
                          res.set_content(body.toStdString(), "text/html");
                      } else {
                          res.set_content(page1, "application/json");
                      }
                  });
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto items = scraper::fetch_images(QStringLiteral("pics"), {}, 100,
                                                 progress.listing(), server.base_url());
        // A failed page is not thrown as an exception; fetch_images returns what it has so far.
        QCOMPARE(items.size(), 8); // what the first page gave remains
        // Two "Scanning" messages, the failure and the closing "Found", in that order.
        QCOMPARE(progress.messages.size(), 4);
        const Message failure = progress.messages[2];
        // "Error fetching page: " is 21 characters long, so a longer text means that some reason
        // follows it.
        QVERIFY2(failure.text.startsWith("Error fetching page: ") && failure.text.size() > 21,
                 qPrintable(failure.text));
        if (!error.isEmpty())
            QCOMPARE(failure.text, "Error fetching page: " + error);
        QCOMPARE(failure.current, 8);
        // The error message already has done set, and the "Found" message after it has it too. A
        // receiver of the listing messages must accept more than one closing message.
        QVERIFY(failure.done);
        QCOMPARE(progress.messages[3], (Message{"Found 8 images", 8, -1, true}));
        QCOMPARE(pauses.pauses, QList<double>{1.0});
    }

    void page_without_posts_ends_the_listing() {
        test_support::LoopbackServer server;
        // The page names a next cursor but has no posts. Following cursors without looking at the
        // posts would ask for the same empty page again and again here.
        server.reply("GET", "/r/pics/top.json", 200,
                     R"({"data": {"children": [], "after": "t3_x"}})");
        PauseRecorder pauses;
        QVERIFY(scraper::fetch_images(QStringLiteral("pics"), {}, 100, {}, server.base_url())
                    .isEmpty());
        QCOMPARE(server.request_count(), 1);
        // The listing ends before the pause, although the page has a cursor.
        QVERIFY(pauses.pauses.isEmpty());
    }

    void run_saves_into_the_subreddit_folder() {
        test_support::TempHome home;
        test_support::LoopbackServer server;
        const QString base = server.base_url();
        // The image addresses point back to the loopback server, so one server answers both the
        // listing and the downloads. A null "after" makes this the last page.
        const QJsonObject listing{
            {"data",
             QJsonObject{
                 {"after", QJsonValue::Null},
                 {"children",
                  QJsonArray{QJsonObject{{"data", QJsonObject{{"title", "First"},
                                                              {"url", base + "/i/one.jpg"}}}},
                             QJsonObject{{"data", QJsonObject{{"title", "Second"},
                                                              {"url", base + "/i/two.png"}}}}}}}}};
        server.reply("GET", "/r/Pics/new.json", 200, QJsonDocument(listing).toJson());
        server.reply("GET", "/i/.*", 200, "bytes", "image/png");

        PauseRecorder pauses;
        ProgressRecorder progress;
        // The input has blanks around it and a sort in its path. The blanks and "top" are dropped,
        // and the label "New" decides, which is why the route above is new.json.
        const scraper::RunResult result =
            scraper::scrape_subreddit(QStringLiteral(" r/Pics/top "), QStringLiteral("New"), 10, {},
                                      progress.callback(), {}, true, base);

        const QString folder = home.filePath("Desktop/Pics");
        QCOMPARE(result.source_name, QStringLiteral("Pics"));
        QCOMPARE(result.output_folder, QDir::toNativeSeparators(folder));
        QCOMPARE(result.downloaded, 2);
        QCOMPARE(result.skipped, 0);
        QCOMPARE(result.failed, 0);
        // The total changes its meaning on the way: during the listing it is the maximum of 10,
        // during the download the 2 items found. "Found 2 images" is not marked done because the
        // downloads follow; just the last message closes the run.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Fetching images from r/Pics...", 0, 10, false},
                                 {"Scanning page 1... (0 images found)", 0, 10, false},
                                 {"Found 2 images", 2, 10, false},
                                 {"Downloading 1/2: one.jpg", 0, 2, false},
                                 {"Downloading 2/2: two.png", 1, 2, false},
                                 {"Done! 2 downloaded, 0 skipped, 0 failed", 2, 2, true}}));
        QCOMPARE(captions::load_captions_from_file(folder),
                 (records::CaptionMap{{"one.jpg", "First"}, {"two.png", "Second"}}));
        // This is the pause between the two downloads. The single page of the listing adds none.
        QCOMPARE(pauses.pauses, QList<double>{0.3});
    }

    void run_with_unparseable_input_does_nothing() {
        test_support::TempHome home;
        ProgressRecorder progress;
        try {
            // The address could not answer, but it is not needed: the input is rejected before any
            // request, message or folder.
            scraper::scrape_subreddit(QStringLiteral(" my pics "), {}, 10, {}, progress.callback(),
                                      {}, true, QStringLiteral("http://127.0.0.1:9"));
            QFAIL("no input error");
        } catch (const common::InputError& e) {
            // The message quotes the input as typed, with its blanks. Of the two blanks after the
            // colon, one belongs to the message and one to the input.
            QCOMPARE(common::error_text(e),
                     QStringLiteral("Could not parse subreddit from:  my pics "));
        }
        QVERIFY(progress.messages.isEmpty());
        QVERIFY(!QFileInfo::exists(home.filePath("Desktop")));
    }

    void a_run_that_finds_nothing_says_so_and_makes_no_folder_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("empty listing") << 200;
        QTest::newRow("first page fails") << 500;
    }
    void a_run_that_finds_nothing_says_so_and_makes_no_folder() {
        QFETCH(int, status);
        test_support::TempHome home;
        test_support::LoopbackServer server;
        // Both rows send the same valid and empty listing, so the status alone makes the
        // difference between an empty page and a failed one.
        server.reply("GET", "/r/pics/top.json", status, R"({"data": {"children": []}})");
        ProgressRecorder progress;
        const auto result = scraper::scrape_subreddit(
            QStringLiteral("pics"), {}, 10, {}, progress.callback(), {}, true, server.base_url());
        QCOMPARE(result.downloaded + result.skipped + result.failed, 0);
        // The listing messages carry the maximum, 10, as their total. With nothing found, their
        // closing flags are passed on as true, according to the rule of url_progress.
        QList<Message> expected{{"Fetching images from r/pics...", 0, 10, false},
                                {"Scanning page 1... (0 images found)", 0, 10, false}};
        if (status != 200)
            expected.append({"Error fetching page: HTTP 500", 0, 10, true});
        expected.append({"Found 0 images", 0, 10, true});
        // Sent by the run itself after the listing, with a total of 0. It replaces the "Done!"
        // summary, since no download takes place.
        expected.append({"No images found in r/pics. Try a different filter.", 0, 0, true});
        QCOMPARE(progress.messages, expected);
        // download_images creates its folder even for an empty list, so the absence of the folder
        // shows that the run ended before calling it.
        QVERIFY(!QFileInfo::exists(home.filePath("Desktop")));
    }

    void cancel_during_the_listing_downloads_nothing() {
        test_support::TempHome home;
        test_support::LoopbackServer server;
        serve_fixture_listing(server);
        PauseRecorder pauses;
        ProgressRecorder progress;
        QTemporaryDir chosen;
        // The cancel function says yes from the start, yet the page is still fetched and its items
        // are counted. With a maximum of 3 the first page is enough.
        const auto result = scraper::scrape_subreddit(
            QStringLiteral("pics"), {}, 3, chosen.path(), progress.callback(), [] { return true; },
            true, server.base_url());
        // The result names the folder that would have been used, so a caller must not take the
        // name as proof that the folder exists.
        QCOMPARE(result.output_folder, QDir::toNativeSeparators(chosen.filePath("pics")));
        QCOMPARE(result.downloaded + result.skipped + result.failed, 0);
        // No "Cancelled" and no "Done!" follow. Those come from download_images, which is not
        // reached here.
        QCOMPARE(progress.messages.last().text, QStringLiteral("Found 3 images"));
        QCOMPARE(server.request_count(), 1);
        // Differs from a cancel inside download_images, where the folder has already been made by
        // the time the first question is asked.
        QVERIFY(!QFileInfo::exists(chosen.filePath("pics")));
    }
};

// Creates a QCoreApplication and runs the slots without a GUI. The .moc file has to follow the
// class, because the generated code needs its full definition.
QTEST_GUILESS_MAIN(ScraperTest)
#include "scraper_test.moc"

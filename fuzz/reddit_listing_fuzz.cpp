// A Reddit listing reply: read as the listing step reads it, and a gallery whose title comes from
// the input, whose items must carry that title as it is.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz_reply.h"
#include "scraper/scraper.h"

namespace {

// Tests the listing reader from two sides with the same input. First the bytes stand for a whole
// reply, status and body, and the page read from it must agree with a second walk over the same
// JSON, post by post through _extract_images. Then the bytes become the title inside a well-formed
// gallery listing, where the exact items are known beforehand. Both ways pass through
// fuzz::received with these options, so the JSON reaches _read_listing_page as a received reply;
// the two checks share nothing else.
const http::Options LISTING_OPTIONS{.read_json = true, .follow_redirects = true};

// "{title} ({k})" with k from 1 to `count`, or the title alone.
bool is_item_title(const QString& item_title, const QString& title, qsizetype count) {
    // The bare title passes whatever `count` is, so a post without gallery entries (count 0) can
    // only match here.
    if (item_title == title)
        return true;
    // For the title "Cat" and the item "Cat (2)" the head is "Cat (", 5 characters, and 7 - 5 - 1
    // = 1 character is left between the brackets: "2".
    const QString head = title + QStringLiteral(" (");
    if (!item_title.startsWith(head) || !item_title.endsWith(u')'))
        return false;
    // "Cat ()" and "Cat (x)" end here: neither an empty text nor a word converts, so `ok` is
    // false.
    bool ok = false;
    const qsizetype k =
        item_title.mid(head.size(), item_title.size() - head.size() - 1).toLongLong(&ok);
    return ok && k >= 1 && k <= count;
}

void check_listing(const QByteArray& input) {
    const http::Response response = fuzz::received(fuzz::split_status(input), LISTING_OPTIONS);
    if (!response.ok())
        return;
    const QJsonObject reply = response.json.object();
    const scraper::ListingPage page = scraper::_read_listing_page(reply);

    // A missing or mistyped "data" turns into an empty object, so `children` is then undefined and
    // the expected count is 0.
    const QJsonValue children =
        reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("children"));
    fuzz::require(page.posts == (children.isArray() ? children.toArray().size() : 0),
                  "every post of the listing is counted");

    // Built in the order of the children, since the comparison at the end is of whole lists: a
    // swapped, lost or doubled item fails it.
    QList<scraper::ScrapeItem> expected;
    for (const QJsonValue& child : children.toArray()) {
        // A child that is no object becomes an empty post and still goes through _extract_images,
        // as it still counts as a post.
        const QJsonObject post = child.toObject().value(QStringLiteral("data")).toObject();
        const QList<scraper::ScrapeItem> items = scraper::_extract_images(post);
        const QJsonValue title = post.value(QStringLiteral("title"));
        const QString text = title.isString() ? title.toString().trimmed() : QString();
        // The upper bound for the number in an item's title. It counts the gallery's entries, not
        // the items, so a gallery that yields fewer pictures than it lists still passes.
        const qsizetype entries = post.value(QStringLiteral("gallery_data"))
                                      .toObject()
                                      .value(QStringLiteral("items"))
                                      .toArray()
                                      .size();
        for (const scraper::ScrapeItem& item : items) {
            fuzz::require(!item.url.isEmpty(), "an item has an address", item.title);
            fuzz::require(is_item_title(item.title, text, entries),
                          "an item carries its post's title", item.title + u'\n' + text);
        }
        expected += items;
    }
    fuzz::require(page.items == expected, "the page holds its posts' items in order");
}

// The input as the title of a two-picture gallery.
void check_gallery_title(const QByteArray& input) {
    // Invalid UTF-8 becomes U+FFFD here, before the title goes into the JSON, so the title
    // compared later is the one that was really written.
    const QString title = QString::fromUtf8(input);
    const auto picture = [](const char* address) {
        return QJsonObject{{QStringLiteral("status"), QStringLiteral("valid")},
                           {QStringLiteral("e"), QStringLiteral("Image")},
                           {QStringLiteral("s"),
                            QJsonObject{{QStringLiteral("u"), QString::fromLatin1(address)}}}};
    };
    // The "media_id" values must match the keys of "media_metadata", and their order gives the
    // numbers: a is (1), b is (2).
    const QJsonObject post{
        {QStringLiteral("title"), title},
        {QStringLiteral("is_gallery"), true},
        {QStringLiteral("url"), QStringLiteral("https://www.reddit.com/gallery/abc")},
        {QStringLiteral("media_metadata"),
         QJsonObject{{QStringLiteral("a"), picture("https://i.redd.it/a.jpg")},
                     {QStringLiteral("b"), picture("https://i.redd.it/b.png")}}},
        {QStringLiteral("gallery_data"),
         QJsonObject{
             {QStringLiteral("items"),
              QJsonArray{QJsonObject{{QStringLiteral("media_id"), QStringLiteral("a")}},
                         QJsonObject{{QStringLiteral("media_id"), QStringLiteral("b")}}}}}}};
    const QJsonObject listing{
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("children"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("t3")},
                                             {QStringLiteral("data"), post}}}}}}};
    // Written to bytes and read back rather than handed over as an object, so the title's JSON
    // escaping is tested too.
    const http::Response response = fuzz::received(
        {200, QJsonDocument(listing).toJson(QJsonDocument::Compact)}, LISTING_OPTIONS);
    fuzz::require(response.ok(), "a written listing reads as JSON", response.error);
    const scraper::ListingPage page = scraper::_read_listing_page(response.json.object());
    // Only the title's own ends are trimmed, before the suffix is added: "  Cat " gives "Cat (1)",
    // and a blank title gives " (1)" with its leading space.
    const QString trimmed = title.trimmed();
    const QList<scraper::ScrapeItem> expected{
        {QStringLiteral("https://i.redd.it/a.jpg"), trimmed + QStringLiteral(" (1)")},
        {QStringLiteral("https://i.redd.it/b.png"), trimmed + QStringLiteral(" (2)")}};
    // The detail text is built even when the check holds, so it must not call first() on an empty
    // list.
    fuzz::require(page.items == expected, "a gallery's title is kept as written",
                  page.items.isEmpty() ? QString() : page.items.first().title);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    check_listing(input);
    check_gallery_title(input);
    return 0;
}

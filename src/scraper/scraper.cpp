/*
 * Turns what the user typed as a subreddit into a folder of saved images. scrape_subreddit reduces
 * the input to a name, has fetch_images walk the listing page by page, then hands the found items
 * to the shared download loop through download_images. Each page goes through _read_listing_page,
 * which passes its posts one by one to _extract_images; these parsing steps do no network or disk
 * work. The listing is complete before the first download starts, so its limit and its removal of
 * repeated addresses settle what is downloaded.
 */
#include "scraper/scraper.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include "common/errors.h"
#include "common/seams.h"
#include "http/http.h"

namespace scraper {
namespace {

// Listing members are read by type: a member of another JSON type (a deleted post's null
// `title`, a null `media_metadata` or `gallery_data`) counts as absent and takes its default.
QString text_member(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// A missing member, or a text "true", reads as false.
bool bool_member(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

QJsonObject object_member(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray array_member(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

// ASCII only, on purpose narrower than QChar::isLetterOrNumber, which would also let accented
// letters and other scripts into a name.
bool is_name_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Empty when `from` is at the end of the text or on a character no name can hold; callers take
// that as "no name here".
QString name_run(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && is_name_char(text[end]))
        ++end;
    return text.mid(from, end - from);
}

// The reference points into FILTER_OPTIONS, which lives as long as the program, so callers may
// keep it.
const FilterOption& filter_for(const QString& label) {
    for (const FilterOption& option : FILTER_OPTIONS)
        if (option.label == label)
            return option;
    return FILTER_OPTIONS.first();
}

// `gallery_data` gives the order of the pictures and `media_metadata` their details, joined by
// `media_id`. With three entries of which the second is not valid, the titles end in "(1)" and
// "(3)".
QList<ScrapeItem> gallery_items(const QJsonObject& post_data, const QString& title) {
    const QJsonObject metadata = object_member(post_data, QStringLiteral("media_metadata"));
    const QJsonArray entries = array_member(
        object_member(post_data, QStringLiteral("gallery_data")), QStringLiteral("items"));
    // Decided by the listed entries, not by those that survive: a gallery of two with one dropped
    // still yields "title (1)" or "title (2)".
    const bool numbered = entries.size() > 1;
    QList<ScrapeItem> items;
    // k counts every entry, skipped ones included, so the numbers of a gallery can have gaps.
    for (qsizetype k = 1; k <= entries.size(); ++k) {
        // An entry that is not an object becomes an empty one here, so its id is empty and it is
        // skipped.
        const QString media_id = text_member(entries[k - 1].toObject(), QStringLiteral("media_id"));
        if (media_id.isEmpty() || !metadata.contains(media_id))
            continue;
        const QJsonObject media = object_member(metadata, media_id);
        if (text_member(media, QStringLiteral("status")) != QLatin1String("valid") ||
            text_member(media, QStringLiteral("e")) != QLatin1String("Image"))
            continue;
        const QJsonObject source = object_member(media, QStringLiteral("s"));
        // The "gif" address is used only when "u" is absent or empty; an entry with neither is
        // dropped.
        QString url = text_member(source, QStringLiteral("u"));
        if (url.isEmpty())
            url = text_member(source, QStringLiteral("gif"));
        if (url.isEmpty())
            continue;
        // An address still holding HTML escapes would send its query parameters under wrong names
        // ("amp;s" for "s"). One with plain "&" passes unchanged.
        url.replace(QLatin1String("&amp;"), QLatin1String("&"));
        // Appended, not filled into a format: a chained arg() would read "%1" in the title as a
        // place for the number.
        items.append({url, numbered ? title + QStringLiteral(" (%1)").arg(k) : title});
    }
    return items;
}

} // namespace

std::optional<QString> _extract_subreddit(const QString& raw_input) {
    QString text = raw_input.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);

    // The first "/r/" that a name follows, with or without the host in front of it.
    for (qsizetype at = text.indexOf(QLatin1String("/r/")); at >= 0;
         at = text.indexOf(QLatin1String("/r/"), at + 1)) {
        const QString name = name_run(text, at + 3);
        if (!name.isEmpty())
            return name;
    }
    if (text.startsWith(QLatin1String("r/"))) {
        const QString name = name_run(text, 2);
        if (!name.isEmpty())
            return name;
    }
    // Equal sizes mean that every character belongs to a name, so "my pics" or an address without
    // "/r/" is refused rather than cut to its first word.
    if (!text.isEmpty() && name_run(text, 0).size() == text.size())
        return text;
    return std::nullopt;
}

bool _is_image_url(const QString& url) {
    const QString path = url_path(url).toLower();
    for (const QString& suffix : IMAGE_EXTENSIONS)
        if (path.endsWith(suffix))
            return true;
    return false;
}

// The order of the tests matters: text and video posts leave first, whatever their address, and a
// direct image link wins over the gallery data. A post that fits no case gives no items, which is
// normal in a listing.
QList<ScrapeItem> _extract_images(const QJsonObject& post_data) {
    const QString title = text_member(post_data, QStringLiteral("title")).trimmed();
    if (bool_member(post_data, QStringLiteral("is_self")) ||
        bool_member(post_data, QStringLiteral("is_video")))
        return {};

    const QString url = text_member(post_data, QStringLiteral("url"));
    if (_is_image_url(url))
        return {{url, title}};

    if (bool_member(post_data, QStringLiteral("is_gallery")) &&
        post_data.value(QStringLiteral("media_metadata")).isObject())
        return gallery_items(post_data, title);

    // An Imgur page without a suffix is served as an image by the image host under the same path
    // with ".jpg". A link without any path names no image, and neither do albums ("/a/"),
    // galleries ("/gallery/") and tag pages ("/t/"): the image host has no picture at their path.
    if (url.contains(QLatin1String("imgur.com")) && !url.endsWith(QLatin1String("/a/"))) {
        const QString path = url_path(url);
        for (const char* collection : {"/a/", "/gallery/", "/t/"})
            if (path.startsWith(QLatin1String(collection)))
                return {};
        const QString last = path.mid(path.lastIndexOf(u'/') + 1);
        if (!path.isEmpty() && !last.contains(u'.'))
            return {{IMGUR_IMAGE_HOST + path + QStringLiteral(".jpg"), title}};
    }
    return {};
}

ListingPage _read_listing_page(const QJsonObject& reply) {
    const QJsonObject listing = object_member(reply, QStringLiteral("data"));
    const QJsonArray children = array_member(listing, QStringLiteral("children"));
    ListingPage page;
    // Counts posts, not items: a page full of text posts has no items, yet the listing must go on
    // past it.
    page.posts = children.size();
    for (const QJsonValue& child : children)
        page.items += _extract_images(object_member(child.toObject(), QStringLiteral("data")));
    page.after = text_member(listing, QStringLiteral("after"));
    return page;
}

// With `max_images` of zero or less no request is sent, and only the closing message is reported.
QList<ScrapeItem> fetch_images(const QString& subreddit, const QString& filter_name, int max_images,
                               const ListingProgress& progress_callback, const QString& base_url) {
    const FilterOption& filter = filter_for(filter_name);
    const auto report = [&](const QString& message, int found, bool done) {
        if (progress_callback)
            progress_callback(message, found, done);
    };

    QList<ScrapeItem> items;
    // Addresses taken so far, across all pages; a repeated one keeps the title of its first post.
    QSet<QString> listed;
    QString after;
    for (int page = 1; items.size() < max_images; ++page) {
        http::Request request;
        request.url = QStringLiteral("%1/r/%2/%3.json").arg(base_url, subreddit, filter.sort);
        request.query = {{QStringLiteral("limit"), QString::number(REDDIT_LIMIT)},
                         {QStringLiteral("raw_json"), QStringLiteral("1")}};
        if (!filter.time.isEmpty())
            request.query.append({QStringLiteral("t"), filter.time});
        if (!after.isEmpty())
            request.query.append({QStringLiteral("after"), after});
        request.headers = {{QStringLiteral("User-Agent"), USER_AGENT}};
        request.timeout_seconds = LISTING_TIMEOUT_SECONDS;

        const int found = static_cast<int>(items.size());
        report(QStringLiteral("Scanning page %1... (%2 images found)").arg(page).arg(found), found,
               false);
        // The listing carries no token: Reddit's redirects (to another host name, say) are
        // followed.
        const http::Response response =
            http::send(request, {.read_json = true, .follow_redirects = true});
        // Items of earlier pages are kept and returned. The closing "Found" message still follows
        // this one.
        if (!response.ok()) {
            report(QStringLiteral("Error fetching page: %1").arg(response.error), found, true);
            break;
        }

        const ListingPage listing = _read_listing_page(response.json.object());
        if (listing.posts == 0)
            break;
        for (const ScrapeItem& item : listing.items) {
            // The limit is tested per item because one page can overshoot it: with 90 found of
            // 100, only the next 10 new addresses are taken.
            if (items.size() >= max_images)
                break;
            if (listed.contains(item.url))
                continue;
            listed.insert(item.url);
            items.append(item);
        }

        // The continuation goes into the next request's query; without one, that request would
        // fetch the first page again.
        after = listing.after;
        if (after.isEmpty())
            break;
        // Also after the page that filled the list: the listing never asks twice within a second.
        common::sleep_seconds(LISTING_PAUSE_SECONDS);
    }

    report(QStringLiteral("Found %1 images").arg(items.size()), static_cast<int>(items.size()),
           true);
    return items;
}

DownloadResult download_images(const QList<ScrapeItem>& image_data, const QString& output_dir,
                               const ProgressCallback& progress_callback,
                               const CancelCheck& cancel_flag, bool save_captions) {
    // The "%1" is filled in by the loop with the item's position in the list, so the seventh item
    // falls back to "image_7.jpg".
    return run_image_download(image_data, output_dir, progress_callback, cancel_flag, save_captions,
                              {QStringLiteral("image_%1.jpg"), USER_AGENT});
}

RunResult scrape_subreddit(const QString& raw_input, const QString& filter_name, int max_images,
                           const QString& output_dir, const ProgressCallback& progress_callback,
                           const CancelCheck& cancel_flag, bool save_captions,
                           const QString& base_url) {
    const std::optional<QString> subreddit = _extract_subreddit(raw_input);
    if (!subreddit)
        throw common::InputError(
            QStringLiteral("Could not parse subreddit from: %1").arg(raw_input));

    RunResult result;
    result.source_name = *subreddit;
    // Set before listing, so the early returns below carry the path too, although no folder has
    // been created by then.
    result.output_folder = output_folder(output_dir, *subreddit);
    if (progress_callback)
        progress_callback(QStringLiteral("Fetching images from r/%1...").arg(*subreddit), 0,
                          max_images, false);

    const QList<ScrapeItem> items = fetch_images(
        *subreddit, filter_name, max_images, url_progress(progress_callback, max_images), base_url);
    // fetch_images takes no cancel check, so a stop asked for during the listing takes effect
    // here, with all counts at zero.
    if (cancel_flag && cancel_flag())
        return result;
    if (items.isEmpty()) {
        // The total is 0 here, so a callback that works out a fraction must not divide by it.
        if (progress_callback)
            progress_callback(
                QStringLiteral("No images found in r/%1. Try a different filter.").arg(*subreddit),
                0, 0, true);
        return result;
    }

    const DownloadResult counts =
        download_images(items, result.output_folder, progress_callback, cancel_flag, save_captions);
    result.downloaded = counts.downloaded;
    result.skipped = counts.skipped;
    result.failed = counts.failed;
    return result;
}

} // namespace scraper

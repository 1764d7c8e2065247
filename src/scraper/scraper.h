#pragma once

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "scraper/scrape.h"

// The Reddit image scraper: reads a subreddit's public JSON listing (no login), turns each post
// into zero or more items and saves them with the shared download loop. Holds no mutable state;
// every function may run on any thread.
namespace scraper {

inline const QString USER_AGENT = QStringLiteral("Tandrel/1.0");
inline const QString REDDIT_BASE_URL = QStringLiteral("https://www.reddit.com");
inline const QString IMGUR_IMAGE_HOST = QStringLiteral("https://i.imgur.com");
// Suffixes of a direct image link. ".gif" is deliberately not among them.
inline const QStringList IMAGE_EXTENSIONS{QStringLiteral(".png"), QStringLiteral(".jpeg"),
                                          QStringLiteral(".webp"), QStringLiteral(".jpg")};
// Posts asked for per listing request.
inline constexpr int REDDIT_LIMIT = 100;
inline constexpr double LISTING_PAUSE_SECONDS = 1.0;
inline constexpr int LISTING_TIMEOUT_SECONDS = 15;

struct FilterOption {
    QString label;
    QString sort; // the listing path's last part
    QString time; // the `t` query value; empty for none
};

// The sort choices in the order the panel lists them; the first is the default and stands in for
// any label that is not listed.
inline const QList<FilterOption> FILTER_OPTIONS{
    {QStringLiteral("Top All Time"), QStringLiteral("top"), QStringLiteral("all")},
    {QStringLiteral("Top This Year"), QStringLiteral("top"), QStringLiteral("year")},
    {QStringLiteral("Top This Month"), QStringLiteral("top"), QStringLiteral("month")},
    {QStringLiteral("Top This Week"), QStringLiteral("top"), QStringLiteral("week")},
    {QStringLiteral("Hot"), QStringLiteral("hot"), QString()},
    {QStringLiteral("New"), QStringLiteral("new"), QString()},
};

// The subreddit name in the user's input ("pics", "r/pics", "/r/pics/", a full address with or
// without scheme and with anything after the name), letter case kept; no value when there is none.
std::optional<QString> _extract_subreddit(const QString& raw_input);

// Whether the address's path (no query or fragment), lower-cased, ends with an image suffix.
bool _is_image_url(const QString& url);

// The items of one listing post (the post's `data` object), in order: a direct image link, the
// valid images of a gallery titled "{title} ({k})", or an Imgur page turned into its image.
// Members of an unexpected JSON type count as absent.
QList<ScrapeItem> _extract_images(const QJsonObject& post_data);

// What one page of a listing holds: the items of its posts in order (repeats kept), how many
// posts it lists, and the continuation ("after"; empty for none).
struct ListingPage {
    QList<ScrapeItem> items;
    qsizetype posts = 0;
    QString after;
};

// The listing page in a reply ({"data": {"children": [{"data": post}, ...], "after": ...}}).
// Members of an unexpected JSON type count as absent.
ListingPage _read_listing_page(const QJsonObject& reply);

// The listing step: pages of the subreddit's listing until `max_images` distinct addresses are
// found, a page fails, is empty or has no continuation. Request failures are reported, never
// thrown. `base_url` is the Reddit web host.
QList<ScrapeItem> fetch_images(const QString& subreddit,
                               const QString& filter_name = QStringLiteral("Top All Time"),
                               int max_images = 100, const ListingProgress& progress_callback = {},
                               const QString& base_url = REDDIT_BASE_URL);

// The shared download loop with fallback names "image_{n}.jpg" and this module's User-Agent.
DownloadResult download_images(const QList<ScrapeItem>& image_data, const QString& output_dir,
                               const ProgressCallback& progress_callback = {},
                               const CancelCheck& cancel_flag = {}, bool save_captions = true);

// The whole run: parse, list, download into <output_dir or Desktop>/<subreddit>. Throws
// common::InputError("Could not parse subreddit from: {raw_input}") for input without a name;
// storage failures (folder, file, captions.txt) propagate.
RunResult scrape_subreddit(const QString& raw_input,
                           const QString& filter_name = QStringLiteral("Top All Time"),
                           int max_images = 100, const QString& output_dir = {},
                           const ProgressCallback& progress_callback = {},
                           const CancelCheck& cancel_flag = {}, bool save_captions = true,
                           const QString& base_url = REDDIT_BASE_URL);

} // namespace scraper

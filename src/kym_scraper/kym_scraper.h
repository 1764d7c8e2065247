#pragma once

#include <chrono>
#include <expected>

#include <QByteArray>
#include <QList>
#include <QString>

#include "scraper/scrape.h"

// The Know Your Meme scraper: reads the site's meme listing pages page by page, picks the meme
// pictures out of them and saves them with the shared download loop into "KnowYourMeme". Holds no
// mutable state; every function may run on any thread.
namespace kym_scraper {

using scraper::CancelCheck;
using scraper::DownloadResult;
using scraper::ListingProgress;
using scraper::ProgressCallback;
using scraper::ScrapeItem;

inline const QString USER_AGENT =
    QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                   "Gecko) Chrome/131.0.0.0 Safari/537.36");
inline const QString BASE_URL = QStringLiteral("https://knowyourmeme.com");
inline const QString CDN_HOST = QStringLiteral("i.kym-cdn.com");
inline const QString FOLDER_NAME = QStringLiteral("KnowYourMeme");
inline constexpr double PAGE_PAUSE_SECONDS = 1.5;
inline constexpr int PAGE_TIMEOUT_SECONDS = 15;
// Bounds of a listing page: its size, how deep its elements may nest, how long its parse may take.
inline constexpr qint64 MAX_PAGE_BYTES = 4 * 1024 * 1024;
inline constexpr int MAX_PAGE_DEPTH = 1000;
inline constexpr std::chrono::milliseconds PARSE_TIME_LIMIT{5000};
// Bounds of what is read from a page: no real meme title or picture address comes near them.
inline constexpr qsizetype MAX_TITLE_CHARACTERS = 1000;
inline constexpr size_t MAX_ADDRESS_BYTES = 4096;
// The scan gives up after this many pages in a row that added no new meme, so a site that keeps
// serving memes already listed cannot keep it going for ever.
inline constexpr int MAX_PAGES_WITHOUT_NEW = 50;

struct FilterOption {
    QString label;
    QString sort; // the listing path's last part
};

// The sort choices in the order the panel lists them; the first is the default and stands in for
// any label that is not listed.
inline const QList<FilterOption> FILTER_OPTIONS{
    {QStringLiteral("Popular"), QStringLiteral("popular")},
    {QStringLiteral("Top"), QStringLiteral("top")},
    {QStringLiteral("Recent"), QStringLiteral("recent")},
};

struct RunResult {
    QString output_folder;
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
};

// A meme picture (on the image host, under "/entries/icons/") rather than a site icon or logo.
bool _is_meme_image(const QString& url);

// The full-size address of a thumbnail: "/newsfeed/" and "/medium/" become "/original/".
QString _to_original(const QString& url);

// The meme link found on a listing page.
struct PageMeme {
    QString image_url; // the img's src when it is a meme picture, else its data-src
    QString title; // the h3's text pieces trimmed and joined, else the h2 after the link, else alt
};

// Every link whose href begins with "/memes/", in document order, whose first img holds a meme
// picture in src or data-src; links without one are left out. A page that is larger than
// MAX_PAGE_BYTES, nests its elements deeper than MAX_PAGE_DEPTH, or takes longer than
// `time_limit` (or too much memory) to parse is refused with the reason. Titles are cut at
// MAX_TITLE_CHARACTERS, and an address longer than MAX_ADDRESS_BYTES is no meme picture.
std::expected<QList<PageMeme>, QString>
_parse_listing_page(const QByteArray& html,
                    std::chrono::milliseconds time_limit = PARSE_TIME_LIMIT);

// The address of listing page `page` (1 for the first) of the sort path `sort`.
QString _page_url(const QString& base_url, const QString& sort, int page);

// The listing step: listing pages until `max_images` distinct meme pictures are found, a page
// fails, a page holds no meme picture, or MAX_PAGES_WITHOUT_NEW pages in a row added nothing.
// Request failures are reported, never thrown. `base_url` is the site's web host.
QList<ScrapeItem> fetch_images(const QString& filter_name = QStringLiteral("Popular"),
                               int max_images = 100, const ListingProgress& progress_callback = {},
                               const QString& base_url = BASE_URL);

// The shared download loop with fallback names "meme_{n}.jpg" and this module's User-Agent.
DownloadResult download_images(const QList<ScrapeItem>& image_data, const QString& output_dir,
                               const ProgressCallback& progress_callback = {},
                               const CancelCheck& cancel_flag = {}, bool save_captions = true);

// The whole run into <output_dir or Desktop>/KnowYourMeme. Storage failures (folder, file,
// captions.txt) propagate.
RunResult scrape_kym(const QString& filter_name = QStringLiteral("Popular"), int max_images = 100,
                     const QString& output_dir = {}, const ProgressCallback& progress_callback = {},
                     const CancelCheck& cancel_flag = {}, bool save_captions = true,
                     const QString& base_url = BASE_URL);

} // namespace kym_scraper

#include "kym_scraper/kym_scraper.h"

#include <memory>
#include <vector>

#include <QSet>

#include <gumbo.h>

#include "common/seams.h"
#include "http/http.h"

namespace kym_scraper {
namespace {

using GumboOutputPtr = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

GumboOutputPtr parse_html(const QByteArray& html) {
    return GumboOutputPtr(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(),
                                 static_cast<size_t>(html.size())),
        [](GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); });
}

bool is_element(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Calls `visit` for `root` and every node below it in document order, until it answers false.
// The walk keeps its own stack: a deeply nested page cannot exhaust the thread's stack.
template <typename Visit> void walk(const GumboNode* root, Visit visit) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!visit(node))
            return;
        if (!is_element(node))
            continue;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
}

// The first element below `root` (not `root` itself) with this tag, in document order.
const GumboNode* first_descendant(const GumboNode* root, GumboTag tag) {
    const GumboNode* found = nullptr;
    walk(root, [&](const GumboNode* node) {
        if (node != root && is_element(node) && node->v.element.tag == tag) {
            found = node;
            return false;
        }
        return true;
    });
    return found;
}

// The element that follows `node` under the same parent, text and comments skipped; null when
// there is none.
const GumboNode* next_element_sibling(const GumboNode* node) {
    const GumboNode* parent = node->parent;
    if (!parent || !is_element(parent))
        return nullptr;
    const GumboVector& siblings = parent->v.element.children;
    for (size_t i = node->index_within_parent + 1; i < siblings.length; ++i) {
        const auto* sibling = static_cast<const GumboNode*>(siblings.data[i]);
        if (is_element(sibling))
            return sibling;
    }
    return nullptr;
}

QString attribute(const GumboNode* element, const char* name) {
    const GumboAttribute* attr = gumbo_get_attribute(&element->v.element.attributes, name);
    return attr ? QString::fromUtf8(attr->value) : QString();
}

// The text pieces below `element`, each trimmed, empty ones dropped, joined with nothing between.
QString joined_text(const GumboNode* element) {
    QString text;
    walk(element, [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA)
            text += QString::fromUtf8(node->v.text.text).trimmed();
        return true;
    });
    return text;
}

const FilterOption& filter_for(const QString& label) {
    for (const FilterOption& option : FILTER_OPTIONS)
        if (option.label == label)
            return option;
    return FILTER_OPTIONS.first();
}

} // namespace

bool _is_meme_image(const QString& url) {
    return url.contains(CDN_HOST) && url.contains(QLatin1String("/entries/icons/"));
}

QString _to_original(const QString& url) {
    QString original = url;
    original.replace(QLatin1String("/newsfeed/"), QLatin1String("/original/"));
    original.replace(QLatin1String("/medium/"), QLatin1String("/original/"));
    return original;
}

QList<PageMeme> _parse_listing_page(const QByteArray& html) {
    const GumboOutputPtr output = parse_html(html);
    QList<PageMeme> memes;
    walk(output->root, [&](const GumboNode* node) {
        if (!is_element(node) || node->v.element.tag != GUMBO_TAG_A ||
            !attribute(node, "href").startsWith(QLatin1String("/memes/")))
            return true;
        const GumboNode* img = first_descendant(node, GUMBO_TAG_IMG);
        if (!img)
            return true;
        // The site lazy-loads its thumbnails: src holds a blank placeholder (or, in a saved page,
        // a local copy) and the picture sits in data-src. Whichever of the two is a meme picture
        // wins, src first.
        QString image_url = attribute(img, "src");
        if (!_is_meme_image(image_url))
            image_url = attribute(img, "data-src");
        if (!_is_meme_image(image_url))
            return true;
        QString title;
        if (const GumboNode* h3 = first_descendant(node, GUMBO_TAG_H3))
            title = joined_text(h3);
        // The listing grid puts the title in an h2 right after the picture's link.
        if (title.isEmpty()) {
            const GumboNode* next = next_element_sibling(node);
            if (next && next->v.element.tag == GUMBO_TAG_H2)
                title = joined_text(next);
        }
        if (title.isEmpty())
            title = attribute(img, "alt").trimmed();
        memes.append({image_url, title});
        return true;
    });
    return memes;
}

QString _page_url(const QString& base_url, const QString& sort, int page) {
    if (page <= 1)
        return QStringLiteral("%1/memes/%2").arg(base_url, sort);
    return QStringLiteral("%1/memes/%2/page/%3").arg(base_url, sort, QString::number(page));
}

QList<ScrapeItem> fetch_images(const QString& filter_name, int max_images,
                               const ListingProgress& progress_callback, const QString& base_url) {
    const FilterOption& filter = filter_for(filter_name);
    const auto report = [&](const QString& message, int found, bool done) {
        if (progress_callback)
            progress_callback(message, found, done);
    };

    QList<ScrapeItem> items;
    QSet<QString> listed;
    int pages_without_new = 0;
    for (int page = 1; items.size() < max_images; ++page) {
        http::Request request;
        request.url = _page_url(base_url, filter.sort, page);
        request.headers = {{QStringLiteral("User-Agent"), USER_AGENT}};
        request.timeout_seconds = PAGE_TIMEOUT_SECONDS;

        const int found = static_cast<int>(items.size());
        report(QStringLiteral("Scanning page %1... (%2 images found)").arg(page).arg(found), found,
               false);
        const http::Response response = http::send(request, {.follow_redirects = true});
        if (!response.ok()) {
            report(QStringLiteral("Error fetching page: %1").arg(response.error), found, true);
            break;
        }

        bool had_meme = false;
        int added = 0;
        for (const PageMeme& meme : _parse_listing_page(response.body)) {
            // The page counts as holding memes even when every one of them is listed already.
            had_meme = true;
            const QString url = _to_original(meme.image_url);
            if (listed.contains(url))
                continue;
            listed.insert(url);
            items.append({url, meme.title});
            ++added;
            if (items.size() >= max_images)
                break;
        }
        if (!had_meme)
            break;
        pages_without_new = added > 0 ? 0 : pages_without_new + 1;
        if (pages_without_new >= MAX_PAGES_WITHOUT_NEW)
            break;
        // Also after the page that filled the list.
        common::sleep_seconds(PAGE_PAUSE_SECONDS);
    }

    report(QStringLiteral("Found %1 images").arg(items.size()), static_cast<int>(items.size()),
           true);
    return items;
}

DownloadResult download_images(const QList<ScrapeItem>& image_data, const QString& output_dir,
                               const ProgressCallback& progress_callback,
                               const CancelCheck& cancel_flag, bool save_captions) {
    return scraper::run_image_download(image_data, output_dir, progress_callback, cancel_flag,
                                       save_captions, {QStringLiteral("meme_%1.jpg"), USER_AGENT});
}

RunResult scrape_kym(const QString& filter_name, int max_images, const QString& output_dir,
                     const ProgressCallback& progress_callback, const CancelCheck& cancel_flag,
                     bool save_captions, const QString& base_url) {
    RunResult result;
    result.output_folder = scraper::output_folder(output_dir, FOLDER_NAME);
    if (progress_callback)
        progress_callback(QStringLiteral("Fetching memes from Know Your Meme..."), 0, max_images,
                          false);

    const QList<ScrapeItem> items = fetch_images(
        filter_name, max_images, scraper::url_progress(progress_callback, max_images), base_url);
    if (cancel_flag && cancel_flag())
        return result;
    if (items.isEmpty()) {
        if (progress_callback)
            progress_callback(QStringLiteral("No memes found. Try a different filter."), 0, 0,
                              true);
        return result;
    }

    const DownloadResult counts =
        download_images(items, result.output_folder, progress_callback, cancel_flag, save_captions);
    result.downloaded = counts.downloaded;
    result.skipped = counts.skipped;
    result.failed = counts.failed;
    return result;
}

} // namespace kym_scraper

#include "kym_scraper/kym_scraper.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QHash>
#include <QSet>

#include <gumbo.h>

#include "common/seams.h"
#include "common/text.h"
#include "http/http.h"

namespace kym_scraper {
namespace {

using Clock = std::chrono::steady_clock;

// The most memory the parser may hold for one page; a real page needs a few megabytes.
constexpr size_t PARSE_MEMORY_LIMIT = 256 * 1024 * 1024;
// How many allocations pass between two looks at the clock.
constexpr unsigned CLOCK_EVERY = 16;

// The parser's memory, owned here: every block it asks for is linked into one list, so the tree is
// released by walking that list and never by gumbo_destroy_output, which recurses once per level
// of nesting and overflows the thread's stack on a deeply nested page. The arena also bounds the
// parse, whose cost grows with the square of the nesting for some tags (80,000 unclosed <div>
// take half a minute): past PARSE_MEMORY_LIMIT or the time budget the parse is abandoned.
class ParseArena {
public:
    enum class Stop { None, Time, Memory };

    explicit ParseArena(Clock::time_point deadline) : m_deadline(deadline) {}
    ~ParseArena() {
        for (Block* block = m_head.next; block != &m_head;) {
            Block* next = block->next;
            std::free(block);
            block = next;
        }
    }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // The parse tree, owned by the arena; null when the parse was abandoned (see stop()).
    const GumboOutput* parse(const QByteArray& html) {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::deallocate;
        options.userdata = this;
        // Every parse error would keep a copy of the open elements: 3 GB for 20,000 <div>.
        options.max_errors = 0;
        // Gumbo is C and holds nothing that needs unwinding: what it allocated stays in the
        // arena and is freed with it.
        if (setjmp(m_abandon) != 0)
            return nullptr;
        return gumbo_parse_with_options(&options, html.constData(),
                                        static_cast<size_t>(html.size()));
    }

    Stop stop() const { return m_stop; }

private:
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
        size_t size;
    };

    static void* allocate(void* self, size_t size) {
        auto* arena = static_cast<ParseArena*>(self);
        if (size > PARSE_MEMORY_LIMIT - arena->m_live)
            arena->abandon(Stop::Memory);
        if (++arena->m_calls % CLOCK_EVERY == 0 && Clock::now() > arena->m_deadline)
            arena->abandon(Stop::Time);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block)
            arena->abandon(Stop::Memory);
        block->size = size;
        block->prev = &arena->m_head;
        block->next = arena->m_head.next;
        arena->m_head.next->prev = block;
        arena->m_head.next = block;
        arena->m_live += size;
        return block + 1;
    }

    static void deallocate(void* self, void* pointer) {
        if (!pointer)
            return;
        auto* arena = static_cast<ParseArena*>(self);
        Block* block = static_cast<Block*>(pointer) - 1;
        block->prev->next = block->next;
        block->next->prev = block->prev;
        arena->m_live -= block->size;
        std::free(block);
    }

    [[noreturn]] void abandon(Stop why) {
        m_stop = why;
        std::longjmp(m_abandon, 1);
    }

    Block m_head{&m_head, &m_head, 0};
    size_t m_live = 0;
    unsigned m_calls = 0;
    Clock::time_point m_deadline;
    Stop m_stop = Stop::None;
    std::jmp_buf m_abandon;
};

bool is_element(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_tag(const GumboNode* node, GumboTag tag) {
    return is_element(node) && node->v.element.tag == tag;
}

// The element before `node` under the same parent, text and comments skipped; null when there is
// none.
const GumboNode* previous_element_sibling(const GumboNode* node) {
    const GumboNode* parent = node->parent;
    if (!parent || !is_element(parent))
        return nullptr;
    const GumboVector& siblings = parent->v.element.children;
    for (size_t i = node->index_within_parent; i > 0; --i) {
        const auto* sibling = static_cast<const GumboNode*>(siblings.data[i - 1]);
        if (is_element(sibling))
            return sibling;
    }
    return nullptr;
}

// The attribute's value when it holds at most `max_bytes` bytes, else empty text: an address or
// title longer than any real one is not worth reading (and, shared by nested links, would be
// read again for each).
QString attribute(const GumboNode* element, const char* name, size_t max_bytes) {
    const GumboAttribute* attr = gumbo_get_attribute(&element->v.element.attributes, name);
    if (!attr)
        return {};
    const size_t length = strnlen(attr->value, max_bytes + 1);
    return length > max_bytes ? QString()
                              : QString::fromUtf8(attr->value, static_cast<qsizetype>(length));
}

bool is_meme_link(const GumboNode* node) {
    if (!is_tag(node, GUMBO_TAG_A))
        return false;
    const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
    return href && std::strncmp(href->value, "/memes/", 7) == 0;
}

// One pass over the tree, in document order, that finds for every meme link its first img and
// the text of its first h3 and of the h2 right after it. Text pieces (each trimmed, empty ones
// dropped) are kept once, in one run: the text of an element is the stretch of that run between
// entering and leaving it, so nested headings cost nothing more. Links nested in links share
// their img and heading.
class ListingWalk {
public:
    // Walks the tree; false when it nests deeper than MAX_PAGE_DEPTH.
    bool run(const GumboNode* root) {
        struct Frame {
            const GumboNode* node;
            unsigned next_child = 0;
            int link = -1;    // index in m_links when the node is a meme link
            int heading = -1; // index in m_spans when the node's text is wanted
        };
        std::vector<Frame> stack;
        stack.push_back({root});
        enter(stack.back());
        while (!stack.empty()) {
            const size_t top = stack.size() - 1;
            const GumboNode* node = stack[top].node;
            if (is_element(node) && stack[top].next_child < node->v.element.children.length) {
                const auto* child = static_cast<const GumboNode*>(
                    node->v.element.children.data[stack[top].next_child++]);
                if (is_element(child) && stack.size() >= static_cast<size_t>(MAX_PAGE_DEPTH))
                    return false;
                stack.push_back({child});
                enter(stack.back());
            } else {
                leave(stack[top]);
                stack.pop_back();
            }
        }
        return true;
    }

    QList<PageMeme> memes() const {
        QList<PageMeme> out;
        for (const Link& link : m_links) {
            if (!link.img)
                continue;
            // The site lazy-loads its thumbnails: src holds a blank placeholder (or, in a saved
            // page, a local copy) and the picture sits in data-src. Whichever of the two is a meme
            // picture wins, src first.
            QString image_url = attribute(link.img, "src", MAX_ADDRESS_BYTES);
            if (!_is_meme_image(image_url))
                image_url = attribute(link.img, "data-src", MAX_ADDRESS_BYTES);
            if (!_is_meme_image(image_url))
                continue;
            QString title = text_of(link.h3);
            // The listing grid puts the title in an h2 right after the picture's link.
            if (title.isEmpty())
                title = text_of(link.h2);
            if (title.isEmpty())
                title = common::first_characters(
                    attribute(link.img, "alt", 4 * MAX_TITLE_CHARACTERS).trimmed(),
                    MAX_TITLE_CHARACTERS);
            out.append({image_url, title});
        }
        return out;
    }

private:
    struct Link {
        const GumboNode* img = nullptr;
        int h3 = -1;
        int h2 = -1;
    };
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    template <typename Frame> void enter(Frame& frame) {
        const GumboNode* node = frame.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            if (m_open_spans > 0)
                m_text += QString::fromUtf8(node->v.text.text).trimmed();
            return;
        }
        if (!is_element(node))
            return;
        if (is_meme_link(node)) {
            frame.link = static_cast<int>(m_links.size());
            m_links.push_back({});
            m_link_of.insert(node, frame.link);
            m_without_img.push_back(frame.link);
            m_without_h3.push_back(frame.link);
        } else if (is_tag(node, GUMBO_TAG_IMG)) {
            for (const int link : m_without_img)
                m_links[link].img = node;
            m_without_img.clear();
        } else if (is_tag(node, GUMBO_TAG_H3) && !m_without_h3.empty()) {
            frame.heading = open_span();
            for (const int link : m_without_h3)
                m_links[link].h3 = frame.heading;
            m_without_h3.clear();
        } else if (is_tag(node, GUMBO_TAG_H2)) {
            const auto link = m_link_of.constFind(previous_element_sibling(node));
            if (link != m_link_of.constEnd()) {
                frame.heading = open_span();
                m_links[*link].h2 = frame.heading;
            }
        }
    }

    template <typename Frame> void leave(const Frame& frame) {
        // A link whose subtree held no img (or h3) stops waiting for one.
        if (frame.link >= 0 && !m_without_img.empty() && m_without_img.back() == frame.link)
            m_without_img.pop_back();
        if (frame.link >= 0 && !m_without_h3.empty() && m_without_h3.back() == frame.link)
            m_without_h3.pop_back();
        if (frame.heading >= 0) {
            m_spans[frame.heading].end = m_text.size();
            --m_open_spans;
        }
    }

    int open_span() {
        m_spans.push_back({m_text.size(), m_text.size()});
        ++m_open_spans;
        return static_cast<int>(m_spans.size() - 1);
    }

    QString text_of(int span) const {
        if (span < 0)
            return {};
        const Span& s = m_spans[span];
        // Two UTF-16 units per character at most: enough to cut whole characters from.
        return common::first_characters(
            m_text.mid(s.start, std::min(s.end - s.start, 2 * MAX_TITLE_CHARACTERS)),
            MAX_TITLE_CHARACTERS);
    }

    std::vector<Link> m_links;
    QHash<const GumboNode*, int> m_link_of;
    std::vector<int> m_without_img; // open links that have met no img yet, outermost first
    std::vector<int> m_without_h3;
    std::vector<Span> m_spans;
    int m_open_spans = 0;
    QString m_text;
};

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

std::expected<QList<PageMeme>, QString> _parse_listing_page(const QByteArray& html,
                                                            std::chrono::milliseconds time_limit) {
    if (html.size() > MAX_PAGE_BYTES)
        return std::unexpected(
            QStringLiteral("The page is larger than %1 MiB").arg(MAX_PAGE_BYTES / (1024 * 1024)));
    ParseArena arena(Clock::now() + time_limit);
    const GumboOutput* output = arena.parse(html);
    if (!output)
        return std::unexpected(arena.stop() == ParseArena::Stop::Time
                                   ? QStringLiteral("The page takes too long to read")
                                   : QStringLiteral("The page needs too much memory to read"));
    ListingWalk walk;
    if (!walk.run(output->root))
        return std::unexpected(
            QStringLiteral("The page nests its elements more than %1 deep").arg(MAX_PAGE_DEPTH));
    return walk.memes();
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
        const http::Response response =
            http::send(request, {.follow_redirects = true, .max_bytes = MAX_PAGE_BYTES});
        const auto memes =
            response.ok() ? _parse_listing_page(response.body) : std::unexpected(response.error);
        if (!memes) {
            report(QStringLiteral("Error fetching page: %1").arg(memes.error()), found, true);
            break;
        }

        bool had_meme = false;
        int added = 0;
        for (const PageMeme& meme : *memes) {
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

// yt-dlp's listing output and error output, and a listing line whose title comes from the input,
// which must be the entry's title as written (trimmed).

#include <QJsonDocument>
#include <QJsonObject>

#include "common/text.h"
#include "fuzz_support.h"
#include "yt_scraper/yt_scraper.h"

namespace {

// Tests the reading of yt-dlp's output, once with the input as the whole output and once with it
// as the title in a single JSON line. The first way can only check limits that hold for any text:
// entries per line, addresses present, error length. The second knows its one entry exactly, title
// and address. Both decode the bytes in the system's encoding before _listing_entries sees them.
void check_output(const QByteArray& input) {
    // As the child's output is read: in the system's text encoding.
    const QString output = QString::fromLocal8Bit(input);
    const QList<scraper::ScrapeItem> entries = yt_scraper::_listing_entries(output.trimmed());
    // Two line ends make at most three lines, so at most three entries. The count is taken before
    // trimming, which can only make the bound looser.
    fuzz::require(entries.size() <= output.count(u'\n') + 1, "at most one entry per line");
    for (const scraper::ScrapeItem& entry : entries)
        fuzz::require(!entry.url.isEmpty(), "an entry has an address", entry.title);

    // Cutting to 100 characters must change nothing, which is true only of a text already that
    // short.
    const QString error = yt_scraper::_listing_error(output);
    fuzz::require(common::first_characters(error, 100) == error,
                  "an error text holds at most 100 characters");
}

void check_title(const QByteArray& input) {
    const QString title = QString::fromUtf8(input);
    // There is no "url" key, so the address has to be made from the id.
    const QJsonObject entry{{QStringLiteral("id"), QStringLiteral("abc123")},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("_type"), QStringLiteral("url")}};
    // The warning must give no entry of its own. Compact JSON keeps the object on one line, with a
    // line end in the title escaped, so the title cannot split the entry.
    const QByteArray output = QByteArrayLiteral("WARNING: [youtube] some warning\n") +
                              QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    const QList<scraper::ScrapeItem> entries =
        yt_scraper::_listing_entries(QString::fromLocal8Bit(output).trimmed());
    fuzz::require(entries.size() == 1, "one line gives one entry");
    // A blank title falls back to the id.
    const QString expected = title.trimmed().isEmpty() ? QStringLiteral("abc123") : title.trimmed();
    fuzz::require(entries.first().title == expected, "a title reads back as written",
                  entries.first().title + u'\n' + expected);
    fuzz::require(entries.first().url == QStringLiteral("https://www.youtube.com/shorts/abc123"),
                  "an entry without an address takes its Shorts address", entries.first().url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    check_output(input);
    check_title(input);
    return 0;
}

// A Know Your Meme listing page: read within its bounds, and a page whose meme title comes from
// the input, which must read back as written.

#include "common/text.h"
#include "fuzz_support.h"
#include "kym_scraper/kym_scraper.h"

namespace {

void check_page(const QByteArray& input) {
    const auto memes = kym_scraper::_parse_listing_page(input);
    if (!memes)
        return;
    for (const kym_scraper::PageMeme& meme : *memes) {
        fuzz::require(kym_scraper::_is_meme_image(meme.image_url), "a meme has a meme picture",
                      meme.image_url);
        fuzz::require(meme.image_url.toUtf8().size() <=
                          static_cast<qsizetype>(kym_scraper::MAX_ADDRESS_BYTES),
                      "a picture address is within its bound");
        fuzz::require(common::first_characters(meme.title, kym_scraper::MAX_TITLE_CHARACTERS) ==
                          meme.title,
                      "a title is within its bound");
    }
}

QString escaped(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

// What the HTML parser makes of text: a line end (CR LF, CR) becomes LF, a NUL is dropped, and
// a control character other than a blank or a line end, or a noncharacter, becomes U+FFFD.
QString as_html_text(const QString& text) {
    QString out;
    const QList<uint> points = QString(text)
                                   .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                   .replace(u'\r', u'\n')
                                   .toUcs4();
    for (const uint c : points) {
        if (c == 0)
            continue;
        const bool control =
            (c < 0x20 && c != 0x09 && c != 0x0a && c != 0x0c) || (c >= 0x7f && c <= 0x9f);
        const bool noncharacter = (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe;
        const char32_t kept = control || noncharacter ? U'\ufffd' : static_cast<char32_t>(c);
        out += QString::fromUcs4(&kept, 1);
    }
    return out;
}

// The input as the h3 of the one meme of a page.
void check_title(const QByteArray& input) {
    const QString title = QString::fromUtf8(input);
    const QByteArray page =
        QByteArrayLiteral("<!DOCTYPE html><html><body><div class=\"grid\"><a href=\"/memes/x\">"
                          "<img src=\"https://i.kym-cdn.com/entries/icons/medium/0/1/x.jpg\">"
                          "<h3>") +
        escaped(title).toUtf8() + QByteArrayLiteral("</h3></a></div></body></html>");
    const auto memes = kym_scraper::_parse_listing_page(page);
    fuzz::require(memes.has_value(), "a small page is read", memes ? QString() : memes.error());
    fuzz::require(memes->size() == 1, "the page holds its one meme");

    const QString expected =
        common::first_characters(as_html_text(title).trimmed(), kym_scraper::MAX_TITLE_CHARACTERS);
    fuzz::require(memes->first().title == expected, "a title reads back as written",
                  memes->first().title + u'\n' + expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    check_page(input);
    check_title(input);
    return 0;
}

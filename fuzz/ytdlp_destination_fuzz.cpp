// yt-dlp's download output, and the two lines that name the saved file with a name from the
// input: a plain name must be read back as written, and nothing but a plain name ever comes out.

#include "captions/captions.h"
#include "fuzz_support.h"
#include "yt_scraper/yt_scraper.h"

namespace {

void check_name(const std::optional<QString>& name) {
    if (name) {
        fuzz::require(scraper::is_plain_file_name(*name), "only a plain name is taken", *name);
        fuzz::require(captions::is_writable_name(*name), "captions.txt can hold the name", *name);
    }
}

void check_output(const QByteArray& input) {
    check_name(yt_scraper::_destination_name(QString::fromLocal8Bit(input)));
}

void check_lines(const QByteArray& input) {
    const QString name = QString::fromUtf8(input);
    const QString folder = QStringLiteral("/home/user/Desktop/channel/");
    const QString destination =
        QStringLiteral("[youtube] Extracting URL: https://www.youtube.com/shorts/abc\n"
                       "[info] abc: Downloading 1 format(s): 18\n"
                       "[download] Destination: ") +
        folder + name +
        QStringLiteral("\n[download] 100% of    1.00MiB in 00:00:01 at 1.00MiB/s\n");
    const QString present = QStringLiteral("[download] ") + folder + name +
                            QStringLiteral(" has already been downloaded\n");
    for (const QString& output : {destination, present}) {
        const QByteArray printed = output.toUtf8();
        const std::optional<QString> read =
            yt_scraper::_destination_name(QString::fromLocal8Bit(printed));
        check_name(read);
        if (scraper::is_plain_file_name(name))
            fuzz::require(read == name, "a plain name reads back as written",
                          read.value_or(QStringLiteral("(none)")) + u'\n' + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    check_output(input);
    check_lines(input);
    return 0;
}

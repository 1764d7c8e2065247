// captions.txt: the input up to its first NUL byte is the file; the rest, split at NUL bytes, is
// name, caption, name, caption... merged into it. The file must read as the plain reading below
// does, whole or for some names, and then read back what was merged (a writable name, its caption
// as the file can hold it) over what it held before.

#include <optional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "captions/captions.h"
#include "common/errors.h"
#include "fuzz_support.h"

namespace {

using records::CaptionMap;

// One folder for the whole run; in memory when the system has a memory file system.
const QString& folder() {
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/captions_fuzz_XXXXXX")
                                       : QDir::tempPath() +
                                             QStringLiteral("/captions_fuzz_XXXXXX"));
    static const QString path = dir.path();
    return path;
}

// A caption as it reads back: the writer turns "|" and line ends into "-" and blanks, and the
// reader trims.
QString as_read_back(const QString& caption) {
    QString out = caption;
    out.replace(u'|', u'-');
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out.trimmed();
}

// captions.txt read the plain way: decoded as a whole, cut into lines at CR LF, LF or CR, each
// line with a bar trimmed and cut at its first bar, the last line of a name winning. No value
// when the bytes are not UTF-8.
std::optional<CaptionMap> plain_reading(QByteArray bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    CaptionMap map;
    static const QRegularExpression line_end(QStringLiteral("\r\n|\n|\r"));
    for (const QString& raw : text.split(line_end)) {
        const QString line = raw.trimmed();
        const qsizetype bar = line.indexOf(u'|');
        if (bar >= 0)
            map.insert_or_assign(line.left(bar).trimmed(), line.mid(bar + 1).trimmed());
    }
    return map;
}

QString shown(const CaptionMap& map) {
    QString text;
    for (const auto& [name, caption] : map)
        text += name + QStringLiteral(" => ") + caption + u'\n';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QByteArray file_bytes = cut < 0 ? input : input.left(cut);
    CaptionMap entries;
    if (cut >= 0) {
        const QList<QByteArray> pieces = input.mid(cut + 1).split('\0');
        for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
            entries.insert_or_assign(QString::fromUtf8(pieces[i]),
                                     QString::fromUtf8(pieces[i + 1]));
    }

    QFile file(QDir(folder()).filePath(records::CAPTIONS_FILE));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(file_bytes) != file_bytes.size())
        std::abort();
    file.close();

    CaptionMap before;
    try {
        before = captions::load_captions_from_file(folder());
    } catch (const common::EncodingError&) {
        fuzz::require(!plain_reading(file_bytes),
                      "only bytes that are not UTF-8, to the last character, are refused");
        // Not UTF-8: the merge must refuse it too and leave the file alone.
        try {
            captions::merge_captions_file(folder(), entries);
            bool writable = false;
            for (const auto& [name, caption] : entries)
                writable = writable || captions::is_writable_name(name);
            fuzz::require(!writable, "a file that cannot be read is not merged into");
        } catch (const common::EncodingError&) {
        }
        return 0;
    }
    const std::optional<CaptionMap> plain = plain_reading(file_bytes);
    fuzz::require(plain && *plain == before, "the file reads as the plain reading does",
                  shown(before) + QStringLiteral("---\n") + shown(plain.value_or(CaptionMap{})));
    // Asked for some names (every other name read, and the names to merge): theirs alone.
    QStringList asked;
    CaptionMap theirs;
    bool every_other = false;
    for (const auto& [name, caption] : before)
        if ((every_other = !every_other)) {
            asked.append(name);
            theirs.insert_or_assign(name, caption);
        }
    for (const auto& [name, caption] : entries) {
        asked.append(name);
        if (const auto found = before.find(name); found != before.end())
            theirs.insert_or_assign(name, found->second);
    }
    const CaptionMap some = captions::CaptionsFile(folder()).captions_of(asked);
    fuzz::require(some == theirs, "a read for some names gives just theirs",
                  shown(some) + QStringLiteral("---\n") + shown(theirs));

    for (const auto& [name, caption] : before) {
        fuzz::require(!name.contains(u'|') && !name.contains(u'\n') && !name.contains(u'\r'),
                      "a name read holds no bar and no line end", name);
        fuzz::require(name.trimmed() == name && caption.trimmed() == caption,
                      "what is read is trimmed", name + u'|' + caption);
    }

    CaptionMap expected;
    QStringList refused_expected;
    bool merged = false;
    for (const auto& [name, caption] : entries) {
        if (!captions::is_writable_name(name))
            refused_expected.append(name);
        else
            merged = true;
    }
    if (merged) {
        for (const auto& [name, caption] : before)
            expected.insert_or_assign(name, as_read_back(caption));
        for (const auto& [name, caption] : entries)
            if (captions::is_writable_name(name))
                expected.insert_or_assign(name, as_read_back(caption));
    } else {
        expected = before;
    }

    const QStringList refused = captions::merge_captions_file(folder(), entries);
    fuzz::require(refused == refused_expected, "the names left out are those it cannot hold",
                  refused.join(u'\n'));
    const CaptionMap after = captions::load_captions_from_file(folder());
    fuzz::require(after == expected, "the file reads back what was merged over what it held",
                  shown(after) + QStringLiteral("---\n") + shown(expected));
    return 0;
}

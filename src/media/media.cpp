#include "media/media.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(Q_OS_WIN)
#include <filesystem>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include "common/text.h"
#include "records/modes.h"

namespace media {

const QSet<QString> IMAGE_EXTENSIONS{QStringLiteral(".jpg"), QStringLiteral(".png"),
                                     QStringLiteral(".jpeg"), QStringLiteral(".webp")};
const QSet<QString> VIDEO_EXTENSIONS{
    QStringLiteral(".avi"), QStringLiteral(".flv"), QStringLiteral(".mkv"), QStringLiteral(".mov"),
    QStringLiteral(".mp4"), QStringLiteral(".wmv"), QStringLiteral(".webm")};
const QSet<QString> MEDIA_EXTENSIONS = IMAGE_EXTENSIONS + VIDEO_EXTENSIONS;

namespace {

const QSet<QString>& suffixes_for(const QString& media_mode) {
    if (media_mode == records::media_mode::PHOTOS)
        return IMAGE_EXTENSIONS;
    if (media_mode == records::media_mode::REELS)
        return VIDEO_EXTENSIONS;
    return MEDIA_EXTENSIONS;
}

[[noreturn]] void throw_unreadable(const QString& folder, const std::error_code& error) {
    throw std::runtime_error("Cannot read folder " +
                             QDir::toNativeSeparators(folder).toStdString() + ": " +
                             error.message());
}

#if defined(Q_OS_WIN)

FolderScan list_folder(const QString& folder, const QSet<QString>& wanted) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder.toStdWString()), error);
    if (error)
        throw_unreadable(folder, error);
    FolderScan scan;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::wstring raw = it->path().filename().wstring();
        QString name = QString::fromStdWString(raw);
        if (!wanted.contains(suffix_of(name)))
            continue;
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) // follows links
            continue;
        if (name.isValidUtf16())
            scan.names.append(std::move(name));
        else
            ++scan.unreadable_names; // a lone surrogate: no encoding gives the name back
    }
    if (error)
        throw_unreadable(folder, error);
    common::sort_codepoint(scan.names);
    return scan;
}

#else

// The suffix sets as lower-case ASCII bytes, to test raw names against without decoding them.
// The suffix sets as numbers: a suffix of at most eight ASCII bytes, lower-cased, packed from the
// first byte down, to test raw names against without decoding them.
struct RawSuffixes {
    explicit RawSuffixes(const QSet<QString>& set) : set(set) {
        for (const QString& suffix : set) {
            quint64 value = 0;
            for (const QChar c : suffix)
                value = (value << 8) | c.unicode();
            packed.append(value);
        }
    }
    const QSet<QString>& set;
    QList<quint64> packed;
};

bool is_ascii(const char* text, size_t length) {
    unsigned char any = 0;
    for (size_t i = 0; i < length; ++i)
        any |= static_cast<unsigned char>(text[i]);
    return any < 0x80;
}

// The suffix rule on a raw file name. A dot byte never occurs inside a multi-byte UTF-8
// sequence, so the last dot and its position are those of the decoded name.
bool wanted_name(const char* name, size_t length, const RawSuffixes& wanted) {
    const char* dot = nullptr;
    for (const char* p = name + length; p != name;)
        if (*--p == '.') {
            dot = p;
            break;
        }
    if (!dot || dot == name || dot == name + length - 1)
        return false;
    const size_t suffix_length = size_t(name + length - dot);
    if (suffix_length > 8)
        return false; // longer than any media suffix
    quint64 suffix = 0;
    for (size_t i = 0; i < suffix_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(dot[i]);
        if (c >= 0x80) // lower-casing outside ASCII is Unicode's business (K, the Kelvin sign)
            return wanted.set.contains(
                suffix_of(QFile::decodeName(QByteArray(name, qsizetype(length)))));
        suffix = (suffix << 8) | (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    for (const quint64 candidate : wanted.packed)
        if (candidate == suffix)
            return true;
    return false;
}

// Whether a name outside ASCII comes back unchanged from decoding it as the file system's
// names are decoded (QFile::decodeName) and encoding it again. Works in buffers that are kept
// from name to name.
class RoundTrip {
public:
    bool survives(const char* name, size_t length) {
        const QByteArrayView raw(name, qsizetype(length));
        m_text.resize(m_decoder.requiredSpace(raw.size()));
        const QChar* text_end = m_decoder.appendToBuffer(m_text.data(), raw);
        const QStringView text(m_text.data(), text_end);
        m_bytes.resize(size_t(m_encoder.requiredSpace(text.size())));
        const char* bytes_end = m_encoder.appendToBuffer(m_bytes.data(), text);
        return raw == QByteArrayView(m_bytes.data(), bytes_end);
    }

private:
    QStringDecoder m_decoder{QStringDecoder::System, QStringDecoder::Flag::Stateless};
    QStringEncoder m_encoder{QStringEncoder::System, QStringEncoder::Flag::Stateless};
    QVarLengthArray<QChar, 256> m_text;
    std::string m_bytes;
};

// A kept name: where it lies in the buffer of names, and the eight bytes that follow the prefix
// every kept name shares, as one number that sorts like them (0 past the end of a name, which
// sorts a shorter name first since no name holds a 0 byte).
struct Kept {
    quint64 key;
    quint32 offset;
    quint16 length; // a name has at most 255 bytes
    bool ascii;
};

// Sorts by key, a byte at a time from the least significant (a radix sort): no comparison, no
// branch to mispredict, one pass to count every byte of every key, then one pass per byte that
// not every key shares. Keeps the order of equal keys.
void sort_by_key(std::vector<Kept>& kept) {
    std::vector<std::array<quint32, 256>> counts(8);
    for (const Kept& k : kept)
        for (size_t byte = 0; byte < 8; ++byte)
            ++counts[byte][(k.key >> (8 * byte)) & 0xFF];
    std::vector<Kept> other(kept.size());
    for (size_t byte = 0; byte < 8; ++byte) {
        std::array<quint32, 256>& starts = counts[byte];
        if (starts[(kept.front().key >> (8 * byte)) & 0xFF] == kept.size())
            continue;
        quint32 start = 0;
        for (quint32& count : starts) {
            const quint32 n = count;
            count = start;
            start += n;
        }
        for (const Kept& k : kept)
            other[starts[(k.key >> (8 * byte)) & 0xFF]++] = k;
        kept.swap(other);
    }
}

FolderScan list_folder(const QString& folder, const QSet<QString>& wanted_set) {
    const RawSuffixes wanted(wanted_set);
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        throw_unreadable(folder, std::error_code(errno, std::generic_category()));
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);

    // The kept names live in one buffer, so that neither keeping nor sorting allocates per name.
    FolderScan scan;
    std::string buffer;
    std::vector<Kept> kept;
    // Room for the whole folder at once, so that neither grows by copying: a directory's size
    // bounds the bytes of its names and, at a dozen bytes at least per entry, their number. Pages
    // reserved but never written cost nothing.
    struct stat folder_info;
    if (fstat(dirfd(dir), &folder_info) == 0 && folder_info.st_size > 0) {
        const size_t size = std::min<size_t>(size_t(folder_info.st_size), size_t(1) << 26);
        buffer.reserve(size);
        kept.reserve(size / 12);
    }
    RoundTrip round_trip;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const size_t length = strlen(entry->d_name);
        if (!wanted_name(entry->d_name, length, wanted))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link counts when it leads to a regular file; stat follows it.
            struct stat info;
            regular = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (!regular)
            continue;
        const bool ascii = is_ascii(entry->d_name, length);
        if (!ascii && !round_trip.survives(entry->d_name, length)) {
            // No path made from the decoded name would reach this file.
            ++scan.unreadable_names;
            continue;
        }
        kept.push_back({0, quint32(buffer.size()), quint16(length), ascii});
        buffer.append(entry->d_name, length);
    }
    if (errno)
        throw_unreadable(folder, std::error_code(errno, std::generic_category()));
    if (kept.empty())
        return scan;

    // Every kept name is UTF-8 that decodes and encodes unchanged, so the byte order of the
    // names is their code-point order, and bytes are far cheaper to compare. Most comparisons
    // are settled by the keys alone, even in a folder of img_000001.jpg, img_000002.jpg, ...
    const char* names = buffer.data();
    size_t shared = kept.front().length;
    for (const Kept& k : kept) {
        size_t i = 0;
        const size_t limit = std::min<size_t>(shared, k.length);
        while (i < limit && names[k.offset + i] == names[kept.front().offset + i])
            ++i;
        shared = i;
    }
    for (Kept& k : kept) {
        quint64 key = 0;
        for (size_t i = shared; i < shared + 8; ++i)
            key = (key << 8) | (i < k.length ? static_cast<unsigned char>(names[k.offset + i]) : 0);
        k.key = key;
    }
    // Sorted by the keys, which is far cheaper than comparing names; only a run of equal keys is
    // sorted again by the rest of its names.
    sort_by_key(kept);
    const size_t skip = shared + 8;
    const auto rest = [&](const Kept& k) {
        // A name that ends within its key has no rest and sorts before the longer names.
        return k.length <= skip ? std::string_view()
                                : std::string_view(names + k.offset + skip, k.length - skip);
    };
    for (auto start = kept.begin(); start != kept.end();) {
        auto end = start + 1;
        while (end != kept.end() && end->key == start->key)
            ++end;
        if (end - start > 1)
            std::sort(start, end, [&](const Kept& a, const Kept& b) { return rest(a) < rest(b); });
        start = end;
    }

    scan.names.reserve(qsizetype(kept.size()));
    for (const Kept& k : kept) {
        const char* name = names + k.offset;
        // ASCII is Latin-1 as well, and widening it is the cheapest decoding there is.
        scan.names.append(
            k.ascii ? QString::fromLatin1(name, qsizetype(k.length))
                    : QFile::decodeName(QByteArray::fromRawData(name, qsizetype(k.length))));
    }
    return scan;
}

#endif

} // namespace

QString suffix_of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot).toLower();
}

bool is_image(const QString& name) {
    return IMAGE_EXTENSIONS.contains(suffix_of(name));
}

bool is_video(const QString& name) {
    return VIDEO_EXTENSIONS.contains(suffix_of(name));
}

FolderScan scan_media_folder(const QString& folder, const QString& media_mode) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return list_folder(folder, suffixes_for(media_mode));
}

QStringList get_media_in_folder(const QString& folder, const QString& media_mode) {
    return scan_media_folder(folder, media_mode).names;
}

MediaCounts count_media(const QStringList& names) {
    MediaCounts counts;
    for (const QString& name : names) {
        const QString suffix = suffix_of(name);
        if (IMAGE_EXTENSIONS.contains(suffix))
            ++counts.photos;
        else if (VIDEO_EXTENSIONS.contains(suffix))
            ++counts.videos;
    }
    return counts;
}

} // namespace media

#include "media/media.h"

#include <algorithm>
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
        if (name.toStdWString() != raw)
            ++scan.unreadable_names;
        else
            scan.names.append(std::move(name));
    }
    if (error)
        throw_unreadable(folder, error);
    common::sort_codepoint(scan.names);
    return scan;
}

#else

// The suffix rule on a raw file name. A dot byte never occurs inside a multi-byte UTF-8
// sequence, so the last dot and its position are those of the decoded name.
bool wanted_name(const char* name, size_t length, const QList<QByteArray>& wanted,
                 const QSet<QString>& wanted_set) {
    const char* dot = nullptr;
    for (const char* p = name + length; p != name;)
        if (*--p == '.') {
            dot = p;
            break;
        }
    if (!dot || dot == name || dot == name + length - 1)
        return false;
    const size_t suffix_length = size_t(name + length - dot);
    char lowered[8];
    if (suffix_length > sizeof lowered)
        return false; // longer than any media suffix
    for (size_t i = 0; i < suffix_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(dot[i]);
        if (c >= 0x80) // lower-casing outside ASCII is Unicode's business
            return wanted_set.contains(
                suffix_of(QFile::decodeName(QByteArray(name, qsizetype(length)))));
        lowered[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    const QByteArrayView suffix(lowered, qsizetype(suffix_length));
    for (const QByteArray& candidate : wanted)
        if (candidate == suffix)
            return true;
    return false;
}

FolderScan list_folder(const QString& folder, const QSet<QString>& wanted_set) {
    QList<QByteArray> wanted;
    for (const QString& suffix : wanted_set)
        wanted.append(suffix.toLatin1());

    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        throw_unreadable(folder, std::error_code(errno, std::generic_category()));
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);

    // The kept names live in one buffer, so that neither keeping nor sorting allocates per name.
    FolderScan scan;
    std::string buffer;
    std::vector<std::pair<size_t, size_t>> spans; // offset, length
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const size_t length = strlen(entry->d_name);
        if (!wanted_name(entry->d_name, length, wanted, wanted_set))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link counts when it leads to a regular file; stat follows it.
            struct stat info;
            regular = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (!regular)
            continue;
        // A name that is not text in the system's encoding decodes with replacement
        // characters, and the decoded name no longer opens the file: leave it out. Plain ASCII
        // always survives, so only other names pay for the round trip.
        const QByteArray raw = QByteArray::fromRawData(entry->d_name, qsizetype(length));
        const bool ascii = std::all_of(raw.cbegin(), raw.cend(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && QFile::encodeName(QFile::decodeName(raw)) != raw) {
            ++scan.unreadable_names;
            continue;
        }
        spans.emplace_back(buffer.size(), length);
        buffer.append(entry->d_name, length);
    }
    if (errno)
        throw_unreadable(folder, std::error_code(errno, std::generic_category()));

    std::vector<std::string_view> kept;
    kept.reserve(spans.size());
    for (const auto& [offset, length] : spans)
        kept.emplace_back(buffer.data() + offset, length);
    // Byte order of UTF-8 is code-point order, and comparing bytes is far cheaper.
    std::sort(kept.begin(), kept.end());
    QStringList& names = scan.names;
    names.reserve(qsizetype(kept.size()));
    for (const std::string_view name : kept)
        names.append(
            QFile::decodeName(QByteArray::fromRawData(name.data(), qsizetype(name.size()))));
    // Byte order is code-point order only for UTF-8; another system encoding may need a sort.
    if (!std::is_sorted(names.cbegin(), names.cend(), common::CodepointLess()))
        common::sort_codepoint(names);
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

QStringList get_media_in_folder(const QString& folder, const QString& media_mode) {
    return scan_media_folder(folder, media_mode).names;
}

FolderScan scan_media_folder(const QString& folder, const QString& media_mode) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return list_folder(folder, suffixes_for(media_mode));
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

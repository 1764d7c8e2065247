#include "media/media.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QFile>
#include <QFileInfo>

#include "common/text.h"

namespace media {

const QSet<QString> IMAGE_EXTENSIONS{QStringLiteral(".jpg"), QStringLiteral(".png"),
                                     QStringLiteral(".jpeg"), QStringLiteral(".webp")};
const QSet<QString> VIDEO_EXTENSIONS{
    QStringLiteral(".avi"), QStringLiteral(".flv"), QStringLiteral(".mkv"), QStringLiteral(".mov"),
    QStringLiteral(".mp4"), QStringLiteral(".wmv"), QStringLiteral(".webm")};
const QSet<QString> MEDIA_EXTENSIONS = IMAGE_EXTENSIONS + VIDEO_EXTENSIONS;

namespace {

std::filesystem::path to_path(const QString& text) {
#if defined(Q_OS_WIN)
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

QString name_of(const std::filesystem::path& path) {
#if defined(Q_OS_WIN)
    return QString::fromStdWString(path.filename().wstring());
#else
    const std::string& native = path.native();
    const auto slash = native.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(native)
                                      : std::string_view(native).substr(slash + 1);
    return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
#endif
}

const QSet<QString>& suffixes_for(const QString& media_mode) {
    if (media_mode == u"photos")
        return IMAGE_EXTENSIONS;
    if (media_mode == u"reels")
        return VIDEO_EXTENSIONS;
    return MEDIA_EXTENSIONS;
}

[[noreturn]] void throw_unreadable(const QString& folder, const std::error_code& error) {
    throw std::runtime_error("Cannot read folder " + folder.toStdString() + ": " + error.message());
}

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
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const QSet<QString>& wanted = suffixes_for(media_mode);

    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(to_path(folder), error);
    if (error)
        throw_unreadable(folder, error);

    QStringList names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        // The suffix is checked first: it costs no system call, while the type of a link
        // costs one.
        QString name = name_of(it->path());
        if (!wanted.contains(suffix_of(name)))
            continue;
        // Follows links: a link to a regular file counts as one; a dangling link does not.
        std::error_code type_error;
        if (it->is_regular_file(type_error))
            names.append(std::move(name));
    }
    if (error)
        throw_unreadable(folder, error);
    common::sort_codepoint(names);
    return names;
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

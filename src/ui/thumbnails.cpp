#include "ui/thumbnails.h"

#include <algorithm>
#include <utility>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "common/seams.h"
#include "media/media.h"
#include "ui/image.h"
#include "ui/workers.h"
#include "video/video.h"

namespace ui {
namespace {

// The decoder's target: large enough that Lanczos has detail to work from, small enough that a
// JPEG decodes at an eighth or a quarter of its size.
constexpr int DECODE_BOX = 4 * THUMBNAIL_SIZE;

// The key of a video's length among the texts of its stored picture.
const QString DURATION_KEY = QStringLiteral("Duration");

// An entry's modification time is when it was last used; the clock is the application's own,
// which tests set.
void mark_used(QFile& entry) {
    entry.setFileTime(common::now(), QFileDevice::FileModificationTime);
}

QFileInfoList entries_oldest_first(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Time | QDir::Reversed);
}

} // namespace

ThumbnailCache::ThumbnailCache(QString folder, qint64 limit_bytes)
    : m_folder(std::move(folder)), m_limit(limit_bytes) {}

QString ThumbnailCache::entry_path(const QFileInfo& info) const {
    const QString key = QStringLiteral("%1\n%2\n%3")
                            .arg(info.absoluteFilePath())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch());
    const QByteArray digest =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(digest) + QStringLiteral(".png"));
}

std::optional<QImage> ThumbnailCache::find(const QFileInfo& info) {
    QFile entry(entry_path(info));
    if (!entry.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = entry.readAll();
    QImage image;
    if (!image.loadFromData(bytes, "PNG")) {
        entry.close();
        entry.remove();
        m_total.reset();
        return std::nullopt;
    }
    // A hit makes the entry the newest, so the pictures in use are the last to go.
    mark_used(entry);
    return image;
}

void ThumbnailCache::store(const QFileInfo& info, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.size() > m_limit)
        return;
    if (!QDir().mkpath(m_folder))
        return;
    if (!m_total) {
        qint64 total = 0;
        for (const QFileInfo& e : entries_oldest_first(m_folder))
            total += e.size();
        m_total = total;
    }
    // Room for this one and a tenth of the limit besides, so the folder is not listed again
    // for every picture that follows.
    if (*m_total + bytes.size() > m_limit)
        shrink_to(std::max<qint64>(0, m_limit - bytes.size() - m_limit / 10));

    const QString path = entry_path(info);
    const qint64 replaced = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    *m_total += bytes.size() - replaced;
    QFile stored(path);
    if (stored.open(QIODevice::ReadOnly))
        mark_used(stored);
}

void ThumbnailCache::shrink_to(qint64 target) {
    const QFileInfoList entries = entries_oldest_first(m_folder);
    qint64 total = 0;
    for (const QFileInfo& e : entries)
        total += e.size();
    for (const QFileInfo& e : entries) {
        if (total <= target)
            break;
        if (QFile::remove(e.absoluteFilePath()))
            total -= e.size();
    }
    m_total = total;
}

QImage scale_photo(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const QSize box(DECODE_BOX, DECODE_BOX);
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(fit_inside(size, box));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QSize target = fit_inside(image.size(), QSize(THUMBNAIL_SIZE, THUMBNAIL_SIZE));
    if (target == image.size())
        return image.convertToFormat(QImage::Format_RGBA8888);
    return lanczos_resize(image, target.width(), target.height());
}

Thumbnail make_thumbnail(const QString& path, ThumbnailCache& cache) {
    Thumbnail thumbnail;
    thumbnail.path = path;
    const QFileInfo info(path);
    if (!info.isFile())
        return thumbnail;
    thumbnail.exists = true;
    thumbnail.file_size = info.size();
    thumbnail.video = media::is_video(info.fileName());
    if (auto stored = cache.find(info)) {
        thumbnail.image = std::move(*stored);
        thumbnail.duration = thumbnail.image.text(DURATION_KEY).toDouble();
        return thumbnail;
    }
    if (thumbnail.video) {
        const auto still = video::read_still(path, QSize(THUMBNAIL_SIZE, THUMBNAIL_SIZE));
        if (!still)
            return thumbnail; // a film mark and the size stand in for it
        thumbnail.image = still->image;
        thumbnail.duration = still->info.duration;
        // The length travels with the picture, as a text of the stored PNG.
        thumbnail.image.setText(DURATION_KEY, QString::number(thumbnail.duration, 'f', 3));
    } else {
        thumbnail.image = scale_photo(path);
    }
    if (!thumbnail.image.isNull())
        cache.store(info, thumbnail.image);
    return thumbnail;
}

ThumbnailService::ThumbnailService(const QString& cache_folder, QObject* parent)
    : QObject(parent), m_cache(std::make_shared<ThumbnailCache>(cache_folder)),
      m_maker(&make_thumbnail) {}

QString ThumbnailService::default_cache_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("thumbnails"));
}

void ThumbnailService::request(const QString& path, QObject* receiver, Delivery deliver) {
    m_waiting.push_front({path, receiver, std::move(deliver)});
    start_worker();
}

void ThumbnailService::set_maker(Maker maker) {
    m_maker = std::move(maker);
}

void ThumbnailService::start_worker() {
    if (!m_cache)
        return; // a worker is under way; the next one starts when it ends
    m_in_hand.clear();
    while (!m_waiting.empty() && m_in_hand.size() < std::size_t(CHUNK)) {
        Request next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // A view that closed meanwhile wants nothing any more.
        if (next.receiver)
            m_in_hand.push_back(std::move(next));
    }
    if (m_in_hand.empty())
        return;
    QStringList paths;
    for (const Request& r : m_in_hand)
        paths << r.path;
    spawn_worker(QPointer<ThumbnailService>(this),
                 [paths, maker = m_maker, cache = std::exchange(m_cache, nullptr)](
                     const QPointer<ThumbnailService>& service) {
                     for (qsizetype i = 0; i < paths.size(); ++i) {
                         Thumbnail thumbnail;
                         try {
                             thumbnail = maker(paths.at(i), *cache);
                         } catch (...) {
                             thumbnail = Thumbnail{};
                             thumbnail.path = paths.at(i);
                         }
                         post_to_gui(service, [service, i, thumbnail] {
                             service->deliver(std::size_t(i), thumbnail);
                         });
                     }
                     post_to_gui(service, [service, cache] { service->worker_ended(cache); });
                 });
}

void ThumbnailService::deliver(std::size_t index, const Thumbnail& thumbnail) {
    if (index < m_in_hand.size() && m_in_hand[index].receiver)
        m_in_hand[index].deliver(thumbnail);
}

void ThumbnailService::worker_ended(std::shared_ptr<ThumbnailCache> cache) {
    m_cache = std::move(cache);
    m_in_hand.clear();
    start_worker();
}

} // namespace ui

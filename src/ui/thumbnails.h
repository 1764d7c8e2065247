#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QFileInfo;

namespace ui {

// The small pictures of media files that the batch confirmation and the upcoming posts show.

// Thumbnails fit inside this square, aspect kept.
inline constexpr int THUMBNAIL_SIZE = 64;
// The thumbnail folder never holds more than this.
inline constexpr qint64 THUMBNAIL_CACHE_LIMIT = 100LL * 1024 * 1024;

// What a view shows for one media file.
struct Thumbnail {
    QString path;
    bool exists = false; // a file is there
    bool video = false;  // by its suffix
    qint64 file_size = 0;
    // A photo shrunk, or a frame of a video (shown with its length); null when the file is gone
    // or cannot be read (a video then gets a film mark and its size).
    QImage image;
    double duration = 0; // a video's length in seconds, with its frame
};

// Finished thumbnails on disk, one PNG per file state: the key is the file's absolute path, its
// size and its modification time, so a file that changes gets a new picture. The folder stays
// within its limit: before a picture is stored, the entries used longest ago go first (a hit
// counts as a use). Not thread-safe: one worker at a time owns it.
class ThumbnailCache {
public:
    explicit ThumbnailCache(QString folder, qint64 limit_bytes = THUMBNAIL_CACHE_LIMIT);

    // The stored picture of the file as `info` describes it now, if there is one.
    std::optional<QImage> find(const QFileInfo& info);
    // Stores a picture of the file as `info` describes it. A cache that cannot be written is
    // left alone: the picture is then simply made again next time.
    void store(const QFileInfo& info, const QImage& image);

    const QString& folder() const { return m_folder; }

private:
    QString entry_path(const QFileInfo& info) const;
    // Removes the entries used longest ago until at most `target` bytes remain.
    void shrink_to(qint64 target);

    QString m_folder;
    qint64 m_limit;
    std::optional<qint64> m_total; // bytes in the folder, counted on first need
};

// The thumbnail of one file, reading and writing `cache`: the picture from the cache, or read and
// scaled and then stored. A video's picture is its frame at one second (the first frame of a
// shorter one), kept in the cache with its length. Slow (disk, decoding): call it on a worker,
// never on the GUI thread.
Thumbnail make_thumbnail(const QString& path, ThumbnailCache& cache);

// A photo shrunk to fit inside THUMBNAIL_SIZE square, turned upright as its EXIF orientation
// says. The decoder is asked for a picture a few times larger than the thumbnail (JPEG decodes
// that for a fraction of the full cost), and Lanczos-3 takes it the rest of the way: a plain
// smooth scale from that size would blur some detail and alias the rest. Null when unreadable.
QImage scale_photo(const QString& path);

// Makes thumbnails on workers and hands them to the views on the GUI thread, newest request
// first, so the rows a view painted last (those on screen) come first. One worker at a time owns
// the cache; it takes a few requests, posts each result as it is made and ends, and the next
// worker takes the next few. Lives on the GUI thread.
class ThumbnailService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThumbnailService)
public:
    using Delivery = std::function<void(const Thumbnail&)>;
    // What a worker runs for one path; make_thumbnail unless a test puts its own.
    using Maker = std::function<Thumbnail(const QString& path, ThumbnailCache& cache)>;

    // Requests a worker takes at a time.
    static constexpr int CHUNK = 8;

    explicit ThumbnailService(const QString& cache_folder, QObject* parent = nullptr);

    // The "thumbnails" folder in the system's cache folder for this application.
    static QString default_cache_folder();

    // Asks for the thumbnail of `path`. `deliver` runs later on the GUI thread with the result,
    // unless `receiver` is gone by then. Never blocks.
    void request(const QString& path, QObject* receiver, Delivery deliver);

    void set_maker(Maker maker);

private:
    struct Request {
        QString path;
        QPointer<QObject> receiver;
        Delivery deliver;
    };
    void start_worker();
    void deliver(std::size_t index, const Thumbnail& thumbnail);
    void worker_ended(std::shared_ptr<ThumbnailCache> cache);

    std::deque<Request> m_waiting;           // newest first
    std::vector<Request> m_in_hand;          // what the worker under way works on
    std::shared_ptr<ThumbnailCache> m_cache; // null while a worker owns it
    Maker m_maker;
};

} // namespace ui

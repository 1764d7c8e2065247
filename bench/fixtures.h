#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "database/database.h"

// Large Pages on disk, the way a Page looks after years of posting: a real media folder and a real
// post log in a real database, made once per benchmark program. Names are random-free and
// reproducible:
//
// - the log holds `rows` distinct names img_0000000.jpg, img_0000001.jpg, ... (every fourth
//   step of `files_step` a .mp4), each with its own creation time, one second apart;
// - the folder holds `files` files spread evenly over the log's names (every `files_step`-th),
//   so that between two files lie the names of files removed long ago; one file in eleven was
//   never posted (img_0000005_new.jpg and the like) and sorts among the posted ones.
//
// The unposted files therefore interleave with the posted ones and the log's other names, which
// is the hardest case for finding them: no stretch of the log can be skipped.
namespace bench {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fixture: %s\n", what);
    std::abort();
}

// Where a benchmark program keeps its fixture, with the database at database::db_path(): a
// temporary folder removed at the end, or, when TANDREL_BENCH_DIR names a folder, a folder of
// that one kept for the next run (making a million rows and 200,000 files takes a while).
class Scratch {
public:
    explicit Scratch(const char* name) {
        const QString kept = qEnvironmentVariable("TANDREL_BENCH_DIR");
        if (kept.isEmpty()) {
            m_temporary = std::make_unique<QTemporaryDir>();
            if (!m_temporary->isValid())
                fail("no temporary folder");
            m_root = m_temporary->path();
        } else {
            m_root = QDir(kept).filePath(QString::fromLatin1(name));
            QDir().mkpath(m_root);
            reused = QFile::exists(path(QStringLiteral("complete")));
        }
        database::set_db_path(path(QStringLiteral("tandrel.db")));
        if (!reused)
            QFile::remove(database::db_path());
        database::init_db();
    }
    QString path(const QString& name) const { return QDir(m_root).filePath(name); }
    // Marks a kept fixture as whole, to be used as it is next time.
    void done() const {
        if (!m_temporary)
            QFile(path(QStringLiteral("complete"))).open(QIODevice::WriteOnly);
    }

    bool reused = false;

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
};

inline std::string log_name(long index, long files_step) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%07ld.%s", index,
                  index % (4 * files_step) == 0 ? "mp4" : "jpg");
    return name;
}

inline std::string file_name(long file, long files_step) {
    const long index = file * files_step;
    if (file % 11 == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%07ld_new.%s", index,
                      index % (4 * files_step) == 0 ? "mp4" : "jpg");
        return name;
    }
    return log_name(index, files_step);
}

// The number of files of make_folder(files) that are not logged.
inline long unposted_count(long files) {
    return (files + 10) / 11;
}

// A folder of `files` empty media files (the scan reads no contents).
inline QString make_folder(const QString& path, long files, long files_step) {
    QDir().mkpath(path);
    const QByteArray base = QFile::encodeName(path) + '/';
    for (long i = 0; i < files; ++i) {
        const QByteArray file = base + QByteArray::fromStdString(file_name(i, files_step));
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            fail("cannot create a media file");
        ::close(fd);
    }
    return path;
}

// Whether a name of the log belongs to one of make_folder's unposted files (whose own name
// differs from it by "_new").
inline bool names_unposted_file(long index, long files_step) {
    return index % files_step == 0 && (index / files_step) % 11 == 0;
}

// A Page with `rows` post-log rows in the database at database::db_path() (already initialised):
// the names 0 to rows - 1, less those of the unposted files when `only_posted` is set, so that
// every row names a file of the folder. Its token is stored as plain text, which reads back as
// the token without the credential store.
inline qint64 make_logged_page(const std::string& name, const QString& folder, long rows,
                               long files_step, bool only_posted = false) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database::db_path().toUtf8().constData(), &db) != SQLITE_OK)
        fail("cannot open the database");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO pages (name, fb_page_id, page_token, image_folder, timezone, "
                       "start_date) VALUES (?, ?, 'bench-token', ?, 'America/New_York', "
                       "'2024-05-02')",
                       -1, &insert, nullptr);
    const std::string fb_id = "fb-" + name;
    const QByteArray folder_text = folder.toUtf8();
    sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, fb_id.c_str(), int(fb_id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, folder_text.constData(), int(folder_text.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE)
        fail(sqlite3_errmsg(db));
    sqlite3_finalize(insert);
    const qint64 page = sqlite3_last_insert_rowid(db);
    sqlite3_prepare_v2(db,
                       "INSERT INTO post_log (page_id, image_filename, caption, scheduled_time, "
                       "fb_post_id, status, created_at) VALUES (?, ?, 'A caption for the post', "
                       "'2024-05-01T11:45:00-04:00', ?, ?, datetime(1600000000 + ?, 'unixepoch'))",
                       -1, &insert, nullptr);
    for (long i = 0; i < rows; ++i) {
        if (only_posted && names_unposted_file(i, files_step))
            continue;
        const std::string file = log_name(i, files_step);
        const std::string post_id = "1234567890_" + std::to_string(i);
        const bool failed = i % 50 == 0;
        sqlite3_bind_int64(insert, 1, page);
        sqlite3_bind_text(insert, 2, file.c_str(), int(file.size()), SQLITE_TRANSIENT);
        if (failed)
            sqlite3_bind_null(insert, 3);
        else
            sqlite3_bind_text(insert, 3, post_id.c_str(), int(post_id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, failed ? "failed" : "scheduled", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 5, i);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail(sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    sqlite3_close(db);
    return page;
}

} // namespace bench

#pragma once

#include <optional>
#include <stdexcept>

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>

// Storage: the SQLite database in the data folder, its schema and the Page and post-log
// operations. Every operation opens its own connection (foreign keys on, a 5-second busy wait),
// does one piece of work, commits when it wrote and closes the connection, so any thread may call
// any operation. Failures are not caught here: they reach the caller as DatabaseError (or
// CredentialStoreError for the token seal), and nothing of a failed statement is stored.
namespace database {

// One daily post time on the 24-hour clock.
struct PostTime {
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    friend bool operator==(const PostTime&, const PostTime&) = default;
};

// One row of `pages`. `page_token` is the usable (unsealed) token; `post_times` the stored JSON.
struct Page {
    qint64 id = 0;
    QString name;
    QString fb_page_id;
    QString page_token;
    QString image_folder;
    QString caption_mode = QStringLiteral("auto");
    QString post_times = QStringLiteral("[[11,45],[20,30]]");
    QString timezone = QStringLiteral("America/New_York");
    std::optional<QString> start_date;
    qint64 days_out = 45;
    qint64 batch_size = 30;
    QString media_mode = QStringLiteral("photos");
};

// One row of `post_log`: one attempt to schedule one file for one Page.
struct PostLogEntry {
    qint64 id = 0;
    qint64 page_id = 0;
    QString image_filename;
    std::optional<QString> caption;
    QString scheduled_time; // ISO 8601 with offset, e.g. 2024-05-01T11:45:00-04:00
    std::optional<QString> fb_post_id;
    QString status;     // "scheduled" or "failed"
    QString created_at; // UTC, "YYYY-MM-DD HH:MM:SS"
};

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's credential store could not be reached or refused a request. Its message names
// the credential store and never holds a token.
class CredentialStoreError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// --- connection and schema ---------------------------------------------------------------

// The database file. Worked out once at start-up (data folder + "tandrel.db"); tests point it at
// a temporary folder.
QString db_path();
void set_db_path(const QString& path);

// Creates whatever part of the schema is missing and adds `media_mode` to an older `pages` table.
void init_db();

// --- Pages ----------------------------------------------------------------------------------

QList<Page> get_all_pages(); // ordered by name, code-point order
std::optional<Page> get_page(qint64 page_id);

struct NewPageOptions {
    QString image_folder;
    QString caption_mode = QStringLiteral("auto");
    QList<PostTime> post_times = {{11, 45}, {20, 30}};
    std::optional<QString> timezone;   // default: _detect_timezone()
    std::optional<QString> start_date; // default: today's local date, YYYY-MM-DD
    qint64 days_out = 45;
    qint64 batch_size = 30;
};
qint64 add_page(const QString& name, const QString& fb_page_id, const QString& page_token,
                const NewPageOptions& options = {});

// Column name and value pairs. Names must be columns of `pages` (other than `id`); any other name
// throws DatabaseError before any SQL is built. A `post_times` value may be text (written
// unchanged) or a QList<PostTime> (written as JSON, "[[11, 45], [20, 30]]"). A `page_token` value
// is sealed before it is written. No pairs: nothing happens, no connection is opened.
using ColumnValues = QList<QPair<QString, QVariant>>;
void update_page(qint64 page_id, const ColumnValues& values);

void delete_page(qint64 page_id);

// --- post log -----------------------------------------------------------------------------

QSet<QString> get_posted_filenames(qint64 page_id);
void log_post(qint64 page_id, const QString& image_filename, const QString& caption,
              const QString& scheduled_time, const std::optional<QString>& fb_post_id,
              const QString& status = QStringLiteral("scheduled"));
QList<PostLogEntry> get_post_log(qint64 page_id, int limit = 200);
qint64 get_post_stats(qint64 page_id);

// --- helpers --------------------------------------------------------------------------------

QString _detect_timezone();

// "[[11, 45], [20, 30]]"
QString post_times_to_json(const QList<PostTime>& times);
// The stored order; no value unless the text is a JSON list of [hour, minute] pairs with hours
// 0..23 and minutes 0..59.
std::optional<QList<PostTime>> parse_post_times(const QString& json);

} // namespace database

Q_DECLARE_METATYPE(database::PostTime)
Q_DECLARE_METATYPE(QList<database::PostTime>)

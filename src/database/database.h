#pragma once

#include <optional>
#include <stdexcept>

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "records/page.h"

// Storage: the SQLite database in the data folder, its schema and the Page and post-log
// operations. Every operation opens its own connection (foreign keys on, a 5-second busy wait),
// does one piece of work, commits when it wrote and closes the connection, so any thread may call
// any operation. Failures are not caught here: they reach the caller as DatabaseError (or
// CredentialStoreError for the token seal), and nothing of a failed statement is stored.
namespace database {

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

// Pages as stored: their tokens stay sealed (records::StoredToken), so listing and reading Pages
// never waits on the credential store.
QList<records::Page> get_all_pages(); // ordered by name, code-point order
std::optional<records::Page> get_page(qint64 page_id);

// The usable token of `page`. A sealed token needs the master key from the credential store: the
// first call of a process asks the store for it (which may take up to
// detail::CREDENTIAL_STORE_TIMEOUT_S, so the GUI thread never calls this), later calls reuse it.
// Throws CredentialStoreError, naming the credential store, when the store is locked, absent,
// reset or does not answer, or when the stored value does not open with the key; it never
// answers with a token it could not read. That error is what a "Locked" badge stands for.
QString unseal_token(const records::Page& page);

struct NewPageOptions {
    QString image_folder;
    QString caption_mode = records::caption_mode::AUTO;
    QList<records::PostTime> post_times = {{11, 45}, {20, 30}};
    std::optional<QString> timezone;   // default: _detect_timezone()
    std::optional<QString> start_date; // default: today's local date, YYYY-MM-DD
    qint64 days_out = 45;
    qint64 batch_size = 30;
};
qint64 add_page(const QString& name, const QString& fb_page_id, const QString& page_token,
                const NewPageOptions& options = {});

// Column name and value pairs. Names must be columns of `pages` (other than `id`); any other name
// throws DatabaseError before any SQL is built. A `post_times` value may be text (written
// unchanged) or a QList<records::PostTime> (written as JSON, "[[11, 45], [20, 30]]"). A
// `page_token` value is sealed before it is written (add_page seals too); the credential store's
// master key is created then only while no sealed value exists in the database. No pairs: nothing
// happens, no connection is opened.
using ColumnValues = QList<QPair<QString, QVariant>>;
void update_page(qint64 page_id, const ColumnValues& values);

void delete_page(qint64 page_id);

// --- post log -----------------------------------------------------------------------------

// Every logged name of the Page, whatever its status: "pending" and "failed" rows count as posted.
QSet<QString> get_posted_filenames(qint64 page_id);
void log_post(qint64 page_id, const QString& image_filename, const QString& caption,
              const QString& scheduled_time, const std::optional<QString>& fb_post_id,
              const QString& status = records::post_status::SCHEDULED);
QList<records::PostLogEntry> get_post_log(qint64 page_id, int limit = 200);
qint64 get_post_stats(qint64 page_id);

// Intent before upload: writes the item's row with status "pending" and no post id, committed at
// once, and returns the row's id.
qint64 log_pending_post(qint64 page_id, const QString& image_filename, const QString& caption,
                        const QString& scheduled_time);

// The outcome of the upload that `entry.id` announced: its status and post id. A row that is no
// longer there (a check with Facebook removed it meanwhile) is written again with `entry`'s values.
void settle_post(const records::PostLogEntry& entry);

// A pending row that Facebook confirmed: "scheduled" with Facebook's id. False when the row is no
// longer pending.
bool confirm_pending_post(qint64 row_id, const QString& fb_post_id);

// Removes a row that is still pending, so its file is offered again; a settled row stays.
void remove_pending_post(qint64 row_id);

// The Page's pending rows, oldest first.
QList<records::PostLogEntry> get_pending_posts(qint64 page_id);

// Every post id logged for the Page.
QSet<QString> get_post_ids(qint64 page_id);

// The names of the Page's rows "scheduled" or "pending" that were written at or after `since`.
QStringList get_active_filenames_since(qint64 page_id, const QDateTime& since);

// The Page's "failed" rows: how many there are, and removing them all (their files are then
// offered again). Returns the number removed.
qint64 count_failed_posts(qint64 page_id);
qint64 remove_failed_posts(qint64 page_id);

// The Page's rows with one of `statuses` whose scheduled time lies after `now`, soonest first; at
// most `limit` of them. Only rows from about a day before `now` onward are read, through the
// index on (page_id, scheduled_time), so the length of the log costs nothing.
QList<records::PostLogEntry> get_upcoming_posts(qint64 page_id, const QDateTime& now,
                                                const QStringList& statuses, int limit);

// --- helpers --------------------------------------------------------------------------------

QString _detect_timezone();

} // namespace database

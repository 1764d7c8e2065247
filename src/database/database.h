#pragma once

#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include "records/fingerprint.h"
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

class NameSet;

// A set of file names held as one block of UTF-8 text in code-point order, with the end of each
// name. Building it costs little more than reading the names: a QSet<QString> costs a string, a
// hash and a slot per name, three times the read of 100,000 names. Looking a name up is a binary
// search.
class NameSet {
public:
    qsizetype size() const { return m_ends.size(); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    bool contains(QStringView name) const;
    // The names in code-point order.
    QString at(qsizetype index) const;
    // As Qt's set, for callers that want one.
    operator QSet<QString>() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QString;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QString;
        QString operator*() const { return m_set->at(m_index); }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class NameSet;
        const_iterator(const NameSet* set, qsizetype index) : m_set(set), m_index(index) {}
        const NameSet* m_set = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend NameSet get_posted_filenames(qint64 page_id);
    // Adds a name after every name already held, which all sort before it.
    void append(QByteArrayView utf8);
    QByteArrayView utf8_at(qsizetype index) const;

    QByteArray m_text;
    QList<qsizetype> m_ends;
};

// The distinct file names logged for a Page, whatever their status: "pending" and "failed"
// rows count as posted.
NameSet get_posted_filenames(qint64 page_id);

// The distinct file names logged for a Page from `first` to `last` inclusive, ascending in
// code-point order (the byte order of UTF-8, SQLite's default collation), each handed to `visit`
// as UTF-8 bytes that stay valid only during the call. Streamed off an index: however long the
// log, nothing is gathered in memory.
void read_logged_names(qint64 page_id, const QString& first, const QString& last,
                       const std::function<void(QByteArrayView utf8)>& visit);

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

// The Page's pending rows, oldest first, with what their uploads got to.
QList<records::PostLogEntry> get_pending_posts(qint64 page_id);

// Every Page's pending rows, oldest first, with what their uploads got to.
QList<records::PostLogEntry> get_all_pending_posts();

// A pending row's upload attempt began at `at` (and has not ended yet).
void mark_upload_sent(qint64 row_id, const QDateTime& at);

// A pending row's upload attempt ended at `at` without an answer that settled the row.
void mark_upload_ended(qint64 row_id, const QDateTime& at);

// The id Facebook gave a pending row's media before the post was asked for.
void record_media_id(qint64 row_id, const QString& media_id);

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

// --- fingerprint cache --------------------------------------------------------------------

// The fingerprints stored for the files at `paths`, in the same order; no value where none is
// stored. Whether an entry still fits its file (size and modification time) is the caller's to
// judge.
QList<std::optional<records::FileFingerprint>> find_cached_fingerprints(const QStringList& paths);

// Stores the fingerprints of files, each replacing what was stored for its path, in one
// transaction.
void store_cached_fingerprints(const QList<QPair<QString, records::FileFingerprint>>& entries);

// The paths whose stored exact fingerprint is `exact`, in path order.
QStringList cached_paths_with(const QByteArray& exact);

// --- helpers --------------------------------------------------------------------------------

QString _detect_timezone();

} // namespace database

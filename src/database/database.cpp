/*
 * Stores Pages, their post log and a cache of media fingerprints in one SQLite file. set_db_path
 * names the file and init_db creates or upgrades its tables; both must have run before the other
 * functions query it. Each operation opens its own Connection, so what the callers share is the
 * path, guarded by a mutex, and the file itself. Page tokens are sealed on the way in and stay
 * sealed in the returned Page until unseal_token is called. A post can be logged as pending,
 * gather the marks of its upload, and then be confirmed, settled or removed.
 */
#include "database/database.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include <QFile>
#include <QVarLengthArray>

#include "common/paths.h"
#include "common/seams.h"
#include "common/text.h"
#include "database/queries.h"
#include "database/sqlite.h"
#include "database/timezone_detect.h"
#include "database/token_seal.h"
#include "records/log_time.h"
#include "records/post_times.h"

namespace database {
namespace {

using detail::Connection;
using detail::Statement;
using records::Page;
using records::post_times_to_json;
using records::PostLogEntry;
using records::PostTime;

// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// neither the mutex nor the path depends on the order in which globals are initialised.
std::mutex& path_mutex() {
    static std::mutex m;
    return m;
}

// Hands out a reference to the shared string, so the caller must hold path_mutex for as long as it
// uses it.
QString& path_storage() {
    static QString path;
    return path;
}

// Works on a copy of the path taken under the lock, so a set_db_path in another thread affects
// later connections and not the one being opened here.
Connection get_connection() {
    const QString path = db_path();
    if (path.isEmpty())
        throw DatabaseError("The database file has not been chosen");
    return Connection(path);
}

// pages, as created before media_mode existed; the migration step adds that column last. Every
// statement is skipped when its object exists, so a database from an older version gains the
// indexes it lacks at its next start. The index on created_at serves the log window: a Page's
// newest rows are read off its end, never sorted.
constexpr char SCHEMA[] = R"sql(
CREATE TABLE IF NOT EXISTS pages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    fb_page_id TEXT NOT NULL,
    page_token TEXT NOT NULL,
    image_folder TEXT NOT NULL DEFAULT '',
    caption_mode TEXT NOT NULL DEFAULT 'auto',
    post_times TEXT NOT NULL DEFAULT '[[11,45],[20,30]]',
    timezone TEXT NOT NULL DEFAULT 'America/New_York',
    start_date TEXT,
    days_out INTEGER NOT NULL DEFAULT 45,
    batch_size INTEGER NOT NULL DEFAULT 30
);
CREATE TABLE IF NOT EXISTS post_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    page_id INTEGER NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
    image_filename TEXT NOT NULL,
    caption TEXT,
    scheduled_time TEXT NOT NULL,
    fb_post_id TEXT,
    status TEXT NOT NULL DEFAULT 'scheduled',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_post_log_page ON post_log(page_id);
CREATE INDEX IF NOT EXISTS idx_post_log_filename ON post_log(page_id, image_filename);
CREATE INDEX IF NOT EXISTS idx_post_log_created ON post_log(page_id, created_at, id);
CREATE INDEX IF NOT EXISTS idx_post_log_schedule ON post_log(page_id, scheduled_time);
CREATE INDEX IF NOT EXISTS idx_post_log_status ON post_log(page_id, status);
)sql";

// The fingerprints of media files, so that a file is read again only when its size or
// modification time changed. Keyed by the file's path; looked up by exact fingerprint to find
// where else the same bytes lie.
constexpr char FINGERPRINT_SCHEMA[] = R"sql(
CREATE TABLE IF NOT EXISTS fingerprint_cache (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL,
    exact BLOB NOT NULL,
    perceptual_done INTEGER NOT NULL DEFAULT 0,
    perceptual INTEGER,
    reason TEXT
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_fingerprint_exact ON fingerprint_cache(exact);
)sql";

// The column list for the Page queries; page_from looks the values up by these names, so a field
// added there has to be added here too. media_mode exists only after init_db has run its
// migration.
constexpr char PAGE_COLUMNS[] =
    "id, name, fb_page_id, page_token, image_folder, caption_mode, "
    "post_times, timezone, start_date, days_out, batch_size, media_mode";

// The only names update_page accepts; SQL is built from these literals, never from the caller's
// text.
constexpr const char* UPDATABLE_COLUMNS[] = {
    "name",     "fb_page_id", "page_token", "image_folder", "caption_mode", "post_times",
    "timezone", "start_date", "days_out",   "batch_size",   "media_mode"};

// Returns the program's own literal and not the caller's text, so the pointer stays valid for the
// whole run. The match is case-sensitive, and an unknown name gives null.
const char* column_named(const QString& name) {
    for (const char* column : UPDATABLE_COLUMNS)
        if (name == QLatin1String(column))
            return column;
    return nullptr;
}

// The statement must be standing on a row, that is, its last step() returned true. Only start_date
// may be NULL in the table, so it alone is read as optional.
Page page_from(const Statement& row) {
    Page page;
    page.id = row.int64("id");
    page.name = row.text("name");
    page.fb_page_id = row.text("fb_page_id");
    page.page_token = records::StoredToken(row.text("page_token"));
    page.image_folder = row.text("image_folder");
    page.caption_mode = row.text("caption_mode");
    page.post_times = row.text("post_times");
    page.timezone = row.text("timezone");
    page.start_date = row.optional_text("start_date");
    page.days_out = row.int64("days_out");
    page.batch_size = row.int64("batch_size");
    page.media_mode = row.text("media_mode");
    return page;
}

// Leaves out the upload columns, which only the queries for pending rows add. entry_from reads
// these by name.
constexpr char LOG_COLUMNS[] =
    "id, page_id, image_filename, caption, scheduled_time, fb_post_id, status, created_at";

PostLogEntry entry_from(const Statement& row) {
    PostLogEntry entry;
    entry.id = row.int64("id");
    entry.page_id = row.int64("page_id");
    entry.image_filename = row.text("image_filename");
    entry.caption = row.optional_text("caption");
    entry.scheduled_time = row.text("scheduled_time");
    entry.fb_post_id = row.optional_text("fb_post_id");
    entry.status = row.text("status");
    entry.created_at = row.text("created_at");
    return entry;
}

// id and created_at are left to the table's defaults, so the creation time is SQLite's UTC clock.
// The connection is passed in so that a caller can keep the insert inside its transaction or ask
// for the new row's id afterwards.
void insert_log_row(Connection& db, qint64 page_id, const QString& image_filename,
                    const QString& caption, const QString& scheduled_time,
                    const std::optional<QString>& fb_post_id, const QString& status) {
    db.prepare("INSERT INTO post_log (page_id, image_filename, caption, scheduled_time, "
               "fb_post_id, status) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, page_id)
        .bind(2, image_filename)
        .bind(3, caption)
        .bind(4, scheduled_time)
        .bind(5, fb_post_id)
        .bind(6, status)
        .run();
}

// Whether any Page holds a sealed token: the credential store's master key may then exist even
// when the store says it does not (a locked store answers "not found"), and is never replaced.
bool any_sealed_token() {
    Connection db = get_connection();
    Statement query = db.prepare("SELECT EXISTS (SELECT 1 FROM pages WHERE substr(page_token, 1, "
                                 "?) = ?) AS sealed");
    // The marker's length and the marker are bound together, so the query compares exactly that
    // many leading characters. EXISTS lets SQLite stop at the first match.
    const QString marker = QLatin1String(detail::SEALED_MARKER);
    query.bind(1, qint64(marker.size())).bind(2, marker);
    return query.step() && query.int64("sealed") != 0;
}

// The second argument is true only while no stored token carries the marker. The table is queried
// anew for each token, so the answer changes once the first sealed token has been written.
QString seal(const QString& token) {
    return detail::seal_token(token, !any_sealed_token());
}

// A value of update_page, ready to bind.
struct Bound {
    // Points at one of the UPDATABLE_COLUMNS literals. At most one of the three values that follow
    // is set, and none set means NULL.
    const char* column;
    std::optional<QString> text;
    std::optional<qint64> integer;
    std::optional<double> real;
};

// Decides in a fixed order: NULL first, then the two columns with a form of their own, then the
// value's type. Because NULL comes first, a missing token is not sealed as if it were text.
Bound bound_value(const char* column, const QVariant& value) {
    Bound bound{column, {}, {}, {}};
    const QString name = QLatin1String(column);
    if (!value.isValid() || value.isNull())
        return bound; // NULL; the NOT NULL columns refuse it
    // A token may not reach the generic text case further down, which would store it unsealed; a
    // value of another type is refused here.
    if (name == u"page_token") {
        if (value.typeId() != QMetaType::QString)
            throw DatabaseError("page_token must be text");
        bound.text = seal(value.toString());
        return bound;
    }
    // Only a list of times is converted. Text that already holds the JSON falls through to the
    // string case and is stored as given.
    if (name == u"post_times" && value.typeId() == qMetaTypeId<QList<PostTime>>()) {
        bound.text = post_times_to_json(value.value<QList<PostTime>>());
        return bound;
    }
    // Booleans are stored as 0 or 1, since SQLite has no type for them. A type not listed, such as
    // a date, is refused and not turned into text by guesswork.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        bound.integer = value.toLongLong();
        return bound;
    case QMetaType::Double:
    case QMetaType::Float:
        bound.real = value.toDouble();
        return bound;
    case QMetaType::QString:
        bound.text = value.toString();
        return bound;
    default:
        throw DatabaseError("Unsupported value for column " + std::string(column));
    }
}

// Hands the Page's logged names to `visit`, each once, in code-point order: all of them, or
// those from `range->first` to `range->second`.
void walk_logged_names(qint64 page_id, const std::optional<std::pair<QString, QString>>& range,
                       const std::function<void(QByteArrayView utf8)>& visit) {
    // The queries deliver a name once per log row, so repeats arrive next to each other and
    // comparing with the previous name is enough to drop them. No set of all names is needed.
    Connection db = get_connection();
    // The name before, in a buffer kept from name to name.
    QVarLengthArray<char, 256> previous;
    // Tells "no name yet" from "the previous name was empty"; without it an empty first name would
    // equal the empty buffer and be dropped.
    bool any = false;
    detail::TextSink sink(db, detail::NAME_SINK, [&](QByteArrayView name) {
        const size_t length = size_t(name.size());
        if (any) {
            const size_t before = size_t(previous.size());
            // memcmp compares unsigned bytes, which for UTF-8 is code-point order. When the shared
            // part is equal the shorter name comes first: "img.jpg" before "img.jpg2".
            int order = std::memcmp(name.data(), previous.data(), std::min(length, before));
            if (order == 0)
                order = (length > before) - (length < before);
            if (order == 0)
                return;
            // A name that sorts before its predecessor would break the binary search in
            // NameSet::contains and could let repeats through, so the walk stops with an error.
            if (order < 0)
                throw DatabaseError("The post log's names came out of order");
        }
        any = true;
        // The bytes are copied because the view describes only the current name, while the
        // comparison needs them when the next one arrives.
        previous.resize(qsizetype(length));
        std::memcpy(previous.data(), name.data(), length);
        visit(name);
    });
    // The range form takes two more parameters, the first and last name, bound after the Page's
    // id.
    Statement query =
        db.prepare(range ? detail::LOGGED_NAMES_BETWEEN_QUERY : detail::LOGGED_NAMES_QUERY);
    query.bind(1, page_id);
    if (range)
        query.bind(2, range->first).bind(3, range->second);
    sink.run(query);
}

} // namespace

// Returns a copy, so the caller can go on using it after the lock is released.
QString db_path() {
    std::lock_guard lock(path_mutex());
    return path_storage();
}

void set_db_path(const QString& path) {
    std::lock_guard lock(path_mutex());
    path_storage() = path;
}

namespace {

// Adds a column to a table made by an older version; the column is there already at every start
// after the first.
void add_column(Connection& db, const char* alter) {
    // SQLite's ADD COLUMN has no IF NOT EXISTS, so the existing column is recognised by the start
    // of the error text. Any other error is passed on. The failed statement leaves the surrounding
    // transaction open, so init_db can continue with its next step.
    try {
        db.exec(alter);
    } catch (const DatabaseError& e) {
        if (!QByteArray(e.what()).startsWith("duplicate column name"))
            throw;
    }
}

} // namespace

void init_db() {
    // The file holds sealed tokens and the whole post log: the owner's alone. It is made so
    // before SQLite first opens it (SQLite would create it open to all), and a file left open by
    // an older version is closed again. SQLite gives its journal the file's own mode.
    const QString path = db_path();
    // An empty path is not touched here; get_connection below reports it with an exception.
    if (!path.isEmpty()) {
        QFile file(path);
        // NewOnly makes the open fail when the file has appeared since the check, so existing data
        // is never truncated. The result is ignored because the steps after it run either way.
        if (!file.exists())
            (void)file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                            QFile::ReadOwner | QFile::WriteOwner);
        common::restrict_to_owner(path);
    }
    Connection db = get_connection();
    // Tables, added columns and indexes belong to one transaction, so another connection does not
    // see a half-upgraded schema.
    db.begin();
    db.exec(SCHEMA);
    // SQLite accepts a new NOT NULL column only with a default that is not NULL; rows from before
    // the column then read as 'photos'.
    add_column(db, "ALTER TABLE pages ADD COLUMN media_mode TEXT NOT NULL DEFAULT 'photos'");
    // What a pending row's upload got to (PostLogEntry): the media id Facebook gave before the
    // post was asked for, and when the latest attempt began and ended, as UTC text.
    add_column(db, "ALTER TABLE post_log ADD COLUMN media_id TEXT");
    // Both times may be NULL: rows that never began an upload, and rows older than these columns,
    // have none.
    add_column(db, "ALTER TABLE post_log ADD COLUMN request_sent_at TEXT");
    add_column(db, "ALTER TABLE post_log ADD COLUMN request_ended_at TEXT");
    db.exec(FINGERPRINT_SCHEMA);
    db.commit();
}

QList<Page> get_all_pages() {
    QList<Page> pages;
    Connection db = get_connection();
    // SQLite's default BINARY collation compares the UTF-8 bytes: code-point order,
    // case-sensitive.
    Statement query = db.prepare(
        QStringLiteral("SELECT %1 FROM pages ORDER BY name").arg(QLatin1String(PAGE_COLUMNS)));
    while (query.step())
        pages.append(page_from(query));
    return pages;
}

std::optional<Page> get_page(qint64 page_id) {
    Connection db = get_connection();
    Statement query = db.prepare(
        QStringLiteral("SELECT %1 FROM pages WHERE id = ?").arg(QLatin1String(PAGE_COLUMNS)));
    query.bind(1, page_id);
    if (!query.step())
        return std::nullopt;
    return page_from(query);
}

// Works from the token held in the given Page and does not read the table again, so a Page loaded
// before a token change yields the older token.
QString unseal_token(const Page& page) {
    return detail::unseal(page.page_token.stored());
}

qint64 add_page(const QString& name, const QString& fb_page_id, const QString& page_token,
                const NewPageOptions& options) {
    // Sealed first: when the credential store is unreachable nothing is written.
    const QString sealed = seal(page_token);
    // Without a start date the Page starts today by the local calendar, and today comes from the
    // replaceable clock. The text form yyyy-MM-dd sorts in date order.
    const QString start_date = options.start_date
                                   ? *options.start_date
                                   : common::now().toLocalTime().date().toString(u"yyyy-MM-dd");

    Connection db = get_connection();
    // media_mode is not listed, so a new Page takes the column's default, 'photos'.
    Statement insert = db.prepare(
        "INSERT INTO pages (name, fb_page_id, page_token, image_folder, caption_mode, post_times, "
        "timezone, start_date, days_out, batch_size) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, name)
        .bind(2, fb_page_id)
        .bind(3, sealed)
        .bind(4, options.image_folder)
        .bind(5, options.caption_mode)
        .bind(6, post_times_to_json(options.post_times))
        .bind(7, options.timezone ? *options.timezone : _detect_timezone())
        .bind(8, start_date)
        .bind(9, options.days_out)
        .bind(10, options.batch_size);
    insert.run();
    // SQLite keeps the last row id per connection, so it is asked on the connection that did the
    // insert; a Page added elsewhere at the same time cannot disturb it.
    return db.last_insert_rowid();
}

// Checks and converts everything before the UPDATE is run, so one bad name or value leaves the
// whole row unchanged. An empty list returns at once, since "SET" with nothing after it would not
// be valid SQL.
void update_page(qint64 page_id, const ColumnValues& values) {
    if (values.isEmpty())
        return;
    // Names are resolved in a pass of their own, so an unknown column is reported before any token
    // is sealed. Both lists keep the order of the given values, which is what ties a placeholder
    // to its value later.
    QList<const char*> columns;
    for (const auto& [name, value] : values) {
        const char* column = column_named(name);
        if (!column)
            throw DatabaseError("no such column in pages: " + name.toStdString());
        columns.append(column);
    }
    QList<Bound> bound;
    for (qsizetype i = 0; i < values.size(); ++i)
        bound.append(bound_value(columns[i], values[i].second));

    // With name and days_out this builds "UPDATE pages SET name = ?, days_out = ? WHERE id = ?".
    // Only literals enter the text; the values are bound.
    QByteArray sql = "UPDATE pages SET ";
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            sql += ", ";
        sql += columns[i];
        sql += " = ?";
    }
    sql += " WHERE id = ?";

    Connection db = get_connection();
    Statement update = db.prepare(sql.constData());
    // SQLite numbers parameters from 1. The index advances for NULL values too, so after the loop
    // it stands on the id's placeholder: 3 in the example of two columns.
    int index = 1;
    for (const Bound& b : bound) {
        if (b.text)
            update.bind(index, *b.text);
        else if (b.integer)
            update.bind(index, *b.integer);
        else if (b.real)
            update.bind(index, *b.real);
        else
            update.bind_null(index);
        ++index;
    }
    update.bind(index, page_id);
    // An id that does not exist matches no row, and the call ends without an error.
    update.run();
}

// The Page's log rows are tied to it by ON DELETE CASCADE in the schema, which SQLite follows only
// on a connection with foreign keys switched on.
void delete_page(qint64 page_id) {
    Connection db = get_connection();
    db.prepare("DELETE FROM pages WHERE id = ?").bind(1, page_id).run();
}

// A binary search over the half-open range from low to high, which relies on the names having been
// appended in code-point order. The stored bytes are compared in place, so a lookup decodes no
// names.
bool NameSet::contains(QStringView name) const {
    qsizetype low = 0;
    qsizetype high = size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const int order = common::compare_codepoint(name, utf8_at(middle));
        if (order == 0)
            return true;
        // The middle entry has been ruled out in both cases: high moves onto it and low moves past
        // it, so the range shrinks on every turn and the loop ends.
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

QString NameSet::at(qsizetype index) const {
    return QString::fromUtf8(utf8_at(index));
}

// Decodes and copies every name, and the result has no order; for single lookups contains() does
// without that cost.
NameSet::operator QSet<QString>() const {
    QSet<QString> names;
    names.reserve(size());
    for (const QString& name : *this)
        names.insert(name);
    return names;
}

// Adds at the end without sorting or checking, so the caller must supply names in ascending order
// and without repeats, as walk_logged_names does.
void NameSet::append(QByteArrayView utf8) {
    m_text.append(utf8);
    m_ends.append(m_text.size());
}

// All names lie in one buffer and m_ends holds where each stops. After "a.jpg" and "bc.jpg" the
// ends are 5 and 11, so index 1 is the six bytes from 5. The index must be in range, and the view
// must not be used after another append, which may move the buffer.
QByteArrayView NameSet::utf8_at(qsizetype index) const {
    const qsizetype start = index == 0 ? 0 : m_ends.at(index - 1);
    return QByteArrayView(m_text).sliced(start, m_ends.at(index) - start);
}

NameSet get_posted_filenames(qint64 page_id) {
    NameSet names;
    walk_logged_names(page_id, std::nullopt, [&](QByteArrayView name) { names.append(name); });
    return names;
}

void read_logged_names(qint64 page_id, const QString& first, const QString& last,
                       const std::function<void(QByteArrayView utf8)>& visit) {
    walk_logged_names(page_id, std::pair(first, last), visit);
}

void log_post(qint64 page_id, const QString& image_filename, const QString& caption,
              const QString& scheduled_time, const std::optional<QString>& fb_post_id,
              const QString& status) {
    Connection db = get_connection();
    insert_log_row(db, page_id, image_filename, caption, scheduled_time, fb_post_id, status);
}

QList<PostLogEntry> get_post_log(qint64 page_id, int limit) {
    QList<PostLogEntry> entries;
    Connection db = get_connection();
    // Rows of the same second keep their writing order through the id, newest first.
    Statement query = db.prepare(detail::POST_LOG_QUERY);
    query.bind(1, page_id).bind(2, qint64(limit));
    while (query.step())
        entries.append(entry_from(query));
    return entries;
}

// Narrows by text in SQL and decides by instant in code, because times in different offsets do not
// sort as text: "09:00+09:00" is midnight UTC and comes before "01:00+00:00", yet its text sorts
// after it. Rows whose time cannot be parsed are skipped, and a post due exactly at `now` does not
// count as ahead.
QList<PostLogEntry> get_upcoming_posts(qint64 page_id, const QDateTime& now,
                                       const QStringList& statuses, int limit) {
    QList<std::pair<QDateTime, PostLogEntry>> ahead;
    // Without statuses there is nothing to match. A limit below zero has to be caught here because
    // SQLite reads a negative LIMIT as no limit.
    if (statuses.isEmpty() || limit <= 0)
        return {};
    // Scheduled times are ISO text in the offset of their own zone, which lies between -12:00 and
    // +14:00 hours: an instant after `now` never reads a date before now's date at -12:00. That
    // bound is a range on the (page_id, scheduled_time) index; the exact test is made below.
    const QDateTime instant = now.toUTC();
    // At 06:00 UTC on 2024-05-01 it is still 18:00 the day before at -12:00, so the bound is
    // "2024-04-30". A bare date is a prefix of that day's times and sorts before them, so the
    // whole day is included.
    const QString earliest_date =
        instant.addSecs(-12 * 3600).date().toString(Qt::ISODate); // "2024-05-01" sorts first
    // Only question marks enter the SQL, one per status; two statuses give "?, ?".
    QString placeholders;
    for (qsizetype i = 0; i < statuses.size(); ++i)
        placeholders += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    {
        Connection db = get_connection();
        Statement query = db.prepare(
            QStringLiteral("SELECT %1 FROM post_log WHERE page_id = ? AND scheduled_time >= ? AND "
                           "status IN (%2) ORDER BY scheduled_time LIMIT ?")
                .arg(QLatin1String(LOG_COLUMNS), placeholders));
        query.bind(1, page_id).bind(2, earliest_date);
        // Parameters 1 and 2 are taken by the Page and the date. Two statuses use 3 and 4, which
        // leaves 5 for the limit.
        int next = 3;
        for (const QString& status : statuses)
            query.bind(next++, status);
        query.bind(next, qint64(limit));
        while (query.step()) {
            PostLogEntry entry = entry_from(query);
            QDateTime when = QDateTime::fromString(entry.scheduled_time, Qt::ISODate);
            if (when.isValid() && when > instant)
                ahead.append({std::move(when), std::move(entry)});
        }
    }
    // Text order is instant order only within one offset.
    std::stable_sort(ahead.begin(), ahead.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<PostLogEntry> entries;
    entries.reserve(ahead.size());
    // The entries are moved out of the sorted pairs, which are not used again.
    for (auto& [when, entry] : ahead)
        entries.append(std::move(entry));
    return entries;
}

// Counts files and not rows: an image logged three times counts once. The status is not looked at,
// so failed and pending rows count as well.
qint64 get_post_stats(qint64 page_id) {
    Connection db = get_connection();
    Statement query =
        db.prepare("SELECT COUNT(DISTINCT image_filename) AS n FROM post_log WHERE page_id = ?");
    query.bind(1, page_id);
    return query.step() ? query.int64("n") : 0;
}

// The returned id is the handle for the calls that follow the upload: marking it sent or ended,
// recording the media id, and confirming or removing the row.
qint64 log_pending_post(qint64 page_id, const QString& image_filename, const QString& caption,
                        const QString& scheduled_time) {
    Connection db = get_connection();
    insert_log_row(db, page_id, image_filename, caption, scheduled_time, std::nullopt,
                   records::post_status::PENDING);
    return db.last_insert_rowid();
}

// Writes the final outcome whatever the row's present status, unlike the functions that touch only
// pending rows.
void settle_post(const PostLogEntry& entry) {
    Connection db = get_connection();
    db.begin();
    db.prepare("UPDATE post_log SET status = ?, fb_post_id = ? WHERE id = ?")
        .bind(1, entry.status)
        .bind(2, entry.fb_post_id)
        .bind(3, entry.id)
        .run();
    // No row had this id, so the outcome is logged as a new row with a new id and creation time.
    // The transaction keeps the update and this insert together.
    if (db.changes() == 0)
        insert_log_row(db, entry.page_id, entry.image_filename, entry.caption.value_or(QString()),
                       entry.scheduled_time, entry.fb_post_id, entry.status);
    db.commit();
}

// The status test makes the change happen once: a second call, or one for a row settled or removed
// in the meantime, alters nothing and returns false.
bool confirm_pending_post(qint64 row_id, const QString& fb_post_id) {
    Connection db = get_connection();
    db.prepare("UPDATE post_log SET status = ?, fb_post_id = ? WHERE id = ? AND status = ?")
        .bind(1, records::post_status::SCHEDULED)
        .bind(2, fb_post_id)
        .bind(3, row_id)
        .bind(4, records::post_status::PENDING)
        .run();
    return db.changes() > 0;
}

// A row that has already been confirmed or has failed no longer matches, so a late call cannot
// erase its history.
void remove_pending_post(qint64 row_id) {
    Connection db = get_connection();
    db.prepare("DELETE FROM post_log WHERE id = ? AND status = ?")
        .bind(1, row_id)
        .bind(2, records::post_status::PENDING)
        .run();
}

namespace {

// A pending row with what its upload got to.
PostLogEntry pending_entry_from(const Statement& row) {
    // Needs a query that selects PENDING_COLUMNS besides LOG_COLUMNS, since the extra values are
    // read by name.
    PostLogEntry entry = entry_from(row);
    entry.media_id = row.optional_text("media_id");
    entry.request_sent_at = records::utc_from_text(row.optional_text("request_sent_at"));
    entry.request_ended_at = records::utc_from_text(row.optional_text("request_ended_at"));
    return entry;
}

constexpr char PENDING_COLUMNS[] = "media_id, request_sent_at, request_ended_at";

// Writes one column of a row that is still pending; a settled row stays as it is.
void set_pending_column(const char* sql, qint64 row_id, const std::optional<QString>& value) {
    // The statement passed in must take its parameters in this order: the new value, the row's id,
    // the status.
    Connection db = get_connection();
    db.prepare(sql).bind(1, value).bind(2, row_id).bind(3, records::post_status::PENDING).run();
}

} // namespace

// Ordered by id, so the oldest attempt comes first, the reverse of the newest-first post log.
QList<PostLogEntry> get_pending_posts(qint64 page_id) {
    QList<PostLogEntry> entries;
    Connection db = get_connection();
    Statement query = db.prepare(
        QStringLiteral("SELECT %1, %2 FROM post_log WHERE page_id = ? AND status = ? ORDER BY id")
            .arg(QLatin1String(LOG_COLUMNS), QLatin1String(PENDING_COLUMNS)));
    query.bind(1, page_id).bind(2, records::post_status::PENDING);
    while (query.step())
        entries.append(pending_entry_from(query));
    return entries;
}

QList<PostLogEntry> get_all_pending_posts() {
    QList<PostLogEntry> entries;
    Connection db = get_connection();
    Statement query =
        db.prepare(QStringLiteral("SELECT %1, %2 FROM post_log WHERE status = ? ORDER BY id")
                       .arg(QLatin1String(LOG_COLUMNS), QLatin1String(PENDING_COLUMNS)));
    query.bind(1, records::post_status::PENDING);
    while (query.step())
        entries.append(pending_entry_from(query));
    return entries;
}

// Sets the start and clears the end in one statement, so the end of an earlier attempt is never
// read as that of the new one. A row with a start and no end is an attempt whose end was not
// recorded. The media id is left alone.
void mark_upload_sent(qint64 row_id, const QDateTime& at) {
    Connection db = get_connection();
    db.prepare("UPDATE post_log SET request_sent_at = ?, request_ended_at = NULL "
               "WHERE id = ? AND status = ?")
        .bind(1, records::utc_text(at))
        .bind(2, row_id)
        .bind(3, records::post_status::PENDING)
        .run();
}

// Keeps the start time, so the two together describe the latest attempt.
void mark_upload_ended(qint64 row_id, const QDateTime& at) {
    set_pending_column("UPDATE post_log SET request_ended_at = ? WHERE id = ? AND status = ?",
                       row_id, records::utc_text(at));
}

void record_media_id(qint64 row_id, const QString& media_id) {
    set_pending_column("UPDATE post_log SET media_id = ? WHERE id = ? AND status = ?", row_id,
                       media_id);
}

// Rows without a post id, such as newly logged pending ones, are left out, because reading NULL as
// text could put a meaningless entry in the set.
QSet<QString> get_post_ids(qint64 page_id) {
    QSet<QString> ids;
    Connection db = get_connection();
    Statement query = db.prepare(
        "SELECT DISTINCT fb_post_id FROM post_log WHERE page_id = ? AND fb_post_id IS NOT NULL");
    query.bind(1, page_id);
    while (query.step())
        ids.insert(query.text("fb_post_id"));
    return ids;
}

// Returns names in the order they were logged and keeps repeats. Failed rows are excluded by
// listing the two wanted statuses, and a row created exactly at `since` is included.
QStringList get_active_filenames_since(qint64 page_id, const QDateTime& since) {
    QStringList names;
    Connection db = get_connection();
    // created_at is SQLite's UTC text, which sorts as it reads.
    Statement query = db.prepare("SELECT image_filename FROM post_log WHERE page_id = ? AND "
                                 "status IN (?, ?) AND created_at >= ? ORDER BY id");
    query.bind(1, page_id)
        .bind(2, records::post_status::SCHEDULED)
        .bind(3, records::post_status::PENDING)
        .bind(4, records::utc_text(since));
    while (query.step())
        names.append(query.text("image_filename"));
    return names;
}

qint64 count_failed_posts(qint64 page_id) {
    Connection db = get_connection();
    Statement query = db.prepare(detail::STATUS_COUNT_QUERY);
    query.bind(1, page_id).bind(2, records::post_status::FAILED);
    return query.step() ? query.int64("n") : 0;
}

// The number of deleted rows is read on the same connection, right after the delete. Files named
// only by those rows also drop out of get_post_stats.
qint64 remove_failed_posts(qint64 page_id) {
    Connection db = get_connection();
    db.prepare("DELETE FROM post_log WHERE page_id = ? AND status = ?")
        .bind(1, page_id)
        .bind(2, records::post_status::FAILED)
        .run();
    return db.changes();
}

// The result runs parallel to `paths`: entry i belongs to path i, and a path that is not cached
// gets an empty entry. Whether a cached size and time still match the file is left to the caller
// to judge.
QList<std::optional<records::FileFingerprint>> find_cached_fingerprints(const QStringList& paths) {
    QList<std::optional<records::FileFingerprint>> found;
    found.reserve(paths.size());
    if (paths.isEmpty())
        return found;
    Connection db = get_connection();
    Statement query = db.prepare("SELECT size, modified_ms, exact, perceptual_done, perceptual, "
                                 "reason FROM fingerprint_cache WHERE path = ?");
    for (const QString& path : paths) {
        // One prepared statement serves all paths. SQLite refuses new bindings on a statement that
        // has been stepped and not reset, so the reset comes first.
        query.reset();
        query.bind(1, path);
        if (!query.step()) {
            found.append(std::nullopt);
            continue;
        }
        records::FileFingerprint fp;
        fp.size = query.int64("size");
        fp.modified_ms = query.int64("modified_ms");
        fp.exact = query.blob("exact");
        fp.perceptual_done = query.int64("perceptual_done") != 0;
        // NULL and 0 differ here: 0 is a possible fingerprint, NULL is none. The cast restores the
        // unsigned bits, so a stored -1 becomes 64 set bits.
        if (const auto bits = query.optional_int64("perceptual"))
            fp.perceptual = quint64(*bits);
        fp.reason = query.optional_text("reason").value_or(QString());
        found.append(std::move(fp));
    }
    return found;
}

// One transaction covers the batch, which spares SQLite a separate commit to disk per row. A path
// that is already cached is replaced, and if it occurs twice in the batch the later entry stays.
void store_cached_fingerprints(const QList<QPair<QString, records::FileFingerprint>>& entries) {
    if (entries.isEmpty())
        return;
    Connection db = get_connection();
    db.begin();
    Statement insert =
        db.prepare("INSERT OR REPLACE INTO fingerprint_cache (path, size, modified_ms, exact, "
                   "perceptual_done, perceptual, reason) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& [path, fp] : entries) {
        insert.reset();
        insert.bind(1, path)
            .bind(2, fp.size)
            .bind(3, fp.modified_ms)
            .bind_blob(4, fp.exact)
            .bind(5, qint64(fp.perceptual_done ? 1 : 0));
        // The 64 bits as SQLite's signed integer, bit for bit.
        if (fp.perceptual)
            insert.bind(6, qint64(*fp.perceptual));
        else
            insert.bind_null(6);
        // An empty reason is stored as NULL and read back as empty text, so the round trip gives
        // the same value.
        if (fp.reason.isEmpty())
            insert.bind_null(7);
        else
            insert.bind(7, fp.reason);
        insert.run();
    }
    db.commit();
}

// Matches the fingerprint's bytes exactly and reports what the cache holds; the files themselves
// are not looked at, so a listed path may no longer exist.
QStringList cached_paths_with(const QByteArray& exact) {
    QStringList paths;
    Connection db = get_connection();
    Statement query =
        db.prepare("SELECT path FROM fingerprint_cache WHERE exact = ? ORDER BY path");
    query.bind_blob(1, exact);
    while (query.step())
        paths.append(query.text("path"));
    return paths;
}

namespace detail {

// Takes its inputs as arguments, so the choice can be made without asking the system. A zone whose
// name contains the standard name wins, then the target of the localtime link, then a fixed
// default. The first match is returned, so the order of the list matters.
QString detect_timezone(const std::optional<QString>& standard_name,
                        const std::optional<QStringList>& common_zones,
                        const std::optional<QString>& localtime_target) {
    if (standard_name && common_zones) {
        for (const QString& zone : *common_zones)
            if (zone.contains(*standard_name, Qt::CaseSensitive))
                return zone;
    }
    if (localtime_target) {
        // "/usr/share/zoneinfo/Europe/Berlin" splits into "/usr/share" and "Europe/Berlin". A
        // target without that folder gives one piece and is passed over.
        const QStringList pieces = localtime_target->split(QStringLiteral("/zoneinfo/"));
        if (pieces.size() == 2)
            return pieces[1];
    }
    return QStringLiteral("America/New_York");
}

// A file that cannot be opened gives no value, while a readable one without usable lines gives an
// empty list. Lines are split at tabs and the third field is the zone's name; shorter lines are
// skipped.
std::optional<QStringList> read_zone_tab(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QStringList zones;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 3)
            zones.append(fields[2]);
    }
    // The file is not ordered by zone name; sorting makes the first match in detect_timezone the
    // alphabetically first one.
    zones.sort();
    return zones;
}

} // namespace detail

// Collects three hints, each of which may be missing, and leaves the choice to detect_timezone, so
// a system without the zone table or the link still gets an answer.
QString _detect_timezone() {
    std::optional<QString> standard_name;
    {
        // tzset() and tzname are process-wide C library state.
        static std::mutex tz_mutex;
        // Held until the name has been copied into a QString, since another tzset() may change the
        // C library's buffer. It covers only callers of this function.
        std::lock_guard lock(tz_mutex);
#if defined(Q_OS_WIN)
        _tzset();
        char name[128] = {};
        size_t length = 0;
        // Index 0 asks for the standard name and not the daylight saving one, so the hint stays
        // the same through the year.
        if (_get_tzname(&length, name, sizeof name, 0) == 0)
            standard_name = QString::fromLocal8Bit(name);
#else
        tzset();
        if (tzname[0])
            standard_name = QString::fromLocal8Bit(tzname[0]);
#endif
    }
    const auto zones = detail::read_zone_tab(QStringLiteral("/usr/share/zoneinfo/zone.tab"));

    std::optional<QString> target;
    std::error_code error;
    // The overload with an error code does not throw. Where /etc/localtime is missing or is a
    // plain file and not a link, the error is set and the target stays empty.
    const auto link = std::filesystem::read_symlink("/etc/localtime", error);
    if (!error)
        target = QFile::decodeName(QByteArray::fromStdString(link.string()));
    return detail::detect_timezone(standard_name, zones, target);
}

} // namespace database

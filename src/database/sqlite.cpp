/*
 * Turns SQLite's C calls into objects that release their handles in destructors and report error
 * codes as DatabaseError. A Connection opens the file and hands out Statements; each keeps the raw
 * connection pointer for its error messages, so it must not be used once the Connection is gone.
 * The usual order is prepare, bind, step, then read the current row. TextSink registers itself on
 * a connection as an SQL function, and SQLite calls back into it while the query is stepped.
 */
#include "database/sqlite.h"

#include <sqlite3.h>

#include "database/database.h"

namespace database::detail {
namespace {

// SQLite keeps only the message of the latest failure on a connection, so this must run before
// another call replaces it.
[[noreturn]] void throw_error(sqlite3* db) {
    throw DatabaseError(db ? sqlite3_errmsg(db) : "out of memory");
}

} // namespace

Connection::Connection(const QString& path) {
    const QByteArray file = path.toUtf8();
    const int rc =
        sqlite3_open_v2(file.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a handle, which holds the message and must be
        // closed. The message is copied first because closing frees it.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError(message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // The cascade from pages to post_log depends on this; SQLite keeps it off by default,
        // per connection.
        exec("PRAGMA foreign_keys = ON");
        // Freed space is overwritten, whatever the system's SQLite was built with: a token that
        // was once stored in the clear (before sealing) must not linger in a free page.
        exec("PRAGMA secure_delete = ON");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

Connection::~Connection() {
    // A transaction still open here was abandoned by an exception: closing rolls it back.
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates this message; it is copied, then freed before the throw, or it would
        // leak.
        const std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

Statement Connection::prepare(const char* sql) {
    return Statement(m_db, QByteArray(sql));
}

Statement Connection::prepare(const QString& sql) {
    return Statement(m_db, sql.toUtf8());
}

qint64 Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(m_db);
}

qint64 Connection::changes() const {
    return sqlite3_changes64(m_db);
}

Statement::Statement(sqlite3* db, const QByteArray& sql) : m_db(db) {
    // With no tail pointer, only the first statement of the text is compiled; a script of several
    // belongs in exec().
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw_error(db);
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i)
        m_columns.insert(QByteArray(sqlite3_column_name(m_stmt, i)), i);
}

Statement::~Statement() {
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_columns(std::move(other.m_columns)) {
    // Without this both objects would finalize the same statement.
    other.m_stmt = nullptr;
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `utf8` dies on return.
    // A null QString is bound as empty text, not as NULL.
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail();
    return *this;
}

Statement& Statement::bind(int index, const std::optional<QString>& value) {
    return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail();
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        fail();
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail();
    return *this;
}

Statement& Statement::bind_blob(int index, QByteArrayView value) {
    if (sqlite3_bind_blob64(m_stmt, index, value.data(), sqlite3_uint64(value.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
    return *this;
}

void Statement::reset() {
    // The return value only repeats the error of the last step, which step() has already thrown.
    sqlite3_reset(m_stmt);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

void Statement::run() {
    while (step()) {
    }
}

int Statement::column(const char* name) const {
    const auto it = m_columns.constFind(QByteArray::fromRawData(name, qsizetype(strlen(name))));
    if (it == m_columns.cend())
        throw DatabaseError(std::string("no such column in result: ") + name);
    return it.value();
}

QString Statement::text(int i) const {
    // The text must be fetched before its length: the fetch may convert the value to UTF-8, and
    // the byte count refers to the converted form.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, i));
}

QByteArrayView Statement::utf8(int i) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, i));
}

QString Statement::text(const char* name) const {
    return text(column(name));
}

std::optional<QString> Statement::optional_text(const char* name) const {
    const int i = column(name);
    // The type is asked first because it is undefined once a read has converted the value.
    if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, i));
}

qint64 Statement::int64(const char* name) const {
    // A NULL reads as 0 here; optional_int64() tells the two apart.
    return sqlite3_column_int64(m_stmt, column(name));
}

std::optional<qint64> Statement::optional_int64(const char* name) const {
    const int i = column(name);
    if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(m_stmt, i);
}

QByteArray Statement::blob(const char* name) const {
    const int i = column(name);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, i));
}

void Statement::fail() const {
    throw_error(m_db);
}

TextSink::TextSink(Connection& db, const char* name, std::function<void(QByteArrayView)> each)
    : m_db(db.handle()), m_name(name), m_each(std::move(each)) {
    // SQLite keeps `this` as user data, so the object must stay at one address; that is why it
    // cannot be copied.
    if (sqlite3_create_function_v2(m_db, name, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, nullptr,
                                   &TextSink::step, &TextSink::finish, nullptr) != SQLITE_OK)
        throw_error(m_db);
}

TextSink::~TextSink() {
    // Null callbacks remove the function; name, argument count and encoding must match the
    // registration.
    sqlite3_create_function_v2(m_db, m_name.constData(), 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
}

void TextSink::run(Statement& query) {
    try {
        while (query.step()) {
        }
    } catch (const DatabaseError&) {
        if (m_error)
            std::rethrow_exception(m_error);
        throw;
    }
}

void TextSink::step(sqlite3_context* context, int, sqlite3_value** values) {
    auto* sink = static_cast<TextSink*>(sqlite3_user_data(context));
    if (sink->m_error)
        return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    try {
        sink->m_each(QByteArrayView(text, sqlite3_value_bytes(values[0])));
    } catch (...) {
        // Nothing may be thrown through SQLite: the error stops the statement, and run() throws
        // the original.
        sink->m_error = std::current_exception();
        sqlite3_result_error(context, "stopped by an error", -1);
    }
}

void TextSink::finish(sqlite3_context* context) {
    // The values have already gone to the callback, so the aggregate's single result row is just
    // NULL, also when no row matched.
    sqlite3_result_null(context);
}

} // namespace database::detail

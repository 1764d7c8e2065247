#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <QByteArrayView>
#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

// A thin RAII layer over the SQLite C API, private to the database module. Every failure throws
// database::DatabaseError carrying SQLite's own message. Values are always bound, never spliced
// into SQL text. Neither class may cross threads.
namespace database::detail {

class Statement;

class Connection {
public:
    // Opens (creating when missing) the file at `path`, waits up to 5 s on a lock held by another
    // connection and switches foreign-key enforcement on.
    explicit Connection(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements that bind nothing.
    void exec(const char* sql);
    Statement prepare(const char* sql);
    Statement prepare(const QString& sql);

    void begin() { exec("BEGIN"); }
    void commit() { exec("COMMIT"); }

    qint64 last_insert_rowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement. Parameters are numbered from 1, as in SQLite. Columns of a result row are
// read by name.
class Statement {
public:
    Statement(sqlite3* db, const QByteArray& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const std::optional<QString>& value);
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, double value);
    Statement& bind_null(int index);
    Statement& bind_blob(int index, QByteArrayView value);

    // Makes the statement ready to run again, its parameters kept until bound anew.
    void reset();

    // Advances to the next row; false once the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    // The index of a result column, to read many rows without looking the name up each time.
    int column(const char* name) const;
    QString text(int column) const;
    // The column's UTF-8 bytes, valid until the next step.
    QByteArrayView utf8(int column) const;

    QString text(const char* column) const;
    std::optional<QString> optional_text(const char* column) const;
    qint64 int64(const char* column) const;
    std::optional<qint64> optional_int64(const char* column) const;
    QByteArray blob(const char* column) const;

private:
    [[noreturn]] void fail() const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QHash<QByteArray, int> m_columns;
};

// An aggregate SQL function, `name`(text), that hands each value to `each` as UTF-8 bytes (valid
// during the call) while SQLite walks the rows of a query, in the order it walks them. A million
// rows cost a third less this way than stepping through them one result row at a time. Defined
// on one connection for the life of this object.
class TextSink {
public:
    TextSink(Connection& db, const char* name, std::function<void(QByteArrayView)> each);
    ~TextSink();
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    // Runs `query`, whose only result is this function over its rows. Whatever `each` throws
    // stops the walk and is thrown again here.
    void run(Statement& query);

private:
    static void step(sqlite3_context* context, int count, sqlite3_value** values);
    static void finish(sqlite3_context* context);

    sqlite3* m_db;
    QByteArray m_name;
    std::function<void(QByteArrayView)> m_each;
    std::exception_ptr m_error;
};

} // namespace database::detail

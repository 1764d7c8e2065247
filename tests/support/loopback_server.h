#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace test_support {

// One request as the loopback server received it.
struct ReceivedRequest {
    QString method;
    QString path;                           // without the query
    QList<QPair<QString, QString>> query;   // in the order sent
    QList<QPair<QString, QString>> headers; // names lower-cased
    QByteArray body;
    QString content_type;

    QString header(const QString& name) const;
    QString query_value(const QString& name) const;
};

// A real HTTP server on 127.0.0.1 with an ephemeral port, serving on its own thread for as long
// as the object lives. Handlers answer by method and exact path; every request is recorded in
// arrival order, whether a handler matched or not (unmatched ones get 404).
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Adds a handler for a method ("GET", "POST") and a path pattern (a regular expression
    // matched against the whole path, as cpp-httplib does). Call before requests arrive.
    void on(const QString& method, const QString& path_pattern, Handler handler);
    // Convenience: always answer with this status, content type and body.
    void reply(const QString& method, const QString& path_pattern, int status,
               const QByteArray& body, const QString& content_type = QStringLiteral("application/json"));

    // "http://127.0.0.1:<port>"
    QString base_url() const;
    int port() const { return m_port; }

    std::vector<ReceivedRequest> requests() const;
    int request_count() const;
    void clear_requests();

    httplib::Server& raw() { return *m_server; }

private:
    void record(const httplib::Request& req);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
};

} // namespace test_support

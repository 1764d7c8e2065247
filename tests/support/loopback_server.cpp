#include "support/loopback_server.h"

#include <chrono>

#include <httplib.h>

namespace test_support {

QString ReceivedRequest::header(const QString& name) const {
    const QString lower = name.toLower();
    for (const auto& [k, v] : headers)
        if (k == lower)
            return v;
    return {};
}

QString ReceivedRequest::query_value(const QString& name) const {
    for (const auto& [k, v] : query)
        if (k == name)
            return v;
    return {};
}

namespace {

// cpp-httplib keeps query parameters in a multimap, which loses their order; the order sent is
// read back from the raw target instead.
QList<QPair<QString, QString>> ordered_query(const std::string& target) {
    QList<QPair<QString, QString>> out;
    const auto q = target.find('?');
    if (q == std::string::npos)
        return out;
    const QString query = QString::fromStdString(target.substr(q + 1));
    for (const QString& piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(u'=');
        const QString k = eq < 0 ? piece : piece.left(eq);
        const QString v = eq < 0 ? QString() : piece.mid(eq + 1);
        auto decode = [](QString s) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(s.replace(u'+', u' ').toUtf8()));
        };
        out.append({decode(k), decode(v)});
    }
    return out;
}

} // namespace

LoopbackServer::LoopbackServer() : m_server(std::make_unique<httplib::Server>()) {
    // Runs once the body has been read and the handler (if any) has answered, just before the
    // response is written: by the time a client has its answer, the request is recorded.
    m_server->set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response&) { record(req); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        qFatal("loopback server could not bind");
    // The socket already listens after bind_to_any_port, so requests made before the thread
    // reaches listen_after_bind() wait in the backlog instead of being refused.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
    // stop() only takes effect once the thread has entered its accept loop; a server destroyed
    // before that would otherwise start listening afterwards and never return from join().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_thread.joinable() && !m_server->is_running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::on(const QString& method, const QString& path_pattern, Handler handler) {
    const std::string pattern = path_pattern.toStdString();
    if (method == QLatin1String("GET"))
        m_server->Get(pattern, std::move(handler));
    else if (method == QLatin1String("POST"))
        m_server->Post(pattern, std::move(handler));
    else if (method == QLatin1String("PUT"))
        m_server->Put(pattern, std::move(handler));
    else if (method == QLatin1String("DELETE"))
        m_server->Delete(pattern, std::move(handler));
    else
        qFatal("unsupported method %s", qPrintable(method));
}

void LoopbackServer::reply(const QString& method, const QString& path_pattern, int status,
                           const QByteArray& body, const QString& content_type) {
    const std::string b = body.toStdString();
    const std::string ct = content_type.toStdString();
    on(method, path_pattern, [status, b, ct](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(b, ct);
    });
}

QString LoopbackServer::base_url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackServer::record(const httplib::Request& req) {
    ReceivedRequest r;
    r.method = QString::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    r.query = ordered_query(req.target);
    for (const auto& [k, v] : req.headers)
        r.headers.append({QString::fromStdString(k).toLower(), QString::fromStdString(v)});
    r.body = QByteArray::fromStdString(req.body);
    r.content_type = QString::fromStdString(req.get_header_value("Content-Type"));
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(r));
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackServer::request_count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void LoopbackServer::clear_requests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace test_support

#include "http/http.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <QFile>
#include <QJsonParseError>
#include <QUrl>

#include "common/staged_file.h"
#include "http/curl_library.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// Downloads receive in pieces of this size (as the curl program does: fewer wake-ups than 8 KiB)
// and write them to disk in chunks of DOWNLOAD_CHUNK_SIZE, so memory stays flat whatever the
// file's size.
constexpr long DOWNLOAD_BUFFER_SIZE = 100 * 1024;
constexpr qint64 DOWNLOAD_CHUNK_SIZE = 8192;
// Query values at least this long are hidden if an error text ever repeats the address.
constexpr qsizetype SECRET_MIN_LENGTH = 8;

const detail::CurlLibrary& curl() {
    return detail::curl_library();
}

QByteArray percent_encode(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

QByteArray encode_fields(const Fields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += percent_encode(name) + '=' + percent_encode(value);
    }
    return out;
}

QByteArray build_url(const Request& request) {
    QByteArray url = request.url.toUtf8();
    if (!request.query.isEmpty())
        url += (url.contains('?') ? '&' : '?') + encode_fields(request.query);
    return url;
}

// libcurl reports no connection, DNS and TLS troubles in its error buffer; proxies configured
// for the whole machine must never see loopback traffic (the test servers, a local backend).
QByteArray no_proxy_list() {
    QByteArray list = qgetenv("NO_PROXY");
    if (list.isEmpty())
        list = qgetenv("no_proxy");
    if (list.trimmed() == "*")
        return "*";
    if (!list.isEmpty())
        list += ',';
    return list + "localhost,127.0.0.0/8,::1";
}

struct EasyHandle {
    CURL* handle = curl().easy_init();
    ~EasyHandle() {
        if (handle)
            curl().easy_cleanup(handle);
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    void add(const QByteArray& line) { list = curl().slist_append(list, line.constData()); }
    ~HeaderList() { curl().slist_free_all(list); }
};

struct MimeBody {
    curl_mime* mime = nullptr;
    ~MimeBody() {
        if (mime)
            curl().mime_free(mime);
    }
};

// A file sent as a request body, read straight from disk in the pieces libcurl asks for.
struct UploadFile {
    QFile file;
    QString error; // set when reading failed mid-transfer

    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        auto* up = static_cast<UploadFile*>(self);
        const qint64 got = up->file.read(buffer, static_cast<qint64>(size * count));
        if (got < 0) {
            up->error = QStringLiteral("Cannot read file %1: %2")
                            .arg(up->file.fileName(), up->file.errorString());
            return CURL_READFUNC_ABORT;
        }
        return static_cast<size_t>(got);
    }

    // A redirect or an authentication round may need the body again from its start.
    static int seek(void* self, curl_off_t offset, int origin) {
        auto* up = static_cast<UploadFile*>(self);
        if (origin != SEEK_SET || !up->file.seek(offset))
            return CURL_SEEKFUNC_CANTSEEK;
        return CURL_SEEKFUNC_OK;
    }
};

// The text of a byte count: "16 MiB", or "1000 bytes" when it is no whole number of MiB.
QString size_text(qint64 bytes) {
    return bytes % MiB == 0 ? QStringLiteral("%1 MiB").arg(bytes / MiB)
                            : QStringLiteral("%1 bytes").arg(bytes);
}

bool refuses_status(long code, bool check_status, bool follow_redirects) {
    return (check_status && code >= 400 && code <= 599) ||
           (!follow_redirects && code >= 300 && code <= 399);
}

// Where the reply body goes: into memory, or (for downloads) into a file once accepted.
struct Sink {
    CURL* handle = nullptr;
    bool to_file = false;
    bool check_status = true;
    bool follow_redirects = false;
    qint64 max_bytes = REPLY_LIMIT;
    qint64 received = 0;
    bool too_large = false;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Downloads only.
    QString destination;
    const std::function<bool(const Response&)>* accept = nullptr;
    bool decided = false;
    bool accepted = false;
    bool status_refused = false;
    // A download goes to a temporary file beside the destination, renamed onto it once complete,
    // so a broken transfer never leaves a partial file under the final name. Unlike QSaveFile it
    // does not force the data to disk: a download can be fetched again, and the sync costs as
    // much as the transfer itself on a fast link.
    std::unique_ptr<common::StagedFile> file;
    QString file_error;
    bool disk_full = false;
    std::exception_ptr exception;

    long status() const {
        long code = 0;
        curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // Whether a reply with this status fails the call whatever its body.
    bool refuses(long code) const { return refuses_status(code, check_status, follow_redirects); }

    // Called before the first body byte, or after a transfer that delivered none.
    void decide() {
        decided = true;
        const long code = status();
        if (refuses(code)) {
            status_refused = true;
            return;
        }
        accepted = true;
        if (accept && *accept) {
            Response head;
            head.status = code;
            head.headers = headers;
            accepted = (*accept)(head);
        }
    }

    bool open_file() {
        file = std::make_unique<common::StagedFile>(destination);
        if (!file->open()) {
            file_error =
                QStringLiteral("Cannot create %1: %2").arg(destination, file->error_string());
            disk_full = file->disk_full();
            return false;
        }
        return true;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<Sink*>(self);
        const size_t n = size * count;
        sink->received += static_cast<qint64>(n);
        if (sink->received > sink->max_bytes) {
            sink->too_large = true;
            return 0; // ends the transfer
        }
        if (!sink->to_file) {
            sink->body.append(data, static_cast<qsizetype>(n));
            return n;
        }
        try {
            if (!sink->decided) {
                sink->decide();
                if (sink->accepted && !sink->open_file())
                    return 0;
            }
            if (!sink->accepted)
                return 0; // ends the transfer; nothing is written
            for (size_t done = 0; done < n;) {
                const size_t piece = std::min(static_cast<size_t>(DOWNLOAD_CHUNK_SIZE), n - done);
                if (!sink->file->write(data + done, static_cast<qint64>(piece))) {
                    sink->file_error = QStringLiteral("Cannot write %1: %2")
                                           .arg(sink->destination, sink->file->error_string());
                    sink->disk_full = sink->file->disk_full();
                    return 0;
                }
                done += piece;
            }
            return n;
        } catch (...) {
            // An exception must not unwind through libcurl; it is raised again after the call.
            sink->exception = std::current_exception();
            return 0;
        }
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<Sink*>(self);
        const size_t n = size * count;
        const QByteArray line(data, static_cast<qsizetype>(n));
        if (line.startsWith("HTTP/")) {
            // A new reply starts (after a redirect or an interim reply): only the last one counts.
            sink->headers.clear();
            return n;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            sink->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return n;
    }
};

// Ends a transfer in which no byte has moved, in either direction, for the time-out (the time-out
// bounds each single wait), and one that is not complete by its deadline. A file sent as the body
// may take as long as it keeps moving: the deadline's clock starts once the body has been sent or
// the reply has begun.
struct TransferWatch {
    long limit_ms = 30000;
    long deadline_ms = 120000;
    std::optional<Clock::time_point> clock_start;
    Clock::time_point last_move = Clock::now();
    curl_off_t last_total = -1;
    bool stalled = false;
    bool late = false;
    long stalled_ms = 0;

    static int on_progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal,
                           curl_off_t ulnow) {
        auto* watch = static_cast<TransferWatch*>(self);
        const auto now = Clock::now();
        if (!watch->clock_start && (dlnow > 0 || (ultotal > 0 && ulnow >= ultotal)))
            watch->clock_start = now;
        if (watch->clock_start &&
            now - *watch->clock_start >= std::chrono::milliseconds(watch->deadline_ms)) {
            watch->late = true;
            return 1;
        }
        const curl_off_t total = dlnow + ulnow;
        if (total != watch->last_total) {
            watch->last_total = total;
            watch->last_move = now;
            return 0;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - watch->last_move).count();
        if (waited >= watch->limit_ms) {
            watch->stalled = true;
            watch->stalled_ms = static_cast<long>(waited);
            return 1;
        }
        return 0;
    }
};

QString redact(QString text, const Request& request) {
    for (const auto& [name, value] : request.query) {
        Q_UNUSED(name);
        if (value.size() >= SECRET_MIN_LENGTH) {
            text.replace(value, QStringLiteral("[hidden]"));
            text.replace(QString::fromLatin1(percent_encode(value)), QStringLiteral("[hidden]"));
        }
    }
    return text;
}

Response fail(Failure failure, const QString& error) {
    Response r;
    r.failure = failure;
    r.error = error;
    return r;
}

Response fail_file(const QString& error) {
    Response r = fail(Failure::Transport, error);
    r.file_unreadable = true;
    return r;
}

void read_json(Response& response, const Options& options) {
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        response.failure = Failure::NotJson;
        response.error = QStringLiteral("Reply is not valid JSON: %1 at offset %2")
                             .arg(parse_error.errorString())
                             .arg(parse_error.offset);
        return;
    }
    if (options.json_object && !doc.isObject()) {
        response.failure = Failure::NotJson;
        response.error = QStringLiteral("Reply is not a JSON object");
        return;
    }
    response.json = doc;
}

// Runs one request. With `sink.to_file` the body goes to the download file instead of memory.
Response perform(const Request& request, const Options& options, Sink& sink) {
    if (const QString& error = curl().error; !error.isEmpty())
        return fail(Failure::Transport, error);
    EasyHandle easy;
    if (!easy.handle)
        return fail(Failure::Transport, QStringLiteral("Cannot start an HTTP transfer"));
    CURL* h = easy.handle;
    sink.handle = h;
    sink.check_status = options.check_status;
    sink.follow_redirects = options.follow_redirects;
    if (options.max_bytes > 0)
        sink.max_bytes = options.max_bytes;

    char error_buffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = build_url(request);
    const QByteArray no_proxy = no_proxy_list();
    const QByteArray method = request.method.toUpper().toLatin1();

    curl().easy_setopt(h, CURLOPT_URL, url.constData());
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
    curl().easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl().easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl().easy_setopt(h, CURLOPT_NOPROXY, no_proxy.constData());
    if (sink.to_file) {
        // A file is saved as sent: a compressed reply is never unpacked on the way to disk.
        curl().easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    } else {
        // The byte limit counts the decoded body.
        curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    }
    // Refuses at once a reply that announces a longer body.
    curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
    curl().easy_setopt(h, CURLOPT_USERAGENT, "Tandrel");

    const int timeout = request.timeout_seconds > 0 ? request.timeout_seconds : 30;
    const int deadline =
        request.deadline_seconds > 0 ? request.deadline_seconds : std::max(4 * timeout, 60);
    TransferWatch watch;
    watch.limit_ms = timeout * 1000L;
    watch.deadline_ms = deadline * 1000L;
    const bool sends_file =
        request.body == Body::RawFile || (request.body == Body::Multipart && request.file);
    if (!sends_file)
        watch.clock_start = Clock::now();
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, watch.limit_ms);
    curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferWatch::on_progress);
    curl().easy_setopt(h, CURLOPT_XFERINFODATA, &watch);

    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &Sink::on_body);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &Sink::on_header);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    if (sink.to_file)
        curl().easy_setopt(h, CURLOPT_BUFFERSIZE, DOWNLOAD_BUFFER_SIZE);

    HeaderList headers;
    // libcurl would otherwise wait for "100 Continue" before sending a large body.
    headers.add("Expect:");
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        if (name.contains(u'\r') || name.contains(u'\n') || value.contains(u'\r') ||
            value.contains(u'\n') || name.contains(u':'))
            return fail(Failure::Transport,
                        QStringLiteral("Header %1 holds a line break or a colon")
                            .arg(QString(name).remove(u'\r').remove(u'\n')));
        if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            has_content_type = true;
        // "Name;" is libcurl's way of sending a header with an empty value.
        headers.add(value.isEmpty() ? name.toUtf8() + ';' : name.toUtf8() + ": " + value.toUtf8());
    }

    QByteArray form;
    MimeBody mime;
    UploadFile raw;
    UploadFile part_file;
    const bool post = method == "POST";
    const Body body = (request.body == Body::None && post) ? Body::Empty : request.body;

    auto open_upload = [](UploadFile& up, const QString& path) -> std::optional<QString> {
        up.file.setFileName(path);
        if (!up.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return QStringLiteral("Cannot open file %1: %2").arg(path, up.file.errorString());
        return std::nullopt;
    };

    switch (body) {
    case Body::None:
        if (method == "GET")
            curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
        else if (method == "HEAD")
            curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
        else
            curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        break;
    case Body::Empty:
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl().easy_setopt(h, CURLOPT_COPYPOSTFIELDS, "");
        if (!has_content_type)
            headers.add("Content-Type:"); // an empty body has no type
        break;
    case Body::Form:
        form = encode_fields(request.fields);
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
        curl().easy_setopt(h, CURLOPT_COPYPOSTFIELDS, form.constData());
        if (!has_content_type)
            headers.add("Content-Type: application/x-www-form-urlencoded");
        break;
    case Body::Multipart: {
        mime.mime = curl().mime_init(h);
        for (const auto& [name, value] : request.fields) {
            curl_mimepart* part = curl().mime_addpart(mime.mime);
            const QByteArray n = name.toUtf8();
            const QByteArray v = value.toUtf8();
            curl().mime_name(part, n.constData());
            curl().mime_data(part, v.constData(), static_cast<size_t>(v.size()));
        }
        if (request.file) {
            if (auto error = open_upload(part_file, request.file->path))
                return fail_file(*error);
            curl_mimepart* part = curl().mime_addpart(mime.mime);
            const QByteArray n = request.file->field.toUtf8();
            const QByteArray f = request.file->filename.toUtf8();
            const QByteArray t = request.file->content_type.toUtf8();
            curl().mime_name(part, n.constData());
            curl().mime_filename(part, f.constData());
            if (!t.isEmpty())
                curl().mime_type(part, t.constData());
            curl().mime_data_cb(part, static_cast<curl_off_t>(part_file.file.size()),
                                &UploadFile::read, &UploadFile::seek, nullptr, &part_file);
        }
        curl().easy_setopt(h, CURLOPT_MIMEPOST, mime.mime);
        break;
    }
    case Body::RawFile:
        if (auto error = open_upload(raw, request.raw_file_path))
            return fail_file(*error);
        curl().easy_setopt(h, CURLOPT_POST, 1L);
        curl().easy_setopt(h, CURLOPT_READFUNCTION, &UploadFile::read);
        curl().easy_setopt(h, CURLOPT_READDATA, &raw);
        curl().easy_setopt(h, CURLOPT_SEEKFUNCTION, &UploadFile::seek);
        curl().easy_setopt(h, CURLOPT_SEEKDATA, &raw);
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(raw.file.size()));
        if (!has_content_type)
            headers.add("Content-Type: application/octet-stream");
        break;
    }
    if (body != Body::None && !post)
        curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode code = curl().easy_perform(h);

    Response response;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    long request_size = 0;
    curl().easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_size);
    response.request_sent = request_size > 0 || response.status != 0;
    response.headers = sink.headers;
    if (!sink.to_file)
        response.body = std::move(sink.body);

    if (sink.exception)
        std::rethrow_exception(sink.exception);
    if (!sink.file_error.isEmpty())
        throw FileError(sink.file_error, sink.disk_full);

    const QString upload_error = !raw.error.isEmpty() ? raw.error : part_file.error;
    if (watch.stalled) {
        response.failure = Failure::Transport;
        response.error =
            QStringLiteral("Operation timed out after %1 milliseconds with no data transferred")
                .arg(watch.stalled_ms);
    } else if (watch.late) {
        response.failure = Failure::Transport;
        response.error = QStringLiteral("Transfer not complete after %1 seconds").arg(deadline);
    } else if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        response.failure = Failure::Transport;
        response.error = QStringLiteral("Reply is larger than %1").arg(size_text(sink.max_bytes));
        response.body.clear();
    } else if (!upload_error.isEmpty()) {
        response.failure = Failure::Transport;
        response.error = upload_error;
        response.file_unreadable = true;
    } else if (sink.status_refused) {
        response.failure = Failure::Status;
        response.error = status_error(response.status);
    } else if (code != CURLE_OK && !(sink.to_file && sink.decided && !sink.accepted)) {
        response.failure = Failure::Transport;
        const QString text = error_buffer[0] ? QString::fromUtf8(error_buffer)
                                             : QString::fromUtf8(curl().easy_strerror(code));
        response.error = redact(text, request);
    } else if (!sink.to_file) {
        check_reply(response, options);
    } else if (sink.refuses(response.status)) {
        response.failure = Failure::Status;
        response.error = status_error(response.status);
    }
    return response;
}

} // namespace

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void check_reply(Response& response, const Options& options) {
    if (refuses_status(response.status, options.check_status, options.follow_redirects)) {
        response.failure = Failure::Status;
        response.error = status_error(response.status);
    } else if (options.read_json) {
        read_json(response, options);
    }
}

QString status_error(long status) {
    return QStringLiteral("HTTP %1").arg(status);
}

Response send(const Request& request, const Options& options) {
    Sink sink;
    return perform(request, options, sink);
}

DownloadOutcome download_to_file(const Request& request, const QString& destination,
                                 const std::function<bool(const Response& head)>& accept,
                                 const Options& options) {
    Sink sink;
    sink.to_file = true;
    sink.max_bytes = DOWNLOAD_LIMIT;
    sink.destination = destination;
    sink.accept = &accept;

    DownloadOutcome outcome;
    outcome.response = perform(request, options, sink);
    if (!outcome.response.ok()) {
        // The partial file (if any) is removed: nothing is left under the name.
        if (sink.file)
            sink.file->discard();
        return outcome;
    }
    if (!sink.decided)
        sink.decide(); // an empty body: the reply is judged once the transfer is over
    if (sink.status_refused) {
        outcome.response.failure = Failure::Status;
        outcome.response.error = status_error(outcome.response.status);
        return outcome;
    }
    if (!sink.accepted)
        return outcome;
    if (!sink.file && !sink.open_file())
        throw FileError(sink.file_error, sink.disk_full);
    if (!sink.file->commit(false))
        throw FileError(
            QStringLiteral("Cannot save %1: %2").arg(destination, sink.file->error_string()),
            sink.file->disk_full());
    outcome.written = true;
    return outcome;
}

QString path_segment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), ".~"));
}

} // namespace http

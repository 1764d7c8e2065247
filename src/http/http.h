#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

// The one HTTP client of the application, on libcurl's easy interface. Every module that talks to
// an outside service goes through it. Calls block, so they are made on worker threads only, never
// on the GUI thread (the page panel's token check included).
//
// A request failure is defined here, once: no connection, a time-out or another transport error;
// a reply status from 400 to 599 (when the caller tests the status); a body that is not JSON (when
// the caller reads JSON). Failures never throw: they come back in Response::failure with a
// readable error text of the client's own ("Could not resolve host: graph.facebook.com",
// "HTTP 400", "Operation timed out after ..."), which never holds a request's token.
//
// Time-outs: timeout_seconds bounds the connection attempt and every single wait while sending or
// receiving. Besides, the whole call has a deadline (deadline_seconds), so that a server that
// trickles its reply cannot hold a call for ever; a file sent as the body is not cut by it, as
// its clock starts only once the body has been sent (or the reply has begun).
//
// Bounds: a reply body holds at most Options::max_bytes (after decoding); a longer one fails the
// call. Redirects are followed only where the caller asks for it, and then only to http and https
// addresses: a call that carries a token never follows one, and a 3xx reply fails it.
// TLS certificates are always verified. Requests share nothing: no cookies, no reused connection.
namespace http {

inline constexpr qint64 MiB = 1024 * 1024;
// The most bytes a reply read into memory may hold (JSON replies, pages): send()'s default.
inline constexpr qint64 REPLY_LIMIT = 16 * MiB;
// The most bytes a downloaded file may hold: download_to_file()'s default.
inline constexpr qint64 DOWNLOAD_LIMIT = 200 * MiB;

using Fields = QList<QPair<QString, QString>>;

struct FilePart {
    QString field;        // form field name, e.g. "source"
    QString path;         // file on disk, streamed (never read whole into memory)
    QString filename;     // name sent in the part's Content-Disposition
    QString content_type; // e.g. "image/jpeg"
};

enum class Body {
    None,      // no body (GET)
    Empty,     // an empty body (POST with Content-Length: 0)
    Form,      // application/x-www-form-urlencoded from `fields`, in order
    Multipart, // multipart/form-data (RFC 7578): `fields` as text parts first, then `file`
    RawFile,   // the bytes of `raw_file_path`, streamed, with their length declared
};

struct Request {
    QString method = QStringLiteral("GET");
    QString url;
    Fields query;   // appended to the URL, percent-encoded, in order
    Fields headers; // extra request headers, in order
    Body body = Body::None;
    Fields fields;
    std::optional<FilePart> file;
    QString raw_file_path;
    int timeout_seconds = 30;
    // The deadline of the whole call; 0: four times timeout_seconds, and at least 60 seconds.
    int deadline_seconds = 0;
};

enum class Failure {
    None,
    Transport, // no connection, time-out, deadline, TLS, broken transfer, a reply over the byte
               // limit, a file that cannot be read
    Status,    // reply status 400..599, or a redirect that is not followed (3xx)
    NotJson,   // the body is not valid JSON
};

struct Response {
    Failure failure = Failure::None;
    QString error;   // empty exactly when failure == None
    long status = 0; // 0 when no reply status arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // as received; names in their sent case
    QJsonDocument json;                           // set when JSON was read successfully
    // Whether any of the request went out: without it the server cannot have acted on it
    // (no connection, a failed TLS handshake).
    bool request_sent = false;
    // The file to upload could not be opened or read: a local fault, not the server's.
    bool file_unreadable = false;

    bool ok() const { return failure == Failure::None; }
    // The value of the first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
};

struct Options {
    bool check_status = true; // a reply status 400..599 is a failure
    bool read_json = false;   // the body must be valid JSON (read into Response::json)
    bool json_object = false; // with read_json: the JSON must be an object (else NotJson)
    // Follow redirects to http and https addresses. Off: a 3xx reply is a Status failure.
    bool follow_redirects = false;
    // The most bytes the reply body may hold; 0: REPLY_LIMIT for send(), DOWNLOAD_LIMIT for
    // download_to_file().
    qint64 max_bytes = 0;
};

// Sends the request and reads the whole reply body.
Response send(const Request& request, const Options& options = {});

// The local file of a download could not be created or written (the reply itself may be fine).
class FileError : public std::runtime_error {
public:
    FileError(const QString& message, bool disk_full)
        : std::runtime_error(message.toStdString()), m_disk_full(disk_full) {}
    // Whether it failed for want of room on the disk.
    bool disk_full() const { return m_disk_full; }

private:
    bool m_disk_full;
};

// Streams the reply body to `destination` in chunks as they arrive: into a temporary file in the
// same folder, renamed onto `destination` once the transfer is complete, so a broken transfer
// never leaves a partial file under the final name. The body is written as sent: no content
// encoding is asked for or undone, so a small compressed reply cannot unpack into a huge file.
// `accept` (optional) sees the status and headers before the first body byte is written; answering
// false ends the transfer with nothing written. Outcome: Response (body left empty) and whether the
// file was written. A failure to create or write the local file throws FileError (it is not a
// request failure).
struct DownloadOutcome {
    Response response;
    bool written = false;
};
DownloadOutcome download_to_file(const Request& request, const QString& destination,
                                 const std::function<bool(const Response& head)>& accept = {},
                                 const Options& options = {});

// Judges a reply that arrived whole into memory (status and body set, no failure yet) as send()
// does: a status the options refuse is a Status failure, else with read_json the body must be
// JSON (an object with json_object), read into `json`. The readers of replies are tested on it
// without a transfer.
void check_reply(Response& response, const Options& options);

// The text of a reply status failure: "HTTP 404".
QString status_error(long status);

// `text` as exactly one path segment of an address: letters, digits, "-" and "_" stay as they
// are, everything else ("/", "?", "." among them) is percent-encoded, so that an identifier from
// outside cannot change which address is called.
QString path_segment(const QString& text);

} // namespace http

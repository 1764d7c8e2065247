/*
 * Exercises the blocking HTTP client over real sockets on loopback. Apart from the test of failed
 * transfers, which needs no listener, every test starts its own server, gives it canned replies or
 * a handler, calls the client on the test thread and then compares the returned Response with what
 * the server recorded. Handlers run on another thread while the call blocks, so data they hand
 * back is guarded by a mutex. Slow, stuck, endless and broken replies are made by handlers that
 * sleep, never finish or stop early. The time bounds are chosen so that each shows which limit
 * ended the call.
 */
#include <chrono>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include "http/http.h"
#include "http/tests/closed_port.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

using test_support::LoopbackServer;

namespace {

struct Part {
    std::string name, filename, content_type, content;
};

// Records multipart parts in the order they arrive, as the server's parser splits them.
void record_parts(LoopbackServer& server, const std::string& path, std::vector<Part>& parts,
                  std::mutex& mutex) {
    // The handler keeps references to the caller's vector and mutex, so both must live for as long
    // as requests may come in. Taking a ContentReader makes the server hand over the body as it is
    // read.
    server.raw().Post(path, [&parts, &mutex](const httplib::Request&, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        // The parts are gathered in a local list and published in one step at the end, so the lock
        // is never held while reading from the network.
        std::vector<Part> got;
        reader(
            [&](const httplib::MultipartFormData& head) {
                // The parser calls this once at the head of each part, before any of its content.
                // That is why back() is valid in the next callback, and why a part without content
                // still gets its entry.
                got.push_back({head.name, head.filename, head.content_type, {}});
                return true;
            },
            [&](const char* data, size_t n) {
                // A part's content may come in several pieces, so it is appended, not assigned.
                got.back().content.append(data, n);
                return true;
            });
        std::lock_guard lock(mutex);
        // Assigned, not appended: a second request to the same path would replace the parts of the
        // first.
        parts = got;
        res.set_content("{}", "application/json");
    });
}

// Keeps the defaults of Request: no body, 30 seconds for each wait and so a deadline of 4 x 30 =
// 120 seconds for the call.
http::Request get(const QString& url) {
    http::Request request;
    request.url = url;
    return request;
}

// A POST of a 64 MiB file (sparse: it takes no room) as the raw body, with a 1-second time-out.
http::Request big_upload(const QString& url, const QTemporaryDir& dir) {
    QFile big(dir.filePath("big.mp4"));
    // The QtTest macros leave by a plain return, which a function with a result cannot use, so a
    // failure here ends the whole run instead.
    if (!big.open(QIODevice::WriteOnly) || !big.resize(64 * http::MiB))
        qFatal("cannot make the upload file");
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.body = http::Body::RawFile;
    // The request holds only the path: the file closes when this function returns, and the
    // caller's folder must stay until the call is over.
    request.raw_file_path = big.fileName();
    // With no deadline set, 4 x 1 second is raised to the floor of 60 seconds, so in a short test
    // only the wait limit can strike unless the caller sets a deadline.
    request.timeout_seconds = 1;
    return request;
}

QStringList file_names(const QString& folder) {
    // Hidden files are listed too, so that a leftover temporary file shows even if its name starts
    // with a dot.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Serves `path` as an endless body, 64 KiB at a time, made as it is sent.
void serve_endless(LoopbackServer& server, const QString& path, const char* content_type) {
    server.on("GET", path, [content_type](const httplib::Request&, httplib::Response& res) {
        // The provider never calls done(), so the body ends only when the client hangs up: write()
        // then returns false, which stops the server's loop.
        res.set_chunked_content_provider(content_type, [](size_t, httplib::DataSink& sink) {
            static const std::string piece(64 * 1024, 'x');
            return sink.write(piece.data(), piece.size());
        });
    });
}

// `size` zero bytes, compressed, as a reply with the "deflate" content encoding carries them.
QByteArray deflated_zeros(qsizetype size) {
    // What remains after the four length bytes is a zlib stream, which is what HTTP means by
    // "deflate". Zeros shrink about a thousandfold, so 17 MiB become some 17 KB on the wire.
    return qCompress(QByteArray(size, '\0'), 9).mid(4); // qCompress puts the length in front
}

} // namespace

// QtTest runs each private slot as a test; a slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. A failed check returns from its slot at
// once, so later lines may rely on earlier checks.
class HttpTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void query_fields_and_headers_go_out_in_order() {
        LoopbackServer server;
        server.reply("GET", "/q", 200, R"({"ok": true})");
        http::Request req;
        req.url = server.base_url() + "/q";
        // The key "zeta" stands on both sides of "alpha", so sorting the fields or merging equal
        // keys would show. The values hold a space, an "&" and a two-byte UTF-8 letter, which
        // survive only if they are percent-encoded.
        req.query = {{"zeta", "a b&c"}, {"alpha", QString::fromUtf8("\xc3\xbc")}, {"zeta", "2"}};
        req.headers = {{"X-First", "1"}, {"X-Second", "two"}};
        const auto resp = http::send(req, {.read_json = true});
        QVERIFY2(resp.ok(), qPrintable(resp.error));
        QCOMPARE(resp.status, 200L);
        QCOMPARE(resp.json.object().value("ok").toBool(), true);
        QCOMPARE(resp.header("content-type"), QByteArray("application/json"));

        const auto got = server.requests().at(0);
        QCOMPARE(got.method, QString("GET"));
        QCOMPARE(got.query,
                 (QList<QPair<QString, QString>>{
                     {"zeta", "a b&c"}, {"alpha", QString::fromUtf8("\xc3\xbc")}, {"zeta", "2"}}));
        QCOMPARE(got.header("x-first"), QString("1"));
        QCOMPARE(got.header("x-second"), QString("two"));
    }

    void form_body_is_url_encoded_in_field_order() {
        LoopbackServer server;
        server.reply("POST", "/form", 200, "{}");
        http::Request req;
        req.method = "POST";
        req.url = server.base_url() + "/form";
        req.body = http::Body::Form;
        req.fields = {{"access_token", "t0k"},
                      {"attached_media[0]", R"({"media_fbid": "123"})"},
                      {"message", QString::fromUtf8("caf\xc3\xa9 & more")}};
        QVERIFY(http::send(req).ok());
        const auto got = server.requests().at(0);
        QCOMPARE(got.content_type, QString("application/x-www-form-urlencoded"));
        // Names are encoded as well as values: "[0]" becomes %5B0%5D. A space becomes %20, not
        // "+", and the accented letter becomes its two UTF-8 bytes, %C3%A9.
        QCOMPARE(got.body, QByteArray("access_token=t0k"
                                      "&attached_media%5B0%5D=%7B%22media_fbid%22%3A%20%22123%22%7D"
                                      "&message=caf%C3%A9%20%26%20more"));
        QVERIFY(got.header("expect").isEmpty());
    }

    void empty_post_has_no_body() {
        LoopbackServer server;
        server.reply("POST", "/start", 200, "{}");
        http::Request req;
        req.method = "POST";
        req.url = server.base_url() + "/start";
        req.body = http::Body::Empty;
        QVERIFY(http::send(req).ok());
        const auto got = server.requests().at(0);
        // The zero length has to be stated: some servers refuse a POST that declares no length.
        QCOMPARE(got.header("content-length"), QString("0"));
        QVERIFY(got.body.isEmpty());
        // libcurl labels a POST as a form by default; a request without a body must not carry that
        // label.
        QVERIFY(got.content_type.isEmpty());
    }

    void multipart_sends_text_fields_then_the_file() {
        QTemporaryDir dir;
        QByteArray content;
        for (int i = 0; i < 100000; ++i)
            content += char(i * 7 % 256);
        const QString path = test_support::write_file(dir.filePath("pic.jpg"), content);

        LoopbackServer server;
        std::vector<Part> parts;
        std::mutex mutex;
        record_parts(server, "/upload", parts, mutex);
        http::Request req;
        req.method = "POST";
        req.url = server.base_url() + "/upload";
        req.body = http::Body::Multipart;
        req.fields = {{"access_token", "tok"}, {"published", "false"}};
        // The name sent differs from the name on disk, pic.jpg, and holds a space; the check below
        // shows that the server gets this one.
        req.file = http::FilePart{"source", path, "my photo.jpg", "image/jpeg"};
        const auto resp = http::send(req, {.read_json = true});
        QVERIFY2(resp.ok(), qPrintable(resp.error));

        std::lock_guard lock(mutex);
        // Checked before the parts are indexed, since a failed QCOMPARE returns and so keeps the
        // lines below from reading past the end.
        QCOMPARE(parts.size(), size_t(3));
        QCOMPARE(parts[0].name, std::string("access_token"));
        QCOMPARE(parts[0].content, std::string("tok"));
        // A file name is what marks a part as a file to many servers, so a text field must have
        // none.
        QVERIFY(parts[0].filename.empty());
        QCOMPARE(parts[1].name, std::string("published"));
        QCOMPARE(parts[1].content, std::string("false"));
        QCOMPARE(parts[2].name, std::string("source"));
        QCOMPARE(parts[2].filename, std::string("my photo.jpg"));
        QCOMPARE(parts[2].content_type, std::string("image/jpeg"));
        QVERIFY(parts[2].content == content.toStdString());
        const auto got = server.requests().at(0);
        QVERIFY(got.content_type.startsWith("multipart/form-data; boundary="));
        // The total length is declared up front although the file is streamed, so the body does
        // not go out in chunked encoding.
        QVERIFY(!got.header("content-length").isEmpty());
        QVERIFY(got.header("expect").isEmpty());
    }

    void raw_file_body_declares_its_length() {
        QTemporaryDir dir;
        // 3 MiB and 17 bytes, 3145745 in all, is no multiple of a usual buffer size, so the last
        // read of the file is a short one.
        const QByteArray content(3 * 1024 * 1024 + 17, 'r');
        const QString path = test_support::write_file(dir.filePath("clip.mp4"), content);
        LoopbackServer server;
        server.reply("POST", "/raw", 200, R"({"success": true})");
        http::Request req;
        req.method = "POST";
        req.url = server.base_url() + "/raw";
        req.body = http::Body::RawFile;
        req.raw_file_path = path;
        req.headers = {{"Authorization", "OAuth tok"}, {"offset", "0"}};
        QVERIFY(http::send(req, {.read_json = true}).ok());
        const auto got = server.requests().at(0);
        QCOMPARE(got.header("content-length"), QString::number(content.size()));
        // The request names no content type, so this is the client's own default for a raw file.
        QCOMPARE(got.content_type, QString("application/octet-stream"));
        QCOMPARE(got.header("authorization"), QString("OAuth tok"));
        // For a body of this size libcurl would by itself send "Expect: 100-continue" and hold the
        // body back for an interim reply; the client has to switch that off.
        QVERIFY(got.header("expect").isEmpty());
        QVERIFY(got.body == content);
    }

    void a_bad_status_or_reply_is_named_and_the_body_kept_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("check_status");
        QTest::addColumn<bool>("json_object");
        QTest::addColumn<int>("failure");
        // Only the start of the text is compared, as the JSON parser's own message may follow. An
        // empty string means that the call must succeed.
        QTest::addColumn<QString>("error_start");
        using F = http::Failure;
        QTest::newRow("error status") << 404 << QByteArray(R"({"error":{}})") << true << false
                                      << int(F::Status) << "HTTP 404";
        // This body is not JSON either, yet the result is Status: the status is judged before the
        // body is parsed.
        QTest::newRow("server error")
            << 503 << QByteArray("down") << true << false << int(F::Status) << "HTTP 503";
        // With the status test off, a 400 reply goes on to the JSON check like any other and
        // passes.
        QTest::newRow("status not tested")
            << 400 << QByteArray(R"({"data":{}})") << false << false << int(F::None) << "";
        QTest::newRow("body not json") << 200 << QByteArray("<html>") << true << false
                                       << int(F::NotJson) << "Reply is not valid JSON: ";
        // An empty body counts as invalid JSON, not as an empty document, so a caller that reads
        // JSON can rely on having some.
        QTest::newRow("empty body") << 200 << QByteArray() << true << false << int(F::NotJson)
                                    << "Reply is not valid JSON: ";
        QTest::newRow("array where object needed")
            << 200 << QByteArray("[1,2]") << true << true << int(F::NotJson)
            << "Reply is not a JSON object";
        QTest::newRow("array accepted")
            << 200 << QByteArray("[1,2]") << true << false << int(F::None) << "";
    }
    void a_bad_status_or_reply_is_named_and_the_body_kept() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, check_status);
        QFETCH(bool, json_object);
        QFETCH(int, failure);
        QFETCH(QString, error_start);
        LoopbackServer server;
        server.reply("GET", "/r", status, body);
        http::Request req;
        req.url = server.base_url() + "/r";
        const auto resp = http::send(
            req, {.check_status = check_status, .read_json = true, .json_object = json_object});
        QCOMPARE(int(resp.failure), failure);
        // The status stays set on failure too, so a caller can tell a 404 from a 503 without
        // reading the error text.
        QCOMPARE(resp.status, long(status));
        QCOMPARE(resp.body, body); // kept for callers that quote an error reply
        QCOMPARE(resp.ok(), error_start.isEmpty());
        if (error_start.isEmpty())
            QVERIFY(resp.error.isEmpty());
        else
            QVERIFY2(resp.error.startsWith(error_start), qPrintable(resp.error));
    }

    void a_failed_transfer_says_why_without_the_token_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("no connection") << "refused";
        QTest::newRow("missing upload file") << "missing file";
        QTest::newRow("line break in a header") << "header";
    }
    void a_failed_transfer_says_why_without_the_token() {
        QFETCH(QString, case_name);
        http::Request req;
        // Nothing listens at this address, so the first row needs no more than this to fail; the
        // other rows add their own fault on top.
        req.url = http_test::closed_port_url();
        req.method = "POST";
        if (case_name == "missing file") {
            req.body = http::Body::RawFile;
            req.raw_file_path = "/nonexistent/clip.mp4";
        } else if (case_name == "header") {
            // The CR LF would end this header on the wire and start a second one, X-Evil, so such
            // a value must not go out.
            req.headers = {{"Authorization", "OAuth a\r\nX-Evil: 1"}};
        }
        // The token sits in the address, the part of a request that an error text is most likely
        // to quote.
        req.query = {{"access_token", "SECRET-TOKEN-123"}};
        const auto resp = http::send(req, {.read_json = true});
        QCOMPARE(resp.failure, http::Failure::Transport);
        QCOMPARE(resp.status, 0L);
        QVERIFY(!resp.error.isEmpty());
        QVERIFY(!resp.error.contains("SECRET"));
        if (case_name == "missing file")
            QVERIFY2(resp.error.startsWith("Cannot open file /nonexistent/clip.mp4"),
                     qPrintable(resp.error));
    }

    // libcurl looks at a stalled transfer about once a second, so a stall is noticed between N
    // and N + 1 seconds; the servers below keep still for 3 seconds.
    void a_stall_longer_than_the_time_out_fails() {
        LoopbackServer server;
        server.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            res.set_content("{}", "application/json");
        });
        http::Request req;
        req.url = server.base_url() + "/slow";
        req.timeout_seconds = 1;
        QElapsedTimer timer;
        timer.start();
        const auto resp = http::send(req);
        QCOMPARE(resp.failure, http::Failure::Transport);
        QVERIFY2(resp.error.startsWith("Operation timed out after "), qPrintable(resp.error));
        // This ending tells a stall from a passed deadline, which has a text of its own.
        QVERIFY2(resp.error.endsWith(" milliseconds with no data transferred"),
                 qPrintable(resp.error));
        // The stall is noticed after at most about 2 seconds and the server answers after 3. A
        // time below 2.7 seconds therefore means that the client gave up by itself.
        QVERIFY(timer.elapsed() < 2700);
    }

    void an_upload_the_server_stops_reading_fails() {
        // The body is far larger than what the loopback socket buffers hold, so once the server
        // stops reading, no byte moves.
        QTemporaryDir dir;
        LoopbackServer server;
        // The handler takes the reader but never calls it, so the body stays unread in the socket
        // while it sleeps.
        server.raw().Post("/stuck", [](const httplib::Request&, httplib::Response& res,
                                       const httplib::ContentReader&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            // Had the client waited for this reply, the result would be a Status failure instead
            // of the Transport failure checked below.
            res.status = 500;
        });
        const http::Request req = big_upload(server.base_url() + "/stuck", dir);
        QElapsedTimer timer;
        timer.start();
        const auto resp = http::send(req);
        QCOMPARE(resp.failure, http::Failure::Transport);
        QVERIFY2(resp.error.startsWith("Operation timed out after "), qPrintable(resp.error));
        QVERIFY(timer.elapsed() < 2700);
    }

    void a_slow_transfer_that_keeps_moving_is_not_cut() {
        // Eight pieces, 350 ms apart: the whole transfer takes about three times the time-out,
        // but no single wait reaches it.
        LoopbackServer server;
        server.on("GET", "/trickle", [](const httplib::Request&, httplib::Response& res) {
            // The counter lives in the lambda, which is made anew for each request, so every reply
            // starts at piece 0.
            res.set_chunked_content_provider(
                "application/octet-stream", [n = 0](size_t, httplib::DataSink& sink) mutable {
                    if (n == 8) {
                        // Ends the chunked body properly; a connection closed without it would
                        // look like a broken transfer.
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(350));
                    const std::string piece(1000, char('a' + n++));
                    return sink.write(piece.data(), piece.size());
                });
        });
        http::Request req;
        req.url = server.base_url() + "/trickle";
        req.timeout_seconds = 1;
        const auto resp = http::send(req);
        QVERIFY2(resp.ok(), qPrintable(resp.error));
        // Eight pieces of 1000 bytes, filled with "a" to "h": size and last letter together show
        // that the final piece arrived too.
        QCOMPARE(resp.body.size(), 8000);
        QCOMPARE(resp.body.right(1), QByteArray("h"));
    }

    void download_writes_the_file_only_when_complete() {
        QTemporaryDir dir;
        const QByteArray image(200000, 'i');
        LoopbackServer server;
        server.reply("GET", "/img.png", 200, image, "image/png");
        server.reply("GET", "/missing.png", 404, "nope", "text/plain");
        server.on("GET", "/broken.png", [](const httplib::Request&, httplib::Response& res) {
            // Declares 100000 bytes, sends 5000, then the connection drops.
            res.set_content_provider(100000, "image/png",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call has offset 0 and sends 5000 bytes. The
                                         // second has offset 5000 and returns false, so the server
                                         // drops the connection 95000 bytes short.
                                         if (offset > 0)
                                             return false;
                                         const std::string piece(5000, 'b');
                                         sink.write(piece.data(), piece.size());
                                         return true;
                                     });
        });
        const QString dest = dir.filePath("out.png");

        QByteArray seen_type;
        auto outcome = http::download_to_file(get(server.base_url() + "/img.png"), dest,
                                              [&](const http::Response& head) {
                                                  // Kept for the check after the call, which shows
                                                  // that the headers are complete by the time this
                                                  // callback is asked.
                                                  seen_type = head.header("Content-Type");
                                                  return head.status == 200;
                                              });
        QVERIFY2(outcome.response.ok(), qPrintable(outcome.response.error));
        QVERIFY(outcome.written);
        QCOMPARE(seen_type, QByteArray("image/png"));
        QVERIFY(outcome.response.body.isEmpty());
        QFile f(dest);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == image);
        f.close();
        // The temporary file has become out.png by renaming, so nothing else may be left in the
        // folder.
        QCOMPARE(file_names(dir.path()), QStringList{"out.png"});

        // A failed or refused download leaves the earlier file untouched and no temporary file.
        outcome = http::download_to_file(get(server.base_url() + "/missing.png"), dest);
        QCOMPARE(outcome.response.failure, http::Failure::Status);
        QCOMPARE(outcome.response.error, QString("HTTP 404"));
        QVERIFY(!outcome.written);

        outcome = http::download_to_file(get(server.base_url() + "/broken.png"), dest);
        QCOMPARE(outcome.response.failure, http::Failure::Transport);
        QVERIFY(!outcome.written);

        outcome =
            http::download_to_file(get(server.base_url() + "/img.png"), dir.filePath("refused.png"),
                                   [](const http::Response&) { return false; });
        // A refusal by the callback is the caller's choice and not a failure: ok() is true
        // although no file exists. Callers must therefore look at `written` as well.
        QVERIFY(outcome.response.ok());
        QVERIFY(!outcome.written);

        QCOMPARE(file_names(dir.path()), QStringList{"out.png"});
        // The first image is still there with its 200000 bytes; the 404 body has 4 and the broken
        // transfer brought 5000, so either would show in the size.
        QCOMPARE(QFileInfo(dest).size(), qint64(image.size()));
    }

    void download_into_a_missing_folder_throws() {
        LoopbackServer server;
        server.reply("GET", "/img.png", 200, "x", "image/png");
        try {
            http::download_to_file(get(server.base_url() + "/img.png"), "/nonexistent/dir/a.png");
            // Reached only when nothing was thrown: a local fault must come as FileError and not
            // as a Response.
            QFAIL("no error");
        } catch (const http::FileError& e) {
            QVERIFY2(
                QString::fromUtf8(e.what()).startsWith("Cannot create /nonexistent/dir/a.png: "),
                e.what());
            // The cause here is the missing folder, so the flag must not be set for every failure
            // to create a file.
            QVERIFY(!e.disk_full());
        }
    }

    // Every reply body is bounded; the server below never holds more than a piece in memory.
    void replies_past_the_byte_limit_fail_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("download");
        // The rows write this as 0LL because QtTest insists on the column's exact type; a plain 0
        // would be an int.
        QTest::addColumn<qint64>("limit"); // 0: the call's default
        QTest::addColumn<QString>("error");
        QTest::newRow("endless reply")
            << "/endless" << false << 0LL << "Reply is larger than 16 MiB";
        // The server declares 20 MiB, over the 16 MiB default, and the caller sees the same text
        // as for an endless body.
        QTest::newRow("announced length over the limit")
            << "/announced" << false << 0LL << "Reply is larger than 16 MiB";
        // Only some 17 KB travel, so a limit on received bytes would let this pass; the limit has
        // to count the 17 MiB after unpacking.
        QTest::newRow("compressed reply that unpacks past the limit")
            << "/bomb" << false << 0LL << "Reply is larger than 16 MiB";
        // The limit is set low here, as the default for downloads is 200 MiB. It is no whole
        // number of MiB, so the text gives it in bytes.
        QTest::newRow("endless download")
            << "/endless" << true << 1000000LL << "Reply is larger than 1000000 bytes";
    }
    void replies_past_the_byte_limit_fail() {
        QFETCH(QString, path);
        QFETCH(bool, download);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        LoopbackServer server;
        serve_endless(server, "/endless", "image/jpeg");
        server.on("GET", "/announced", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(20 * http::MiB, "application/json",
                                     [](size_t, size_t length, httplib::DataSink& sink) {
                                         // `length` is what remains of the declared size, so the
                                         // last piece is cut to fit and no byte is sent beyond it.
                                         const std::string piece(
                                             std::min<size_t>(length, 64 * 1024), ' ');
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        const QByteArray bomb = deflated_zeros(17 * http::MiB);
        server.on("GET", "/bomb", [&bomb](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(bomb.constData(), size_t(bomb.size()), "application/json");
        });
        QTemporaryDir dir;
        const http::Request request = get(server.base_url() + path);
        const http::Options options{.max_bytes = limit};
        const http::Response response =
            download ? http::download_to_file(request, dir.filePath("a.jpg"), {}, options).response
                     : http::send(request, options);
        QCOMPARE(response.failure, http::Failure::Transport);
        QCOMPARE(response.error, error);
        // Unlike a bad status, which keeps its body for the caller, an overlong reply leaves
        // nothing behind, not even the part that fitted.
        QVERIFY(response.body.isEmpty());
        QVERIFY(file_names(dir.path()).isEmpty());
    }

    // A compressed reply is saved as sent, never unpacked on the way to disk.
    void a_download_is_saved_as_sent() {
        const QByteArray packed = deflated_zeros(20 * http::MiB);
        LoopbackServer server;
        server.on("GET", "/a.jpg", [&packed](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(packed.constData(), size_t(packed.size()), "image/jpeg");
        });
        QTemporaryDir dir;
        const auto outcome =
            http::download_to_file(get(server.base_url() + "/a.jpg"), dir.filePath("a.jpg"));
        QVERIFY2(outcome.response.ok(), qPrintable(outcome.response.error));
        QVERIFY(outcome.written);
        // The packed form is about 20 KB and the unpacked one 20 MiB, so the size alone tells
        // which was written.
        QCOMPARE(QFileInfo(dir.filePath("a.jpg")).size(), qint64(packed.size()));
        QVERIFY(server.requests().at(0).header("accept-encoding").isEmpty());
    }

    void a_trickling_reply_ends_at_the_deadline() {
        LoopbackServer server;
        server.on("GET", "/trickle", [](const httplib::Request&, httplib::Response& res) {
            // A type the server does not compress: its compressor would hold the bytes back.
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t, httplib::DataSink& sink) {
                    // One byte every 200 ms stays well within the 1-second wait, so the stall
                    // check never strikes and only the 2-second deadline can end this endless
                    // reply.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return sink.write(" ", 1);
                });
        });
        http::Request request = get(server.base_url() + "/trickle");
        request.timeout_seconds = 1;
        request.deadline_seconds = 2;
        QElapsedTimer timer;
        timer.start();
        const auto response = http::send(request);
        QCOMPARE(response.failure, http::Failure::Transport);
        QCOMPARE(response.error, QStringLiteral("Transfer not complete after 2 seconds"));
        // Leaves about 1.5 seconds beyond the deadline for libcurl to notice it and for a busy
        // machine.
        QVERIFY(timer.elapsed() < 3500);
    }

    // An upload that keeps moving may take longer than the deadline: its clock starts once the
    // body has been sent. The server reads the 64 MiB in about a second and a half, far more than
    // the loopback socket buffers hold.
    void a_slow_upload_is_not_cut_by_the_deadline() {
        QTemporaryDir dir;
        LoopbackServer server;
        server.raw().Post("/upload", [](const httplib::Request&, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
            size_t got = 0;
            reader([&got](const char*, size_t n) {
                // True when this piece crosses a MiB boundary: from 1040000 bytes, a piece of
                // 16384 leads to 1056384, and the quotient goes from 0 to 1. That makes 64 pauses
                // of 25 ms, at least 1.6 seconds in all, while no single pause comes near the
                // 1-second wait limit.
                if ((got + n) / http::MiB != got / http::MiB)
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                got += n;
                return true;
            });
            // Sending the count back lets the test see that the whole file arrived, not just that
            // the call succeeded.
            res.set_content(R"({"bytes": )" + std::to_string(got) + "}", "application/json");
        });
        http::Request request = big_upload(server.base_url() + "/upload", dir);
        request.deadline_seconds = 1;
        QElapsedTimer timer;
        timer.start();
        const auto response = http::send(request, {.read_json = true});
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.json.object().value("bytes").toInteger(), 64 * http::MiB);
        // Guards the test itself: an upload done within the 1-second deadline would pass without
        // showing that the clock waits.
        QVERIFY2(timer.elapsed() > 1000, "the upload was too quick to show anything");
    }

    // A call that carries a token never follows a redirect: a 307 would send its form body,
    // token included, to another host. Downloads follow redirects to http and https only.
    void redirects_data() {
        // "second" stands for the other server's address, whose port is known only once the test
        // runs; other values are used as they are.
        QTest::addColumn<QString>("target"); // where the first server sends the client
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("check_status");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("error");
        using F = http::Failure;
        QTest::newRow("token call") << "second" << false << true << int(F::Status) << "HTTP 307";
        // Turning the status test off lets 4xx and 5xx replies through, but a redirect that is not
        // followed stays a failure.
        QTest::newRow("token call that reads error replies")
            << "second" << false << false << int(F::Status) << "HTTP 307";
        QTest::newRow("download to http") << "second" << true << true << int(F::None) << "";
        // The empty text here means that the message is not compared, not that there is none.
        QTest::newRow("download to a local file")
            << "file:///etc/hostname" << true << true << int(F::Transport) << "";
    }
    void redirects() {
        QFETCH(QString, target);
        QFETCH(bool, download);
        QFETCH(bool, check_status);
        QFETCH(int, failure);
        QFETCH(QString, error);
        LoopbackServer second;
        // Both methods would succeed at this address, so a client that wrongly followed the
        // redirect would show up as a counted request.
        second.reply("POST", "/steal", 200, R"({"id": "1"})");
        second.reply("GET", "/steal", 200, "image", "image/jpeg");
        const std::string location =
            (target == QLatin1String("second") ? second.base_url() + "/steal" : target)
                .toStdString();
        LoopbackServer graph;
        for (const char* method : {"GET", "POST"})
            graph.on(method, "/v21.0/1/feed", [&](const httplib::Request&, httplib::Response& res) {
                // A 307 keeps the method and the body, so a client following it would repeat the
                // POST with all its fields.
                res.set_redirect(location, 307);
            });

        QTemporaryDir dir;
        http::Request request = get(graph.base_url() + "/v21.0/1/feed");
        http::Response response;
        if (download) {
            const auto outcome = http::download_to_file(request, dir.filePath("a.jpg"), {},
                                                        {.follow_redirects = true});
            response = outcome.response;
            QCOMPARE(outcome.written, failure == int(http::Failure::None));
            // The target is asked exactly once when the download succeeds and never when the
            // redirect leads to a file address.
            QCOMPARE(second.request_count(), outcome.written ? 1 : 0);
        } else {
            request.method = "POST";
            request.body = http::Body::Form;
            request.fields = {{"access_token", "SECRET-TOKEN-123"}, {"message", "hi"}};
            response = http::send(request, {.check_status = check_status, .read_json = true});
            QCOMPARE(second.request_count(), 0);
        }
        QCOMPARE(int(response.failure), failure);
        if (!error.isEmpty())
            QCOMPARE(response.error, error);
        // One request in every row: neither a refused redirect nor a failure makes the client try
        // again.
        QCOMPARE(graph.request_count(), 1);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HttpTest)
#include "http_test.moc"

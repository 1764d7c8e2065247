/*
 * Runs the Graph API client against servers on loopback and checks both what it sends and what it
 * makes of the replies. A posting test sets one reply per step in FakeGraph, calls a post function
 * with endpoints(), and then reads the result, the log of steps, the parts of the last multipart
 * upload and the requests the server kept. The replies must be in place before the call, since the
 * handlers look them up while the client is blocked waiting for them. The handlers run on another
 * thread than the test, so the log and the parts are shared under a mutex. Larger cases are
 * tables: a slot ending in _data fills the rows, and the slot of the same name without that ending
 * runs once for each row.
 */
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include "facebook_api/facebook_api.h"
#include "http/tests/closed_port.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

using test_support::LoopbackServer;
using Pairs = QList<QPair<QString, QString>>;

namespace {

// The tests search request paths, query values and error texts for this text. It must therefore
// not occur in a file name, page id or reply used here, or those searches would fail for the wrong
// reason.
const QString TOKEN = QStringLiteral("EAAB-page-token-42");
// Unix seconds, passed to the post functions as a number. The expected form fields and list items
// spell the same number out as text, so a change here has to be made there too.
constexpr qint64 TS = 1767225600;

// The two sides of a result, each as an optional, so a case can name the one it expects.
template <typename E> std::optional<QString> value_of(const std::expected<QString, E>& result) {
    // The error type is a template parameter because the calls fail with either a PostFailure or a
    // plain text. A failure gives nullopt, so one QCOMPARE with an optional checks both that the
    // call succeeded and what it returned.
    return result ? std::optional<QString>(*result) : std::nullopt;
}
std::optional<QString> error_of(const std::expected<QString, QString>& result) {
    return result ? std::nullopt : std::optional<QString>(result.error());
}
// Takes only the text of the failure. Its step, status and Graph code are checked indirectly,
// through fault_name() and may_have_posted().
std::optional<QString> error_of(const facebook_api::PostResult& result) {
    return result ? std::nullopt : std::optional<QString>(result.error().text);
}

// What a failure means for its item, as a word a table can name.
QString fault_name(const facebook_api::PostFailure& failure) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a fault is added. FileUnreadable leaves the switch for the last return, which also
    // gives the function a value on each path.
    switch (facebook_api::fault_of(failure)) {
    case records::UploadFault::Refused:
        return QStringLiteral("refused");
    case records::UploadFault::Passing:
        return QStringLiteral("passing");
    case records::UploadFault::ConnectionExpired:
        return QStringLiteral("expired");
    case records::UploadFault::FileUnreadable:
        break;
    }
    return QStringLiteral("file");
}

// One part of a multipart body as the server received it. FakeGraph fills it by position, so the
// order of the members matters.
struct Part {
    QString name, filename, content_type;
    QByteArray content;
};

// A reply body as Facebook sent it (tests/data/graph_replies.json says where each was seen).
QByteArray recorded(const char* name) {
    // The file is read and parsed on the first call and kept for later ones. Text that is not
    // valid JSON parses to an empty object, so that case ends at the check for a missing name
    // below.
    static const QJsonObject replies = [] {
        QFile file(QStringLiteral(TEST_DATA "/graph_replies.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture graph_replies.json");
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    // A name that is not in the file gives an undefined value, which is not an object. Stopping
    // the run here keeps a mistyped name from turning into an empty reply body that some row might
    // accept.
    const QJsonValue reply = replies.value(QLatin1String(name));
    if (!reply.isObject())
        qFatal("no recorded reply %s", name);
    // The body is stored as a JSON string rather than as a nested object. Its spacing and line
    // breaks survive that way, and the tests need them because they compare error texts with the
    // body character by character.
    return reply[QLatin1String("body")].toString().toUtf8();
}

// Splits a form-encoded body into its fields. The result is a list and not a map, so a comparison
// also covers the order of the fields and would show a repeated one.
Pairs form_pairs(const QByteArray& body) {
    Pairs out;
    for (const QByteArray& piece : body.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        // Plus signs must become blanks before the percent decoding. "a+b%2Bc" turns into "a
        // b%2Bc" and then "a b+c"; in the other order the encoded plus would be lost as well and
        // give "a b c".
        auto decode = [](QByteArray s) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(s.replace('+', ' ')));
        };
        // The split is at the first '=', so a value may hold further ones.
        out.append({decode(piece.left(eq)), decode(piece.mid(eq + 1))});
    }
    return out;
}

// A stand-in for the Graph API host and its video-upload host. Each step answers with the reply
// set for it (a good one by default) and is logged by name in arrival order.
// (Raw strings holding \" make moc lose the class: such texts are written escaped.)
class FakeGraph {
public:
    FakeGraph() {
        // The reply to finish has no id of its own, so a reel posted with these defaults must come
        // back with the RV1 of its start reply. The photo's 123 is what the feed post then has to
        // attach.
        replies = {{"photos", {200, "{\"id\": \"123\"}"}},
                   {"feed", {200, "{\"post_id\": \"PAGE_POST\"}"}},
                   {"videos", {200, "{\"id\": \"VIDEO\"}"}},
                   {"start", {200, "{\"video_id\": \"RV1\"}"}},
                   {"upload", {200, "{\"success\": true}"}},
                   {"finish", {200, "{\"success\": true}"}}};
        // Registered through raw() because this handler needs httplib's content reader, which
        // hands over a multipart body part by part. The handlers given to server.on() below take
        // only the request and the response.
        server.raw().Post("/graph/([^/]+)/(photos|videos)",
                          [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
                              std::vector<Part> got;
                              reader(
                                  [&](const httplib::MultipartFormData& head) {
                                      // The first callback runs at the head of each part and opens
                                      // a new entry with empty content; the second then runs for
                                      // the bytes of that part.
                                      got.push_back({QString::fromStdString(head.name),
                                                     QString::fromStdString(head.filename),
                                                     QString::fromStdString(head.content_type),
                                                     {}});
                                      return true;
                                  },
                                  [&](const char* data, size_t n) {
                                      // The content of one part may arrive in several pieces, so
                                      // it is appended to the newest entry. back() is valid
                                      // because the head of a part comes before its bytes.
                                      got.back().content.append(data, qsizetype(n));
                                      return true;
                                  });
                              {
                                  // The block ends the lock before answer() is called. answer()
                                  // takes the same mutex, which is not recursive, so still holding
                                  // it there would block the handler for good. Assigning the whole
                                  // list drops the parts of an earlier upload.
                                  std::lock_guard lock(mutex);
                                  parts = got;
                              }
                              // The second group of the pattern is "photos" or "videos", which
                              // serves both as the key of the reply and as the name in the log.
                              answer(QString::fromStdString(req.matches[2]), res);
                          });
        server.on("POST", "/graph/([^/]+)/feed",
                  [this](const httplib::Request&, httplib::Response& res) { answer("feed", res); });
        server.on("POST", "/graph/([^/]+)/video_reels",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      // Start and finish of a reel are posted to the same address, so only the
                      // form body tells them apart. A body without upload_phase=start counts as
                      // the finish.
                      const bool start = req.body.find("upload_phase=start") != std::string::npos;
                      answer(start ? "start" : "finish", res);
                  });
        // The video id is the last segment of this address. The handler ignores it, and the tests
        // read it from the path of the kept request.
        server.on("POST", "/rupload/.+", [this](const httplib::Request&, httplib::Response& res) {
            answer("upload", res);
        });
    }

    facebook_api::Endpoints endpoints() const {
        // Both hosts are the same server under two prefixes, so a single log shows the order of
        // steps across them: start on one, upload on the other, then finish on the first again.
        return {server.base_url() + "/graph", server.base_url() + "/rupload"};
    }
    // Returns a copy made under the lock, so a test can call it in the middle of a post, as the
    // media id test does from its callback.
    QStringList steps_taken() {
        std::lock_guard lock(mutex);
        return steps;
    }
    std::vector<Part> last_parts() {
        std::lock_guard lock(mutex);
        return parts;
    }
    // The token never travels in an address on the posting calls.
    void verify_no_token_in_addresses() const {
        // The query must be empty altogether, which is stricter than not holding the token. A
        // failed check returns from this method only: Qt Test marks the running test as failed,
        // but the caller carries on, so callers put this at their end.
        for (const auto& r : server.requests()) {
            QVERIFY(r.query.isEmpty());
            QVERIFY(!r.path.contains(TOKEN));
        }
    }

    LoopbackServer server;
    // Keyed by step name, with the HTTP status and the body as the value. Tests write to it
    // directly and without the mutex, so changes belong before the call that causes the requests.
    QMap<QString, QPair<int, QByteArray>> replies;

private:
    // The step is logged before its reply goes out, so the log already holds it by the time the
    // client sees the answer.
    void answer(const QString& step, httplib::Response& res) {
        std::lock_guard lock(mutex);
        steps.append(step);
        const auto [status, body] = replies.value(step);
        res.status = status;
        // The content type says JSON for every reply, even where a row sends HTML or nothing.
        // Those rows thus depend on how the client reads the body, not on its declared type.
        res.set_content(body.toStdString(), "application/json");
    }

    // Guards the two lists below, which the handlers write and the tests read.
    std::mutex mutex;
    QStringList steps;
    std::vector<Part> parts;
};

// A server on loopback that reads the head of one request and hangs up without an answer: the
// request went out, and whether it was acted on cannot be known.
class HangingUp {
public:
    HangingUp() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, which makes bind() choose a free one.
        // getsockname() then writes the chosen port back into the same structure, and url() passes
        // it on.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_fd, 1) != 0)
            qFatal("cannot listen on loopback");
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The socket is already listening when the thread starts. A client that connects before
        // the thread reaches accept() waits in the queue instead of being refused.
        m_thread = std::thread([this] {
            // One connection is accepted and the thread then ends, which suits a post that fails
            // on its first request. If no client ever comes, the shutdown in the destructor makes
            // this call return an error.
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            std::string head;
            char buffer[4096];
            // The blank line that ends the head may be split between two reads, so the search
            // covers everything read so far and not just the last piece. A client that closes
            // early or a read error ends the loop too.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, size_t(n));
            }
            ::close(client);
        });
    }
    // The shutdown comes before the join because it wakes a thread still waiting in accept().
    // Without it the join could wait forever in a test that never connected.
    ~HangingUp() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // A std::thread that is destroyed while still joinable ends the program, so the join is
        // needed even when the thread has long finished its work.
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Media files in a temporary folder that QTemporaryDir removes together with this object. The
// paths from make() are good only while the object lives, so tests declare it before the call that
// reads the files.
class MediaFiles {
public:
    // Returns the full path of the written file. The name may contain a folder, as "dir.mp4/plain"
    // does in one row, and the content matters only to tests that pass their own.
    QString make(const QString& name, const QByteArray& content = "media-bytes") {
        return test_support::write_file(dir.filePath(name), content);
    }
    QTemporaryDir dir;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. Each one builds its own server
// and files, so no test depends on what another left behind.
class FacebookApiTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addresses_are_facebooks_hosts() {
        // The version in these texts is written out and not taken from the config, so raising
        // config::GRAPH_API_VERSION fails here until the expected addresses are changed as well.
        QCOMPARE(facebook_api::GRAPH_API_BASE, QStringLiteral("https://graph.facebook.com/v21.0"));
        QCOMPARE(facebook_api::RUPLOAD_BASE,
                 QStringLiteral("https://rupload.facebook.com/video-upload/v21.0"));
    }

    void post_media_chooses_by_suffix_and_mode_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("is_video");
        // The first request shows which way was chosen: "photos" for a photo, "videos" for a
        // scheduled video and "start" for a reel.
        QTest::addColumn<QString>("first_step");
        QTest::newRow("video in photos mode") << "clip.mp4"
                                              << "photos" << true << "videos";
        QTest::newRow("capital MP4 is a video") << "clip.MP4"
                                                << "photos" << true << "videos";
        QTest::newRow("video in both mode") << "clip.mov"
                                            << "both" << true << "start";
        QTest::newRow("video in reels mode") << "clip.webm"
                                             << "reels" << true << "start";
        // Only "both" and "reels" turn a video into a reel. Another mode, even an unknown one,
        // leaves it a scheduled video.
        QTest::newRow("video in unknown mode") << "clip.mkv"
                                               << "stories" << true << "videos";
        // The mode has no say over files that are not videos, so a picture stays a photo even in
        // reels mode.
        QTest::newRow("capital JPG is a photo") << "pic.JPG"
                                                << "reels" << false << "photos";
        QTest::newRow("other suffix is a photo") << "notes.txt"
                                                 << "both" << false << "photos";
        QTest::newRow("no suffix is a photo") << "noext"
                                              << "reels" << false << "photos";
        // The suffix has to come from the file name alone. Taking what follows the last dot of the
        // whole path would give "mp4/plain" here, and a looser search would find the video suffix
        // of the folder.
        QTest::newRow("dot folder, no suffix") << "dir.mp4/plain"
                                               << "reels" << false << "photos";
    }
    void post_media_chooses_by_suffix_and_mode() {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        QFETCH(bool, is_video);
        QFETCH(QString, first_step);
        MediaFiles files;
        const QString path = files.make(file);
        QCOMPARE(facebook_api::_is_video(path), is_video);
        FakeGraph graph;
        const auto result =
            facebook_api::post_media("PAGE", TOKEN, path, "hi", TS, mode, graph.endpoints());
        QVERIFY2(result.has_value(), qPrintable(error_of(result).value_or("")));
        // value(0) gives an empty text when no request arrived, so the comparison fails with a
        // readable message, where at(0) would stop the run.
        QCOMPARE(graph.steps_taken().value(0), first_step);
    }

    void photo_post_sends_the_exact_fields() {
        MediaFiles files;
        const QString path = files.make("sunset photo.png", QByteArray(50000, 'p'));
        FakeGraph graph;
        // The caption ends in a check mark, three bytes in UTF-8. It has to survive the form
        // encoding and come back as one character when form_pairs() decodes it.
        const auto result = facebook_api::post_photo(
            "1001", TOKEN, path, QString::fromUtf8("Hi \xe2\x9c\x93"), TS, graph.endpoints());
        QCOMPARE(value_of(result), std::optional<QString>("PAGE_POST"));
        QVERIFY(!error_of(result));
        QCOMPARE(graph.steps_taken(), (QStringList{"photos", "feed"}));

        const auto parts = graph.last_parts();
        // The size is checked before the parts are indexed, because a failed QCOMPARE leaves the
        // test. It is compared as size_t since QCOMPARE wants the same type on both sides.
        QCOMPARE(parts.size(), size_t(3));
        QCOMPARE(parts[0].name, QString("access_token"));
        QCOMPARE(parts[0].content, TOKEN.toUtf8());
        QCOMPARE(parts[1].name, QString("published"));
        QCOMPARE(parts[1].content, QByteArray("false"));
        QCOMPARE(parts[2].name, QString("source"));
        QCOMPARE(parts[2].filename, QString("sunset photo.png"));
        QCOMPARE(parts[2].content_type, QString("image/png"));
        QCOMPARE(parts[2].content, QByteArray(50000, 'p'));

        const auto requests = graph.server.requests();
        QCOMPARE(requests.at(0).path, QString("/graph/1001/photos"));
        QCOMPARE(requests.at(1).path, QString("/graph/1001/feed"));
        // The order of the fields and the blank after the colon in the attachment are part of what
        // is expected. The 123 is the id from the reply to the photo upload, which ties the two
        // requests together.
        QCOMPARE(form_pairs(requests.at(1).body),
                 (Pairs{{"access_token", TOKEN},
                        {"scheduled_publish_time", "1767225600"},
                        {"published", "false"},
                        {"attached_media[0]", R"({"media_fbid": "123"})"},
                        {"message", QString::fromUtf8("Hi \xe2\x9c\x93")}}));
        graph.verify_no_token_in_addresses();
    }

    void the_feed_post_attaches_the_photo_id_as_received_and_any_caption_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QByteArray>("photo_reply");
        QTest::addColumn<QString>("attached");
        QTest::addColumn<bool>("has_message");
        QTest::newRow("empty caption sends no message")
            << "" << QByteArray(R"({"id": "123"})") << R"({"media_fbid": "123"})" << false;
        // Only an empty caption leaves the message out. Blanks are not trimmed away, so this row
        // expects them to arrive unchanged.
        QTest::newRow("caption of blanks is sent")
            << "   " << QByteArray(R"({"id": "123"})") << R"({"media_fbid": "123"})" << true;
        // This id is above 2^53, and doubles of that size are 16 apart, so an odd number like this
        // one cannot be held in a double. The row fails if the id passes through floating point on
        // its way to the feed post.
        QTest::newRow("numeric id stays a number")
            << "x" << QByteArray(R"({"id": 122101234567890123})")
            << R"({"media_fbid": 122101234567890123})" << true;
        // The id is the three characters 1"2. It is read from one JSON text and written into
        // another, so the quote has to be escaped afresh or the attachment would not be valid
        // JSON.
        QTest::newRow("quote in an id is escaped")
            << "x" << QByteArray("{\"id\": \"1\\\"2\"}") << "{\"media_fbid\": \"1\\\"2\"}" << true;
    }
    void the_feed_post_attaches_the_photo_id_as_received_and_any_caption() {
        QFETCH(QString, caption);
        QFETCH(QByteArray, photo_reply);
        QFETCH(QString, attached);
        QFETCH(bool, has_message);
        MediaFiles files;
        FakeGraph graph;
        graph.replies["photos"] = {200, photo_reply};
        QVERIFY(facebook_api::post_photo("P", TOKEN, files.make("a.jpg"), caption, TS,
                                         graph.endpoints())
                    .has_value());
        // Request 0 is the photo upload and request 1 the feed post, whose body is checked here.
        const Pairs feed = form_pairs(graph.server.requests().at(1).body);
        QCOMPARE(feed.value(3), (QPair<QString, QString>{"attached_media[0]", attached}));
        // Token, time, published flag and attachment make four fields, at 0 to 3. A message, when
        // there is one, comes fifth, at index 4.
        QCOMPARE(feed.size(), has_message ? 5 : 4);
        if (has_message)
            QCOMPARE(feed.value(4), (QPair<QString, QString>{"message", caption}));
    }

    void file_part_type_comes_from_the_suffix_alone_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("type");
        QTest::newRow("jpg") << "a.jpg" << false << "image/jpeg";
        QTest::newRow("capital PNG") << "a.PNG" << false << "image/png";
        QTest::newRow("webp") << "a.webp" << false << "image/webp";
        // When the suffix says nothing, the kind of post decides: image/jpeg for a photo, and
        // video/mp4 in the last two rows.
        QTest::newRow("unknown suffix") << "a.zzqx" << false << "image/jpeg";
        QTest::newRow("no suffix") << "photo" << false << "image/jpeg";
        // Databases of file types may know some files by their whole name. Such a match would give
        // a text type here, while the photo part must stay an image.
        QTest::newRow("whole-name match ignored") << "README" << false << "image/jpeg";
        QTest::newRow("mov") << "a.mov" << true << "video/quicktime";
        QTest::newRow("video without suffix") << "clip" << true << "video/mp4";
        QTest::newRow("video unknown suffix") << "clip.zzqx" << true << "video/mp4";
    }
    void file_part_type_comes_from_the_suffix_alone() {
        QFETCH(QString, file);
        QFETCH(bool, video);
        QFETCH(QString, type);
        MediaFiles files;
        FakeGraph graph;
        const QString path = files.make(file);
        // The post function is called directly and not through post_media(), which would send a
        // video without a suffix, such as "clip", as a photo.
        const auto result =
            video ? facebook_api::post_video("P", TOKEN, path, "", TS, graph.endpoints())
                  : facebook_api::post_photo("P", TOKEN, path, "", TS, graph.endpoints());
        QVERIFY(result.has_value());
        const auto parts = graph.last_parts();
        // The file is the last part of both kinds of upload, after two fields for a photo and
        // three for a video without a caption.
        QCOMPARE(parts.back().filename, file);
        QCOMPARE(parts.back().content_type, type);
    }

    void video_post_sends_the_exact_fields() {
        MediaFiles files;
        const QString path = files.make("clip.mp4", QByteArray(70000, 'v'));
        FakeGraph graph;
        auto result =
            facebook_api::post_video("1001", TOKEN, path, "My video", TS, graph.endpoints());
        QCOMPARE(value_of(result), std::optional<QString>("VIDEO"));
        const auto parts = graph.last_parts();
        QStringList names;
        for (const auto& p : parts)
            names << p.name;
        // All the fields come before the file, and the description sits between the publish time
        // and the file. The checks by index below rely on this order.
        QCOMPARE(names, (QStringList{"access_token", "published", "scheduled_publish_time",
                                     "description", "source"}));
        QCOMPARE(parts[1].content, QByteArray("false"));
        QCOMPARE(parts[2].content, QByteArray("1767225600"));
        QCOMPARE(parts[3].content, QByteArray("My video"));
        QCOMPARE(parts[4].filename, QString("clip.mp4"));
        QCOMPARE(parts[4].content_type, QString("video/mp4"));
        QCOMPARE(parts[4].content, QByteArray(70000, 'v'));
        QCOMPARE(graph.server.requests().at(0).path, QString("/graph/1001/videos"));
        graph.verify_no_token_in_addresses();

        // No caption, no description.
        result = facebook_api::post_video("1001", TOKEN, path, "", TS, graph.endpoints());
        QVERIFY(result.has_value());
        // Without the description the file moves up from index 4 to 3, and the publish time keeps
        // index 2. An empty description field would make five parts and fail here.
        QCOMPARE(graph.last_parts().size(), size_t(4));
        QCOMPARE(graph.last_parts()[2].name, QString("scheduled_publish_time"));
    }

    void reel_post_sends_the_exact_requests() {
        MediaFiles files;
        // Three bytes more than 1 MiB, 1048579 in all. A client that reads the file in blocks of
        // 4096 bytes gets 256 full ones and a last one of 3, so a lost or padded tail would show.
        const QByteArray content(1024 * 1024 + 3, 'r');
        const QString path = files.make("reel.mp4", content);
        FakeGraph graph;
        const auto result =
            facebook_api::post_reel("1001", TOKEN, path, "Reel text", TS, graph.endpoints());
        QCOMPARE(value_of(result), std::optional<QString>("RV1"));
        QCOMPARE(graph.steps_taken(), (QStringList{"start", "upload", "finish"}));

        const auto requests = graph.server.requests();
        QCOMPARE(requests.at(0).path, QString("/graph/1001/video_reels"));
        QCOMPARE(form_pairs(requests.at(0).body),
                 (Pairs{{"upload_phase", "start"}, {"access_token", TOKEN}}));

        const auto& upload = requests.at(1);
        QCOMPARE(upload.path, QString("/rupload/RV1"));
        // The upload request has a raw body with no form fields, so the token goes into this
        // header.
        QCOMPARE(upload.header("authorization"), "OAuth " + TOKEN);
        QCOMPARE(upload.content_type, QString("application/octet-stream"));
        QCOMPARE(upload.header("offset"), QString("0"));
        // With an offset of 0 the whole file is sent at once, so the announced size of the file
        // and the length of the body have to be the same number.
        QCOMPARE(upload.header("file_size"), QString::number(content.size()));
        QCOMPARE(upload.header("content-length"), QString::number(content.size()));
        QVERIFY(upload.body == content);

        QCOMPARE(requests.at(2).path, QString("/graph/1001/video_reels"));
        // The video_id sent here comes from the reply to the start request, not from the reply to
        // the upload.
        QCOMPARE(form_pairs(requests.at(2).body), (Pairs{{"access_token", TOKEN},
                                                         {"video_id", "RV1"},
                                                         {"upload_phase", "finish"},
                                                         {"video_state", "SCHEDULED"},
                                                         {"scheduled_publish_time", "1767225600"},
                                                         {"description", "Reel text"}}));
        graph.verify_no_token_in_addresses();
    }

    // Replies with the documented members carry each kind of post through to its id.
    void documented_replies_carry_each_post_to_its_id() {
        MediaFiles files;
        FakeGraph graph;
        // The whole map is replaced, so each of the six steps has to be named again. A step left
        // out would be answered with status 0 and an empty body.
        graph.replies = {{"photos", {200, recorded("photo_ok")}},
                         {"feed", {200, recorded("feed_ok")}},
                         {"videos", {200, recorded("video_ok")}},
                         {"start", {200, recorded("reel_start_ok_strict")}},
                         {"upload", {200, recorded("success_true")}},
                         {"finish", {200, recorded("success_true")}}};
        const auto endpoints = graph.endpoints();
        QCOMPARE(
            value_of(facebook_api::post_photo("P", TOKEN, files.make("a.jpg"), "", TS, endpoints)),
            std::optional<QString>("112233445566778_998877665544332"));
        QCOMPARE(form_pairs(graph.server.requests().at(1).body).value(3).second,
                 QString("{\"media_fbid\": \"1234567890123456\"}"));
        QCOMPARE(
            value_of(facebook_api::post_video("P", TOKEN, files.make("a.mp4"), "", TS, endpoints)),
            std::optional<QString>("5566778899"));
        QCOMPARE(
            value_of(facebook_api::post_reel("P", TOKEN, files.make("b.mp4"), "", TS, endpoints)),
            std::optional<QString>("video-id"));
        // The requests count on across the three posts: 0 and 1 are the photo's, 2 is the video,
        // and the reel has 3 to 5. Number 4 is therefore the raw upload, with the id from the
        // start reply in its path.
        QCOMPARE(graph.server.requests().at(4).path, QString("/rupload/video-id"));
    }

    void post_ids_fall_back_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("post_id");
        QTest::newRow("feed: post_id wins")
            << "photo" << QByteArray(R"({"post_id": "P1", "id": "I1"})") << "P1";
        QTest::newRow("feed: only id") << "photo" << QByteArray(R"({"id": "I1"})") << "I1";
        // An empty post_id counts as missing. Without that rule the post would be recorded under
        // an empty id although the reply holds a usable one.
        QTest::newRow("feed: empty post_id")
            << "photo" << QByteArray(R"({"post_id": "", "id": "I1"})") << "I1";
        // The request succeeded, so a reply without an id is still a success and gives the word
        // "unknown". Calling it a failure could lead to the same item being posted twice.
        QTest::newRow("feed: neither") << "photo" << QByteArray("{}") << "unknown";
        QTest::newRow("video: id") << "video" << QByteArray(R"({"id": "V9"})") << "V9";
        QTest::newRow("video: numeric id") << "video" << QByteArray(R"({"id": 9001})") << "9001";
        QTest::newRow("video: no id") << "video" << QByteArray(R"({"success": true})") << "unknown";
        QTest::newRow("reel: video_id wins")
            << "reel" << QByteArray(R"({"video_id": "F1", "id": "I1"})") << "F1";
        QTest::newRow("reel: only id") << "reel" << QByteArray(R"({"id": "I1"})") << "I1";
        // A publish reply with success and no id falls back to the RV1 from the default start
        // reply.
        QTest::newRow("reel: only success")
            << "reel" << QByteArray(R"({"success": true})") << "RV1";
    }
    void post_ids_fall_back() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, reply);
        QFETCH(QString, post_id);
        MediaFiles files;
        FakeGraph graph;
        // The step whose reply names the post: the feed post, the video upload or the reel finish.
        // The earlier steps keep their default replies.
        const QString step = operation == "photo"   ? "feed"
                             : operation == "video" ? "videos"
                                                    : "finish";
        graph.replies[step] = {200, reply};
        const QString path = files.make(operation == "photo" ? "a.jpg" : "a.mp4");
        const auto mode = operation == "reel" ? QStringLiteral("reels") : QStringLiteral("photos");
        const auto result =
            facebook_api::post_media("P", TOKEN, path, "", TS, mode, graph.endpoints());
        // The placeholder makes a failed call show up as a mismatch in the output and keeps it
        // apart from an empty id.
        QCOMPARE(value_of(result).value_or("<no value>"), post_id);
        QVERIFY(!error_of(result));
    }

    void a_failed_step_ends_the_post_with_its_error_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("fault"); // what it means for the item
        QTest::addColumn<bool>("may_have_posted");
        // The 400 filler characters make this body longer than the 300 that an error text may
        // quote. The quoted part is no longer complete JSON, so the Graph code 100 has to be read
        // from the whole body before it is cut.
        const QByteArray error_body =
            "{\"error\": {\"message\": \"Invalid parameter\", \"type\": \"OAuthException\", "
            "\"code\": 100, \"error_data\": \"" +
            QByteArray(400, 'x') + "\"}}";
        // Eight characters before the filler and two after it make 310. The first 200 are those
        // eight and 192 of the filler, so the expected text ends inside the value.
        const QByteArray long_reply = "{\"ok\": \"" + QByteArray(300, 'y') + "\"}";
        const QStringList photo_only{"photos"};
        QTest::newRow("photo upload: error status shows no body")
            << "photo"
            << "photos" << 400 << error_body << "Photo upload failed: HTTP 400" << photo_only
            << "refused" << false;
        // Status 200 and a proper object, but nothing to attach. The failure is not a passing one,
        // so it counts against the item, and the feed request must not follow.
        QTest::newRow("photo upload: reply without id, no feed request")
            << "photo"
            << "photos" << 200 << long_reply
            << "Photo upload response missing 'id': " + QString::fromUtf8(long_reply.left(200))
            << photo_only << "refused" << false;
        // The body is valid JSON but not an object, which counts as an unreadable reply and hence
        // as a passing fault. Nothing can have been posted, because the photo upload does not
        // create the post.
        QTest::newRow("photo upload: reply not an object")
            << "photo"
            << "photos" << 200 << QByteArray("[1]")
            << "Photo upload failed: Reply is not a JSON object" << photo_only << "passing"
            << false;
        QTest::newRow("feed: error status shows 300 characters of the body")
            << "photo"
            << "feed" << 400 << error_body
            << "Feed post failed: " + QString::fromUtf8(error_body.left(300))
            << QStringList{"photos", "feed"} << "refused" << false;
        // There is no body to quote, so the text falls back to the client's own. A server error on
        // the step that creates the post leaves open whether the post exists, hence the true at
        // the end.
        QTest::newRow("feed: error status with empty body")
            << "photo"
            << "feed" << 500 << QByteArray() << "Feed post failed: HTTP 500"
            << QStringList{"photos", "feed"} << "passing" << true;
        // A success status with an unreadable body is the clearest case of doubt: Facebook may
        // well have created the post, but its id is lost.
        QTest::newRow("feed: 200 that is not JSON")
            << "photo"
            << "feed" << 200 << QByteArray("<html>oops</html>")
            << "Feed post failed: Reply is not valid JSON: illegal value at offset 1"
            << QStringList{"photos", "feed"} << "passing" << true;
        // Here "error" is a text and not an object, so there is no Graph code to go by. Status 413
        // is neither a server error nor a rate limit, which leaves a refusal.
        QTest::newRow("video: error status shows the body")
            << "video"
            << "videos" << 413 << QByteArray(R"({"error": "too big"})")
            << R"(Video upload failed: {"error": "too big"})" << QStringList{"videos"} << "refused"
            << false;
        QTest::newRow("reel start: error status shows no body")
            << "reel"
            << "start" << 400 << error_body << "Reel init failed: HTTP 400" << QStringList{"start"}
            << "refused" << false;
        QTest::newRow("reel start: no video_id") << "reel"
                                                 << "start" << 200 << QByteArray(R"({"id": "x"})")
                                                 << R"(Reel init missing video_id: {"id": "x"})"
                                                 << QStringList{"start"} << "refused" << false;
        QTest::newRow("reel start: empty video_id")
            << "reel"
            << "start" << 200 << QByteArray(R"({"video_id": ""})")
            << R"(Reel init missing video_id: {"video_id": ""})" << QStringList{"start"}
            << "refused" << false;
        // The body carries code 100 as in the refused rows, but the status is 500. The server
        // error decides, so the fault is passing. The post is not in doubt, since only the finish
        // request creates the reel.
        QTest::newRow("reel upload: error status shows no body")
            << "reel"
            << "upload" << 500 << error_body << "Reel upload failed: HTTP 500"
            << QStringList{"start", "upload"} << "passing" << false;
        QTest::newRow("reel upload: success false, no finish request")
            << "reel"
            << "upload" << 200 << QByteArray(R"({"success": false})")
            << R"(Reel upload not successful: {"success": false})" << QStringList{"start", "upload"}
            << "refused" << false;
        QTest::newRow("reel upload: success missing")
            << "reel"
            << "upload" << 200 << QByteArray(R"({"h": "1"})")
            << R"(Reel upload not successful: {"h": "1"})" << QStringList{"start", "upload"}
            << "refused" << false;
        QTest::newRow("reel finish: error status shows the body")
            << "reel"
            << "finish" << 400 << error_body
            << "Reel publish failed: " + QString::fromUtf8(error_body.left(300))
            << QStringList{"start", "upload", "finish"} << "refused" << false;

        // Replies Facebook really sent: error objects with error_subcode, fbtrace_id,
        // is_transient and error_data, several of them over many lines, and the video-upload
        // host's own debug_info shape.
        const auto text = [](const char* name) { return QString::fromUtf8(recorded(name)); };
        // The text shows just the status, yet the fault is "expired". The Graph code has to travel
        // in the failure beside the text, because it cannot be recovered from the text.
        QTest::newRow("photo upload: documented OAuth error")
            << "photo"
            << "photos" << 400 << recorded("doc_190_460") << "Photo upload failed: HTTP 400"
            << photo_only << "expired" << false;
        QTest::newRow("feed: expired token") << "photo"
                                             << "feed" << 400 << recorded("sdk_190_463")
                                             << "Feed post failed: " + text("sdk_190_463")
                                             << QStringList{"photos", "feed"} << "expired" << false;
        QTest::newRow("feed: scheduled time rejected")
            << "photo"
            << "feed" << 400 << recorded("sched_100") << "Feed post failed: " + text("sched_100")
            << QStringList{"photos", "feed"} << "refused" << false;
        // A rate limit is a passing fault on a step that creates the post, and still
        // may_have_posted stays false. Repeating it later cannot make a second post, because the
        // limit turned the request away.
        QTest::newRow("video: request limit, transient")
            << "video"
            << "videos" << 400 << recorded("rate_4") << "Video upload failed: " + text("rate_4")
            << QStringList{"videos"} << "passing" << false;
        // The cut is made after decoding, so it counts characters. The rows above cut the bytes
        // first, which is the same thing only because those bodies are plain ASCII.
        QTest::newRow("video: upload problem, cut to 300 characters")
            << "video"
            << "videos" << 400 << recorded("upload_6001")
            << "Video upload failed: " + text("upload_6001").left(300) << QStringList{"videos"}
            << "refused" << false;
        QTest::newRow("reel start: documented OAuth error")
            << "reel"
            << "start" << 400 << recorded("doc_190_460") << "Reel init failed: HTTP 400"
            << QStringList{"start"} << "expired" << false;
        QTest::newRow("reel upload: upload host's error")
            << "reel"
            << "upload" << 400 << recorded("rupload_400") << "Reel upload failed: HTTP 400"
            << QStringList{"start", "upload"} << "refused" << false;
        // Like the rows with success false or missing, this is a 200 that does not confirm the
        // upload, but here the fault is passing. The status cannot tell them apart, so the rest of
        // the body has to.
        QTest::newRow("reel upload: partial request answered 200")
            << "reel"
            << "upload" << 200 << recorded("rupload_partial_200")
            << "Reel upload not successful: " + text("rupload_partial_200")
            << QStringList{"start", "upload"} << "passing" << false;
        QTest::newRow("reel finish: server error")
            << "reel"
            << "finish" << 500 << recorded("sdk_6000_500")
            << "Reel publish failed: " + text("sdk_6000_500")
            << QStringList{"start", "upload", "finish"} << "passing" << true;
    }
    void a_failed_step_ends_the_post_with_its_error() {
        QFETCH(QString, operation);
        QFETCH(QString, step);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        QFETCH(QStringList, steps);
        QFETCH(QString, fault);
        QFETCH(bool, may_have_posted);
        MediaFiles files;
        FakeGraph graph;
        // Only the step under test gets a bad reply; the others keep their good ones, so the post
        // gets exactly as far as that step.
        graph.replies[step] = {status, reply};
        const QString path = files.make(operation == "photo" ? "a.jpg" : "a.mp4");
        const auto mode = operation == "reel" ? QStringLiteral("reels") : QStringLiteral("photos");
        const auto result =
            facebook_api::post_media("P", TOKEN, path, "c", TS, mode, graph.endpoints());
        // This has to hold before the checks at the end, since calling error() on a result that
        // has a value is undefined.
        QVERIFY(!value_of(result));
        QCOMPARE(error_of(result).value_or("<no error>"), error);
        // The whole log is compared and not just its last entry. That shows that no request
        // followed the failed one and that the client did not repeat it.
        QCOMPARE(graph.steps_taken(), steps);
        QCOMPARE(fault_name(result.error()), fault);
        QCOMPARE(facebook_api::may_have_posted(result.error()), may_have_posted);
    }

    void no_connection_or_no_file_fails_without_the_token_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("dropped"); // a server that reads the request and hangs up
        QTest::addColumn<QString>("error_start");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("may_have_posted");
        QTest::newRow("photo, no connection") << "photos"
                                              << "a.jpg" << true << false << "Photo upload failed: "
                                              << "passing" << false;
        QTest::newRow("video, no connection") << "photos"
                                              << "a.mp4" << true << false << "Video upload failed: "
                                              << "passing" << false;
        QTest::newRow("reel, no connection") << "reels"
                                             << "a.mp4" << true << false << "Reel init failed: "
                                             << "passing" << false;
        // The counterpart of the second row: same file and mode, but this time the request went
        // out before the connection was lost. That alone changes may_have_posted from false to
        // true.
        QTest::newRow("video, no answer to a request that went out")
            << "photos"
            << "a.mp4" << true << true << "Video upload failed: "
            << "passing" << true;
        QTest::newRow("photo, missing file")
            << "photos"
            << "gone.jpg" << false << false << "Photo upload failed: Cannot open file "
            << "file" << false;
        QTest::newRow("video, missing file")
            << "photos"
            << "gone.mp4" << false << false << "Video upload failed: Cannot open file "
            << "file" << false;
        // Nothing listens at the address, so a start request would have failed with "Reel init
        // failed". The expected text names the upload, which shows that the file is opened before
        // the start request goes out.
        QTest::newRow("reel, missing file")
            << "reels"
            << "gone.mp4" << false << false << "Reel upload failed: Cannot open file "
            << "file" << false;
    }
    void no_connection_or_no_file_fails_without_the_token() {
        QFETCH(QString, mode);
        QFETCH(QString, file);
        QFETCH(bool, create);
        QFETCH(bool, dropped);
        QFETCH(QString, error_start);
        QFETCH(QString, fault);
        QFETCH(bool, may_have_posted);
        MediaFiles files;
        const QString path = create ? files.make(file) : files.dir.filePath(file);
        // Nothing listens there: a request would fail with a connection error, so a file error
        // also shows that no request was made.
        facebook_api::Endpoints endpoints{http_test::closed_port_url("/graph"),
                                          http_test::closed_port_url("/rupload")};
        // Created only for the rows that need it. Held outside the if, it stays alive during the
        // call, and its destructor joins the thread when the test ends.
        std::optional<HangingUp> server;
        if (dropped)
            endpoints.graph_base = server.emplace().url() + QStringLiteral("/graph");
        const auto result = facebook_api::post_media("P", TOKEN, path, "", TS, mode, endpoints);
        QVERIFY(!value_of(result));
        // Only the beginning is fixed, because the rest holds the path of the file or the
        // connection error. The next check makes sure that some reason follows it.
        QVERIFY2(error_of(result)->startsWith(error_start), qPrintable(*error_of(result)));
        QVERIFY(error_of(result)->size() > error_start.size());
        QVERIFY(!error_of(result)->contains(TOKEN));
        QCOMPARE(fault_name(result.error()), fault);
        QCOMPARE(facebook_api::may_have_posted(result.error()), may_have_posted);
    }

    // The three lists of scheduled items, read to their end through the paging cursors, the
    // token in the Authorization header only.
    // The id Facebook gave the media is told before the request that makes the post goes out;
    // when keeping it fails, that request is never sent.
    void the_media_id_is_told_before_the_post_is_asked_for() {
        FakeGraph graph;
        QTemporaryDir dir;
        const QString photo = dir.filePath("a.jpg");
        const QString clip = dir.filePath("a.mp4");
        for (const QString& path : {photo, clip}) {
            QFile file(path);
            // The file is closed when it goes out of scope at the end of each round, so the five
            // bytes are on disk before the client opens it.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
        }
        QStringList told;
        // Notes the id together with the steps logged at that moment. Had the next request gone
        // out first, its name could already appear in the note.
        const auto tell = [&](const QString& id) {
            told << QStringLiteral("%1 after %2").arg(id, graph.steps_taken().join(u','));
        };
        QVERIFY(facebook_api::post_photo("P", TOKEN, photo, "", TS, graph.endpoints(), tell));
        // The mode BOTH makes the clip a reel, which is the kind of video post that reports a
        // media id.
        QVERIFY(facebook_api::post_media("P", TOKEN, clip, "", TS, records::media_mode::BOTH,
                                         graph.endpoints(), tell));
        // The log runs on from the photo post, so the reel's entry begins with photos and feed.
        // What counts is that neither upload nor finish follows start.
        QCOMPARE(told, (QStringList{"123 after photos", "RV1 after photos,feed,start"}));

        // The photo post made two requests and the reel three, so this is 5. The next post may add
        // its photo upload and nothing more, which makes 6.
        const int before = graph.server.request_count();
        bool thrown = false;
        // The callback's own exception has to come out of the call with its type intact, although
        // the client reports failures of its requests as results.
        try {
            (void)facebook_api::post_photo(
                "P", TOKEN, photo, "", TS, graph.endpoints(),
                [](const QString&) { throw std::runtime_error("full"); });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(graph.server.request_count(), before + 1); // the photo upload alone
    }

    void a_video_is_looked_up_by_its_id_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("state"); // what was read, or "not found: ..." / "failed: ..."
        // The expected text reads: id, video status, the three phases with slashes between them,
        // publish status, publish time, description, error. The "-" at the end says that there is
        // no error text.
        QTest::newRow("scheduled")
            << 200
            << QByteArray("{\"id\": \"V_1\", \"description\": \"Clip\", \"status\": "
                          "{\"video_status\": \"ready\", \"uploading_phase\": {\"status\": "
                          "\"complete\"}, \"processing_phase\": {\"status\": \"complete\"}, "
                          "\"publishing_phase\": {\"status\": \"complete\", \"publish_status\": "
                          "\"scheduled\", \"publish_time\": 1767225600}}}")
            << "V_1 ready complete/complete/complete scheduled 1767225600 Clip -";
        // The numeric id comes back as text. The phases missing from the reply are empty, and so
        // is the publish status, which explains the two blanks after the slashes. The two dashes
        // are the missing time and description.
        QTest::newRow("failed in processing")
            << 200
            << QByteArray("{\"id\": 77, \"status\": {\"video_status\": \"error\", "
                          "\"processing_phase\": {\"status\": \"error\", \"errors\": "
                          "[{\"code\": 1363008, \"message\": \"Video Format Error\"}]}}}")
            << "77 error /error/  - - Video Format Error";
        QTest::newRow("does not exist")
            << 400
            << QByteArray("{\"error\": {\"message\": \"Unsupported get request. Object with ID "
                          "'V_1' does not exist, cannot be loaded due to missing permissions, or "
                          "does not support this operation.\", \"type\": \"GraphMethodException\", "
                          "\"code\": 100, \"error_subcode\": 33}}")
            << "not found: Unsupported get request. Object with ID 'V_1' does not exist, cannot be "
               "loaded due to missing permissions, or does not support this operation.";
        // Code 100 alone covers many kinds of bad request. Only together with subcode 33, as in
        // the row above, does it mean that the object was not found, so this one stays an ordinary
        // failure.
        QTest::newRow("another error")
            << 400
            << QByteArray("{\"error\": {\"message\": \"(#100) Invalid parameter\", "
                          "\"code\": 100}}")
            << "failed: (#100) Invalid parameter";
        // The body has no error object to quote, so the text is the client's own.
        QTest::newRow("a server fault") << 500 << QByteArray("{}") << "failed: HTTP 500";
    }

    // One video by its id: its phases and publishing state, or whether Facebook says it does
    // not exist. The token travels in the Authorization header only.
    void a_video_is_looked_up_by_its_id() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, state);
        LoopbackServer server;
        server.reply("GET", "/graph/V_1", status, body);
        // The upload address is left empty because a lookup goes to the graph address alone.
        const auto looked =
            facebook_api::lookup_video("V_1", TOKEN, {server.base_url() + "/graph", {}});
        QString got;
        if (looked) {
            // One arg() call with all nine values fills the places in a single pass. With chained
            // calls, a '%' and a digit in a description could be taken for a place still to be
            // filled.
            got = QStringLiteral("%1 %2 %3/%4/%5 %6 %7 %8 %9")
                      .arg(looked->id, looked->video_status, looked->uploading, looked->processing,
                           looked->publishing, looked->publish_status,
                           looked->publish_time ? QString::number(*looked->publish_time)
                                                : QStringLiteral("-"),
                           looked->description.value_or(QStringLiteral("-")),
                           looked->error.isEmpty() ? QStringLiteral("-") : looked->error);
        } else {
            got = (looked.error().not_found ? QStringLiteral("not found: ")
                                            : QStringLiteral("failed: ")) +
                  looked.error().text;
        }
        QCOMPARE(got, state);
        const auto request = server.requests().at(0);
        QCOMPARE(request.query_value("fields"), QStringLiteral("id,description,status"));
        QCOMPARE(request.header("authorization"), QStringLiteral("OAuth ") + TOKEN);
        QVERIFY(!request.path.contains(TOKEN));
    }

    void scheduled_items_are_listed() {
        LoopbackServer server;
        // Two pages, chosen by the cursor in the query. The second still has a cursor, END, but no
        // "next" link, and reading must stop there. A client that followed cursors alone would ask
        // a third time and break the count of requests below.
        server.on("GET", "/graph/P/scheduled_posts",
                  [](const httplib::Request& req, httplib::Response& res) {
                      // The items vary on purpose: a publish time as a number, as a time text and
                      // as digits in a text, an id of 42 as a number, an attachment without a
                      // target, and P_3 without a time, which must be left out.
                      if (req.get_param_value("after").empty())
                          res.set_content(
                              R"({"data": [{"id": "P_1", "scheduled_publish_time": 1767225600,
                                    "message": "Hi", "attachments": {"data": [
                                      {"target": {"id": "PH_1"}}, {"target": {"id": 42}},
                                      {"media": {}}]}},
                                   {"id": "P_2", "scheduled_publish_time": "2026-01-01T01:00:00+0000"},
                                   {"id": "P_3"}],
                          "paging": {"cursors": {"after": "CUR"}, "next": "https://x"}})",
                              "application/json");
                      else
                          res.set_content(
                              R"({"data": [{"id": "P_4", "scheduled_publish_time": "1767232800"}],
                          "paging": {"cursors": {"after": "END"}}})",
                              "application/json");
                  });
        // A time beyond 64-bit seconds names none.
        server.reply("GET", "/graph/P/videos", 200,
                     R"({"data": [{"id": "V1", "scheduled_publish_time": 1767225600,
                         "description": "Clip"}, {"id": "V2", "scheduled_publish_time": 1e300}]})");
        server.reply("GET", "/graph/P/video_reels", 500, "{}");
        const facebook_api::Endpoints endpoints{server.base_url() + "/graph", server.base_url()};

        const auto posts =
            facebook_api::list_scheduled("P", TOKEN, records::Listing::Posts, endpoints);
        QVERIFY(posts.has_value());
        QStringList seen;
        // A "-" stands for a missing text and "?" for a missing list of media ids, so an item
        // without attachments is told apart from one whose list is empty. The time text of P_2 is
        // one hour after P_1: 1767225600 + 3600 = 1767229200.
        for (const records::ScheduledItem& item : *posts)
            seen << QStringLiteral("%1 %2 %3 %4")
                        .arg(item.id)
                        .arg(item.scheduled_ts)
                        .arg(item.text.value_or(QStringLiteral("-")),
                             item.media_ids ? item.media_ids->join(u',') : QStringLiteral("?"));
        // Attachments, where listed, name the media they show.
        QCOMPARE(seen, (QStringList{"P_1 1767225600 Hi PH_1,42", "P_2 1767229200 - ?",
                                    "P_4 1767232800 - ?"}));

        const auto videos =
            facebook_api::list_scheduled("P", TOKEN, records::Listing::Videos, endpoints);
        // V2 is dropped because of its time, and the list as a whole still succeeds with V1 alone.
        QVERIFY(videos.has_value() && videos->size() == 1);
        QCOMPARE(videos->first().text.value_or(QString()), QStringLiteral("Clip"));

        const auto reels =
            facebook_api::list_scheduled("P", TOKEN, records::Listing::Reels, endpoints);
        // A list that cannot be read whole is an error and not a short or empty list. A caller
        // could otherwise take the absence of an item as proof that it is not scheduled.
        QVERIFY(!reels.has_value());
        QCOMPARE(reels.error(), QStringLiteral("Cannot read the Page's scheduled reels: HTTP 500"));

        const auto requests = server.requests();
        // Two pages of posts, then one request each for videos and reels, so the indexes below are
        // 0 and 1 for posts, 2 for videos and 3 for reels.
        QCOMPARE(requests.size(), 4u);
        QCOMPARE(requests[0].query_value("fields"),
                 QStringLiteral("id,scheduled_publish_time,message,attachments{target{id}}"));
        QCOMPARE(requests[1].query_value("after"), QStringLiteral("CUR"));
        QCOMPARE(requests[2].query_value("fields"),
                 QStringLiteral("id,scheduled_publish_time,description"));
        for (const auto& r : requests) {
            QCOMPARE(r.header("authorization"), QStringLiteral("OAuth ") + TOKEN);
            QVERIFY(!r.path.contains(TOKEN));
            // The query is checked here as well as the path, because these requests have one. The
            // posting calls are held to an empty query instead.
            for (const auto& [name, value] : r.query)
                QVERIFY(!value.contains(TOKEN));
        }
    }

    void ids_are_sent_as_single_path_segments() {
        LoopbackServer server;
        std::string target;
        server.on("POST", ".*", [&](const httplib::Request& req, httplib::Response& res) {
            // The target is the address as it was sent, before httplib decodes it. The decoded
            // path would hide whether the id had been escaped.
            target = req.target;
            res.set_content(R"({"id": "1"})", "application/json");
        });
        MediaFiles files;
        QVERIFY(facebook_api::post_video("../me?x=1", TOKEN, files.make("a.mp4"), "", TS,
                                         {server.base_url() + "/graph", server.base_url()})
                    .has_value());
        // Each dot becomes %2E, the slash %2F, the question mark %3F and the equals sign %3D.
        // Unescaped, the id would climb out of /graph and turn "/videos" into part of a query.
        QCOMPARE(QString::fromStdString(target), QString("/graph/%2E%2E%2Fme%3Fx%3D1/videos"));
    }

    void only_is_valid_true_makes_a_token_valid_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("valid");
        // Kept apart from "valid" because a reply that says no and a check that could not be made
        // are different answers, and only the second is an error.
        QTest::addColumn<bool>("has_error");
        QTest::newRow("valid") << 200
                               << QByteArray(R"({"data": {"is_valid": true, "app_id": "1"}})")
                               << true << false;
        QTest::newRow("explicitly invalid")
            << 200 << QByteArray(R"({"data": {"is_valid": false}})") << false << false;
        QTest::newRow("data without is_valid")
            << 200 << QByteArray(R"({"data": {}})") << false << false;
        QTest::newRow("no data") << 200 << QByteArray(R"({})") << false << false;
        // An error status is still an answer here: the body is JSON and does not say that the
        // token is valid, so the result is false without an error.
        QTest::newRow("error status with error object")
            << 400
            << QByteArray(R"({"error": {"message": "Invalid OAuth access token", "code": 190}})")
            << false << false;
        QTest::newRow("data not an object")
            << 200 << QByteArray(R"({"data": [true]})") << false << false;
        // The token check asks for JSON but not for an object, so an array is simply a reply
        // without is_valid.
        QTest::newRow("reply is an array") << 200 << QByteArray("[]") << false << false;
        QTest::newRow("is_valid not a truth value")
            << 200 << QByteArray(R"({"data": {"is_valid": "yes"}})") << false << false;
        // The only row with an error: a body that is not JSON says nothing about the token, so a
        // gateway's error page must not mark it as invalid.
        QTest::newRow("not JSON") << 502 << QByteArray("<html>Bad gateway</html>") << false << true;
        QTest::newRow("documented answer") << 200 << recorded("debug_ok") << true << false;
        QTest::newRow("invalidated token, error inside data")
            << 200 << recorded("debug_expired") << false << false;
        QTest::newRow("expired token, error object")
            << 400 << recorded("sdk_190_463") << false << false;
    }
    void only_is_valid_true_makes_a_token_valid() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, valid);
        QFETCH(bool, has_error);
        LoopbackServer server;
        server.reply("GET", "/graph/debug_token", status, reply);
        const auto check =
            facebook_api::check_token_validity(TOKEN, {server.base_url() + "/graph", {}});
        // value_or(false) treats a failed check as not valid, so this line cannot see the
        // difference. The next one does.
        QCOMPARE(check.value_or(false), valid);
        QCOMPARE(!check.has_value(), has_error);
        const auto got = server.requests().at(0);
        QCOMPARE(got.method, QString("GET"));
        // The token is both the one asked about and the one that authorises the question. It
        // travels in the address here, which is why the error text of this call must not be shown.
        QCOMPARE(got.query, (Pairs{{"input_token", TOKEN}, {"access_token", TOKEN}}));
    }

    void a_token_check_without_connection_is_an_error() {
        const auto check =
            facebook_api::check_token_validity(TOKEN, {http_test::closed_port_url("/graph"), {}});
        QVERIFY(!check.value_or(false));
        // The first condition keeps error() from being read on a result that has a value.
        QVERIFY(!check && !check.error().isEmpty());
    }

    void the_page_name_lookup_gives_the_name_or_the_error_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("name") << 200 << QByteArray(R"({"name": "Cat Facts", "id": "77"})")
                              << "Cat Facts"
                              << "";
        QTest::newRow("no name") << 200 << QByteArray(R"({"id": "77"})") << "Unknown"
                                 << "";
        // Unlike the feed post or the video upload, this call quotes nothing from the body of an
        // error reply, only the status.
        QTest::newRow("error status") << 400 << QByteArray(R"({"error": {}})") << ""
                                      << "HTTP 400";
        QTest::newRow("array") << 200 << QByteArray("[]") << ""
                               << "Reply is not a JSON object";
        QTest::newRow("expired token") << 400 << recorded("sdk_190_463") << ""
                                       << "HTTP 400";
    }
    void the_page_name_lookup_gives_the_name_or_the_error() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, name);
        QFETCH(QString, error);
        LoopbackServer server;
        server.reply("GET", "/graph/77", status, reply);
        const auto result =
            facebook_api::validate_token("77", TOKEN, {server.base_url() + "/graph", {}});
        // An empty column means that this side of the result must be absent, so each row checks
        // both that the expected side is there and that the other is not.
        QCOMPARE(value_of(result), name.isEmpty() ? std::nullopt : std::optional<QString>(name));
        QCOMPARE(error_of(result), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(server.requests().at(0).query,
                 (Pairs{{"fields", "name"}, {"access_token", TOKEN}}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates, as the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(FacebookApiTest)
#include "facebook_api_test.moc"

// Uploads of large media files to a loopback server: the reel's raw body (1 GiB) and the video's
// multipart body (512 MiB) must stream from disk, so resident memory may grow by less than 32 MiB
// whatever the file's size; and the reel upload should run within 1.25x of the curl program
// sending the same file to the same server.
//
// The files are created in /tmp at run time (sparse, so creating them costs no disk) and removed
// afterwards. The server discards what it reads, so its own memory stays flat too.

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QString>

#include "facebook_api/facebook_api.h"
#include "memory.h"

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 REEL_SIZE = 1024 * MiB;
constexpr qint64 VIDEO_SIZE = 512 * MiB;

QString make_file(const char* name, qint64 size) {
    const QString path = QStringLiteral("/tmp/tandrel-bench-%1").arg(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        std::abort();
    return path;
}

// Reads every request body and throws it away, counting bytes.
class DiscardServer {
public:
    DiscardServer() {
        auto discard = [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
            if (req.is_multipart_form_data()) {
                reader([](const httplib::MultipartFormData&) { return true; },
                       [this](const char*, size_t n) {
                           received += n;
                           return true;
                       });
            } else {
                reader([this](const char*, size_t n) {
                    received += n;
                    return true;
                });
            }
            const std::string& path = req.path;
            std::string reply = R"({"success": true})";
            if (path.find("/videos") != std::string::npos)
                reply = R"({"id": "VIDEO"})";
            else if (path.find("/video_reels") != std::string::npos)
                reply = R"({"video_id": "RV1", "success": true})";
            res.set_content(reply, "application/json");
        };
        m_server.Post(".*", discard);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~DiscardServer() {
        m_server.stop();
        m_thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    std::atomic<qint64> received{0};

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

facebook_api::Endpoints endpoints(const DiscardServer& server) {
    return {server.base() + "/graph", server.base() + "/rupload"};
}

void report_memory(benchmark::State& state, long rss_before_kib, long peak_growth_kib) {
    state.counters["rss_before_MiB"] = double(rss_before_kib) / 1024.0;
    state.counters["peak_growth_MiB"] = double(peak_growth_kib) / 1024.0;
    if (peak_growth_kib >= 32 * 1024)
        state.SkipWithError("resident memory grew by 32 MiB or more");
}

// Uploads one file of `size` bytes to the discarding server once per iteration with `post`,
// reporting the peak resident growth and the rate.
template <typename Post>
void measure_upload(benchmark::State& state, const char* name, qint64 size, Post post) {
    const QString path = make_file(name, size);
    DiscardServer server;
    long peak_growth = 0;
    long before = 0;
    for (auto _ : state) {
        before = bench::status_kib("VmRSS");
        bench::reset_peak();
        const auto result = post(path, endpoints(server));
        peak_growth = std::max(peak_growth, bench::status_kib("VmHWM") - before);
        if (!result)
            state.SkipWithError(qPrintable(result.error()));
    }
    report_memory(state, before, peak_growth);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    QFile::remove(path);
}

void BM_ReelUpload1GiB(benchmark::State& state) {
    measure_upload(state, "reel.mp4", REEL_SIZE, [](const QString& path, const auto& ep) {
        return facebook_api::post_reel("1001", "bench-token", path, "caption", 1767225600, ep);
    });
}

void BM_VideoMultipartUpload512MiB(benchmark::State& state) {
    measure_upload(state, "video.mp4", VIDEO_SIZE, [](const QString& path, const auto& ep) {
        return facebook_api::post_video("1001", "bench-token", path, "caption", 1767225600, ep);
    });
}

// The references: the curl program posting to the same server. "--data-binary @file" reads the
// whole file into memory first and refuses 1 GiB or more, so it sends 1 MiB less (compare the
// rates); "-T file -X POST" streams the full 1 GiB from disk like the reel upload does.
void run_curl(benchmark::State& state, const QStringList& body_args, qint64 size) {
    DiscardServer server;
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   QStringList{"-s", "-S", "-o", "/dev/null", "--noproxy", "*", "-H",
                               "Expect:", "-H", "Content-Type: application/octet-stream"} +
                       body_args + QStringList{server.base() + "/rupload/RV1"});
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
            state.SkipWithError(curl.readAllStandardError().constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_CurlProgramDataBinary1023MiB(benchmark::State& state) {
    const QString path = make_file("curl-data.mp4", REEL_SIZE - MiB);
    run_curl(state, {"--data-binary", "@" + path}, REEL_SIZE - MiB);
    QFile::remove(path);
}

void BM_CurlProgramStreamed1GiB(benchmark::State& state) {
    const QString path = make_file("curl-stream.mp4", REEL_SIZE);
    run_curl(state, {"-X", "POST", "-T", path}, REEL_SIZE);
    QFile::remove(path);
}

} // namespace

BENCHMARK(BM_ReelUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlProgramDataBinary1023MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CurlProgramStreamed1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VideoMultipartUpload512MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();

// Uploads of large media files to a loopback server: the reel's raw body (1 GiB) and the video's
// multipart body (512 MiB) must stream from disk, so resident memory may grow by less than 32 MiB
// whatever the file's size; and the reel upload should run within 1.25x of the curl program
// sending the same file to the same server with "-T" (which streams it from disk too).
//
// The files are real: written in full to /tmp at run time (no holes, which would read back as
// zeros without touching the disk) and removed afterwards. The server discards what it reads, so
// its own memory stays flat too. Five runs of each; the summary gives the reel upload against
// curl.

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
#include "summary.h"

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 REEL_SIZE = 1024 * MiB;
constexpr qint64 VIDEO_SIZE = 512 * MiB;

// A file of `size` bytes of varied content, every byte written; removed when the program ends.
class BenchFile {
public:
    BenchFile(const char* name, qint64 size) : m_path(make(name, size)) {}
    ~BenchFile() { QFile::remove(m_path); }
    const QString& path() const { return m_path; }

private:
    static QString make(const char* name, qint64 size);
    QString m_path;
};

// The reel and curl send the same file.
const QString& reel_file() {
    static const BenchFile file("reel.mp4", REEL_SIZE);
    return file.path();
}

const QString& video_file() {
    static const BenchFile file("video.mp4", VIDEO_SIZE);
    return file.path();
}

QString BenchFile::make(const char* name, qint64 size) {
    const QString path = QStringLiteral("/tmp/tandrel-bench-%1").arg(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    QByteArray chunk(MiB, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        for (char& byte : chunk) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = char(state);
        }
        if (file.write(chunk) != chunk.size())
            std::abort();
    }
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
void measure_upload(benchmark::State& state, const QString& path, qint64 size, Post post) {
    DiscardServer server;
    long peak_growth = 0;
    long before = 0;
    for (auto _ : state) {
        before = bench::status_kib("VmRSS");
        bench::reset_peak();
        const auto result = post(path, endpoints(server));
        peak_growth = std::max(peak_growth, bench::status_kib("VmHWM") - before);
        if (!result)
            state.SkipWithError(qPrintable(result.error().text));
    }
    report_memory(state, before, peak_growth);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_ReelUpload1GiB(benchmark::State& state) {
    measure_upload(state, reel_file(), REEL_SIZE, [](const QString& path, const auto& ep) {
        return facebook_api::post_reel("1001", "bench-token", path, "caption", 1767225600, ep);
    });
}

void BM_VideoMultipartUpload512MiB(benchmark::State& state) {
    measure_upload(state, video_file(), VIDEO_SIZE, [](const QString& path, const auto& ep) {
        return facebook_api::post_video("1001", "bench-token", path, "caption", 1767225600, ep);
    });
}

// The reference: the curl program posting the same file to the same server, streamed from disk
// with "-T" like the reel upload.
void BM_CurlProgramStreamed1GiB(benchmark::State& state) {
    const QString& path = reel_file();
    DiscardServer server;
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   QStringList{"-s", "-S", "-o", "/dev/null", "--noproxy", "*", "-H",
                               "Expect:", "-H", "Content-Type: application/octet-stream", "-X",
                               "POST", "-T", path, server.base() + "/rupload/RV1"});
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
            state.SkipWithError(curl.readAllStandardError().constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * REEL_SIZE);
}

void five(benchmark::internal::Benchmark* b) {
    bench::five_single_runs(b);
}

} // namespace

BENCHMARK(BM_ReelUpload1GiB)->Apply(five);
BENCHMARK(BM_CurlProgramStreamed1GiB)->Apply(five);
BENCHMARK(BM_VideoMultipartUpload512MiB)->Apply(five);

int main(int argc, char** argv) {
    return bench::run_benchmarks(argc, argv,
                                 {{"BM_ReelUpload1GiB", "BM_CurlProgramStreamed1GiB", false}});
}

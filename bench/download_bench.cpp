// Downloading one 200 MiB image from a loopback server with the scrapers' download loop: the body
// is streamed to disk, so resident memory may grow by less than 16 MiB, and the run should take
// within 1.25x of the curl program saving the same body from the same server with "-o".
//
// The server produces the body from one small buffer, so its own memory stays flat; the files are
// written in full to a folder in /tmp that is removed afterwards. Five runs of each; the summary
// gives the download loop against curl.

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include "memory.h"
#include "scraper/scraper.h"
#include "summary.h"

namespace {

constexpr size_t MiB = 1024 * 1024;
constexpr size_t IMAGE_SIZE = 200 * MiB;
const QString OUT_DIR = QStringLiteral("/tmp/tandrel-download-bench");

// Serves GET /big.jpg: IMAGE_SIZE bytes of image/jpeg, written 64 KiB at a time.
class ImageServer {
public:
    ImageServer() : m_chunk(64 * 1024, 'x') {
        m_server.Get("/big.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(IMAGE_SIZE, "image/jpeg",
                                     [this](size_t, size_t length, httplib::DataSink& sink) {
                                         const size_t n = std::min(length, m_chunk.size());
                                         return sink.write(m_chunk.data(), n);
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ImageServer() {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/big.jpg").arg(m_port); }

private:
    std::string m_chunk;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

void BM_DownloadLoop200MiB(benchmark::State& state) {
    ImageServer server;
    QDir(OUT_DIR).removeRecursively();
    long peak_growth = 0;
    long before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(OUT_DIR + "/big.jpg");
        before = bench::status_kib("VmRSS");
        bench::reset_peak();
        state.ResumeTiming();

        const auto counts = scraper::download_images({{server.url(), QString()}}, OUT_DIR);

        state.PauseTiming();
        peak_growth = std::max(peak_growth, bench::status_kib("VmHWM") - before);
        if (counts.downloaded != 1 || QFile(OUT_DIR + "/big.jpg").size() != qint64(IMAGE_SIZE))
            state.SkipWithError("the image was not saved whole");
        state.ResumeTiming();
    }
    state.counters["rss_before_MiB"] = double(before) / 1024.0;
    state.counters["peak_growth_MiB"] = double(peak_growth) / 1024.0;
    if (peak_growth >= 16 * 1024)
        state.SkipWithError("resident memory grew by 16 MiB or more");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_SIZE));
    QDir(OUT_DIR).removeRecursively();
}

// The reference: the curl program saving the same body to a file.
void BM_CurlProgram200MiB(benchmark::State& state) {
    ImageServer server;
    QDir().mkpath(OUT_DIR);
    const QString target = OUT_DIR + "/curl.jpg";
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {"-s", "-S", "--noproxy", "*", "-o", target, server.url()});
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
            state.SkipWithError(curl.readAllStandardError().constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_SIZE));
    QDir(OUT_DIR).removeRecursively();
}

void five(benchmark::internal::Benchmark* b) {
    bench::five_single_runs(b);
}

} // namespace

BENCHMARK(BM_DownloadLoop200MiB)->Apply(five);
BENCHMARK(BM_CurlProgram200MiB)->Apply(five);

int main(int argc, char** argv) {
    return bench::run_benchmarks(argc, argv,
                                 {{"BM_DownloadLoop200MiB", "BM_CurlProgram200MiB", false}});
}

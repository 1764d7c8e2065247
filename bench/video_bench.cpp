// Reading videos: the headers of 1,000 videos in a row (the checks of a large batch; the goal is
// under 5 s in all), and per file the headers and the thumbnail's picture against the programs
// that do the same from the command line: `ffprobe` listing the container and its streams, and
// `ffmpeg` taking the frame at one second, shrunk to thumbnail size, as a PNG.
//
// The files are real phone-sized videos made with ffmpeg when the benchmark starts: four kinds
// (1080x1920 MP4 with its index at the end, the same with its index in front, 1920x1080 MOV,
// 720x1280 Matroska), 15 s each at 30 fps with AAC sound, and 250 names of each (hard links, so
// the folder costs the disk four files). They are made in a temporary folder, or once in
// TANDREL_BENCH_DIR/video_bench and kept.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "summary.h"
#include "video/video.h"

namespace {

constexpr int FILES = 1000;

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "video_bench: %s\n", qPrintable(what));
    std::abort();
}

void run_ffmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        fail(QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError()));
}

class Folder {
public:
    Folder() {
        const QString kept = qEnvironmentVariable("TANDREL_BENCH_DIR");
        if (kept.isEmpty()) {
            m_temporary = std::make_unique<QTemporaryDir>();
            m_root = m_temporary->path();
        } else {
            m_root = QDir(kept).filePath(QStringLiteral("video_bench"));
            QDir().mkpath(m_root);
        }
        const QDir root(m_root);
        if (!QFile::exists(root.filePath(QStringLiteral("complete"))))
            make(root);
        for (int i = 0; i < FILES; ++i)
            files << root.filePath(name(i));
    }

    QStringList files;

private:
    static QString name(int i) {
        static const char* const suffixes[] = {"mp4", "mp4", "mov", "mkv"};
        return QStringLiteral("clip_%1.%2")
            .arg(i, 4, 10, QLatin1Char('0'))
            .arg(QLatin1String(suffixes[i % 4]));
    }

    static void make(const QDir& root) {
        const QStringList sources = {root.filePath("source_0.mp4"), root.filePath("source_1.mp4"),
                                     root.filePath("source_2.mov"), root.filePath("source_3.mkv")};
        const QStringList sizes = {"1080x1920", "1080x1920", "1920x1080", "720x1280"};
        for (int k = 0; k < 4; ++k) {
            QStringList arguments = {
                "-f",       "lavfi",
                "-i",       "testsrc2=size=" + sizes[k] + ":rate=30:duration=15",
                "-f",       "lavfi",
                "-i",       "sine=frequency=440:sample_rate=48000:duration=15",
                "-c:v",     "libx264",
                "-preset",  "veryfast",
                "-crf",     "28",
                "-pix_fmt", "yuv420p",
                "-c:a",     "aac",
                "-b:a",     "128k",
                "-shortest"};
            if (k == 1)
                arguments << "-movflags"
                          << "+faststart";
            run_ffmpeg(arguments << sources[k]);
        }
        for (int i = 0; i < FILES; ++i) {
            const QString target = root.filePath(name(i));
            QFile::remove(target);
            if (::link(QFile::encodeName(sources[i % 4]).constData(),
                       QFile::encodeName(target).constData()) != 0)
                fail(QStringLiteral("cannot link ") + target);
        }
        QFile(root.filePath("complete")).open(QIODevice::WriteOnly);
    }

    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
};

const QStringList& files() {
    static const Folder folder;
    return folder.files;
}

void BM_Headers1000Videos(benchmark::State& state) {
    const QStringList& all = files();
    for (auto _ : state) {
        for (const QString& path : all)
            if (!video::read_video_info(path))
                state.SkipWithError("a video did not read");
    }
    // Seconds per iteration over thousands of files per iteration: milliseconds per file.
    state.counters["per_file_ms"] =
        benchmark::Counter(double(FILES) / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// One file per iteration, round the folder.
template <typename Read> void per_file(benchmark::State& state, Read read) {
    const QStringList& all = files();
    qsizetype next = 0;
    for (auto _ : state) {
        if (!read(all.at(next)))
            state.SkipWithError("a video did not read");
        next = (next + 1) % all.size();
    }
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    return !child.readAllStandardOutput().isEmpty();
}

void BM_HeadersPerFile(benchmark::State& state) {
    per_file(state, [](const QString& path) { return bool(video::read_video_info(path)); });
}

void BM_FfprobePerFile(benchmark::State& state) {
    per_file(state, [](const QString& path) {
        return run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_format", "-show_streams", path});
    });
}

void BM_ThumbnailPicturePerFile(benchmark::State& state) {
    per_file(state,
             [](const QString& path) { return bool(video::read_still(path, QSize(64, 64))); });
}

void BM_FfmpegPicturePerFile(benchmark::State& state) {
    per_file(state, [](const QString& path) {
        return run(QStringLiteral("ffmpeg"),
                   {"-nostdin", "-v", "error", "-ss", "1", "-i", path, "-frames:v", "1", "-vf",
                    "scale=64:64:force_original_aspect_ratio=decrease", "-f", "image2pipe", "-c:v",
                    "png", "-"});
    });
}

} // namespace

BENCHMARK(BM_Headers1000Videos)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_single_runs(b);
});
BENCHMARK(BM_HeadersPerFile)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_runs(b)->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_FfprobePerFile)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_runs(b)->UseRealTime()->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_ThumbnailPicturePerFile)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_runs(b)->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_FfmpegPicturePerFile)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_runs(b)->UseRealTime()->Unit(benchmark::kMicrosecond);
});

int main(int argc, char** argv) {
    files(); // made before any timing
    return bench::run_benchmarks(argc, argv,
                                 {{"BM_HeadersPerFile", "BM_FfprobePerFile", false},
                                  {"BM_ThumbnailPicturePerFile", "BM_FfmpegPicturePerFile", false}},
                                 {"per_file_ms"});
}

#include "yt_scraper/yt_scraper.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "captions/captions.h"
#include "common/child_process.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/seams.h"
#include "common/text.h"
#include "records/caption_map.h"

namespace yt_scraper {
namespace {

void report(const ProgressCallback& cb, const QString& message, int current, int total, bool done) {
    if (cb)
        cb(message, current, total, done);
}

bool is_handle_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '.' || u == '-';
}

QString handle_run(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && is_handle_char(text[end]))
        ++end;
    return text.mid(from, end - from);
}

QString text_member(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

struct ChildRun {
    enum class Outcome { Finished, TimedOut, Cancelled, FailedToRun };
    Outcome outcome = Outcome::FailedToRun;
    bool succeeded = false; // exited normally with status 0
    QString out;
    QString err;
    QString error; // the system's text when the child could not be run
};

// How often a waiting run looks at its cancel check.
constexpr std::chrono::milliseconds CANCEL_POLL{100};

// Runs `program` with `arguments` (no shell) in `working_dir`, its input closed, and waits at most
// `time_limit`. A child that outlives the limit, or whose run is cancelled, is ended together with
// every process it started. Output is read in the system's text encoding.
ChildRun run_child(const QString& program, const QStringList& arguments, const QString& working_dir,
                   std::chrono::milliseconds time_limit, const CancelCheck& cancel_flag = {}) {
    ChildRun run;
    QProcess process;
    process.setProgram(program);
    // yt-dlp reads configuration files (which can run commands through --exec) from its working
    // directory, its -P folder and the user's folders: every argument list starts with
    // --ignore-config, and the child never runs in whatever directory the application was
    // started from.
    process.setArguments(QStringList{QStringLiteral("--ignore-config")} + arguments);
    process.setWorkingDirectory(working_dir);
    process.setStandardInputFile(QProcess::nullDevice());
    // Ended with whatever it starts (ffmpeg, for one) when the run stops it or the application
    // ends.
    common::ChildProcess child(process);
    if (child.refused()) {
        run.error = QStringLiteral("The application is closing");
        return run;
    }

    const auto stop = [&child](ChildRun::Outcome outcome) {
        child.end();
        ChildRun stopped;
        stopped.outcome = outcome;
        return stopped;
    };

    if (!process.waitForStarted(-1)) {
        run.error = process.errorString();
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    bool finished = false;
    while (!finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        finished = process.waitForFinished(
            static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), CANCEL_POLL).count()));
        if (finished || process.state() == QProcess::NotRunning)
            break;
        if (cancel_flag && cancel_flag())
            return stop(ChildRun::Outcome::Cancelled);
        if (std::chrono::steady_clock::now() >= deadline)
            return stop(ChildRun::Outcome::TimedOut);
    }
    if (!finished && process.error() != QProcess::Crashed) {
        run.error = process.errorString();
        return run;
    }
    run.outcome = ChildRun::Outcome::Finished;
    run.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The last component of a path yt-dlp printed, if it is a plain name.
std::optional<QString> plain_last_component(const QString& path) {
#ifdef Q_OS_WIN
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
#else
    const qsizetype cut = path.lastIndexOf(u'/');
#endif
    const QString name = path.mid(cut + 1);
    if (!scraper::is_plain_file_name(name))
        return std::nullopt;
    return name;
}

} // namespace

std::optional<Channel> _extract_channel(const QString& raw_input) {
    QString text = raw_input.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);

    static const QString marker = QStringLiteral("youtube.com/@");
    QString handle;
    for (qsizetype at = text.indexOf(marker); at >= 0 && handle.isEmpty();
         at = text.indexOf(marker, at + 1)) {
        const QString run = handle_run(text, at + marker.size());
        if (!run.isEmpty())
            handle = u'@' + run;
    }
    if (handle.isEmpty()) {
        if (text.startsWith(u'@'))
            handle = text; // taken whole; whether it names a channel is yt-dlp's to say
        else if (!text.isEmpty() && handle_run(text, 0).size() == text.size())
            handle = u'@' + text;
        else
            return std::nullopt;
    }

    QString name = handle;
    while (name.startsWith(u'@'))
        name.remove(0, 1);
    // The name becomes a folder below the chosen one; "@", "@.." or "@a/b" would save elsewhere.
    if (!scraper::is_plain_file_name(name))
        return std::nullopt;
    return Channel{QStringLiteral("%1/%2/shorts").arg(YOUTUBE_BASE_URL, handle), name};
}

std::optional<QString> _destination_name(const QString& output) {
    // yt-dlp ends a line with LF, and a progress line it rewrites in place with CR. A destination
    // line starts with its marker: a title holding "[download] Destination:" must not make another
    // line one.
    const QStringList lines = QString(output).replace(u'\r', u'\n').split(u'\n');
    static const QString marker = QStringLiteral("[download] Destination:");
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(marker))
            return plain_last_component(line.mid(marker.size()).trimmed());
    }
    static const QString download = QStringLiteral("[download] ");
    static const QString present = QStringLiteral(" has already been downloaded");
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype start = line.indexOf(download);
        if (start < 0 || !line.endsWith(present))
            continue;
        const qsizetype from = start + download.size();
        const qsizetype length = line.size() - present.size() - from;
        if (length <= 0)
            continue;
        return plain_last_component(line.mid(from, length).trimmed());
    }
    return std::nullopt;
}

QString _listing_error(const QString& err) {
    const QStringList lines = err.split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = line->trimmed();
        if (text.startsWith(QLatin1String("ERROR:")))
            return common::first_characters(text, 100);
    }
    return common::first_characters(err.trimmed(), 100);
}

QList<ScrapeItem> _listing_entries(const QString& output) {
    QList<ScrapeItem> entries;
    for (const QString& line : output.split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonObject entry = doc.object();
        const QString id = text_member(entry, QStringLiteral("id"));
        QString title = text_member(entry, QStringLiteral("title")).trimmed();
        if (title.isEmpty())
            title = id;
        QString url = text_member(entry, QStringLiteral("url"));
        if (url.isEmpty())
            url = QStringLiteral("%1/shorts/%2").arg(YOUTUBE_BASE_URL, id);
        entries.append({url, title});
    }
    return entries;
}

QString _binary_name() {
#if defined(Q_OS_WIN)
    return QStringLiteral("yt-dlp.exe");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("yt-dlp_macos");
#else
    return QStringLiteral("yt-dlp");
#endif
}

QString _get_ytdlp_path() {
    const QString binary = _binary_name();
    QStringList candidates{QDir(common::assets_dir()).filePath(binary)};
#ifdef Q_OS_MACOS
    // In an application bundle the data files live in Contents/Resources, not beside the
    // executable in Contents/MacOS.
    const QString bundled = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/../Resources/assets/") + binary);
    if (!candidates.contains(bundled))
        candidates.append(bundled);
#endif
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    throw YtDlpNotFound(
        QStringLiteral("yt-dlp binary not found. Expected at assets/%1").arg(binary).toStdString());
}

QList<ScrapeItem> fetch_shorts(const QString& channel_url, int max_videos,
                               const ListingProgress& progress_callback,
                               std::chrono::milliseconds time_limit,
                               const CancelCheck& cancel_flag) {
    const QString ytdlp = _get_ytdlp_path();
    const auto report_listing = [&](const QString& message, int found, bool done) {
        if (progress_callback)
            progress_callback(message, found, done);
    };

    report_listing(QStringLiteral("Scanning channel for Shorts..."), 0, false);
    // The listing writes nothing: it runs in the folder of the executable.
    const ChildRun run =
        run_child(ytdlp,
                  {QStringLiteral("--flat-playlist"), QStringLiteral("-j"), QStringLiteral("-I"),
                   QStringLiteral(":%1").arg(max_videos), channel_url},
                  QFileInfo(ytdlp).absolutePath(), time_limit, cancel_flag);
    if (run.outcome == ChildRun::Outcome::Cancelled)
        return {};
    if (run.outcome == ChildRun::Outcome::TimedOut) {
        report_listing(QStringLiteral("Timed out scanning channel"), 0, true);
        return {};
    }
    if (run.outcome == ChildRun::Outcome::FailedToRun) {
        report_listing(QStringLiteral("Error: %1").arg(run.error), 0, true);
        return {};
    }
    const QString out = run.out.trimmed();
    if (!run.succeeded && out.isEmpty()) {
        const QString err = _listing_error(run.err);
        report_listing(err.isEmpty() ? QStringLiteral("No Shorts found or channel not accessible")
                                     : err,
                       0, true);
        return {};
    }

    // A failing listing that printed some entries still yields them.
    QList<ScrapeItem> entries = _listing_entries(out);

    report_listing(QStringLiteral("Found %1 Shorts").arg(entries.size()),
                   static_cast<int>(entries.size()), true);
    if (entries.size() > max_videos)
        entries.resize(std::max(max_videos, 0));
    return entries;
}

DownloadResult download_shorts(const QList<ScrapeItem>& video_data, const QString& output_dir,
                               const ProgressCallback& progress_callback,
                               const CancelCheck& cancel_flag,
                               std::chrono::milliseconds time_limit) {
    if (!QDir().mkpath(output_dir))
        throw std::runtime_error(
            QStringLiteral("Could not create folder %1").arg(output_dir).toStdString());
    const QString ytdlp = _get_ytdlp_path();

    const int total = static_cast<int>(video_data.size());
    DownloadResult counts;
    records::CaptionMap titles;

    for (int n = 1; n <= total; ++n) {
        const ScrapeItem& item = video_data[n - 1];
        if (cancel_flag && cancel_flag()) {
            report(progress_callback, QStringLiteral("Cancelled"), counts.downloaded, total, true);
            break;
        }
        const QString display_title = item.title.isEmpty()
                                          ? QStringLiteral("video %1").arg(n)
                                          : common::first_characters(item.title, 50);
        report(progress_callback,
               QStringLiteral("Downloading %1/%2: %3").arg(n).arg(total).arg(display_title),
               counts.downloaded, total, false);

        // A listing entry is only ever handed to yt-dlp as a web address, never as something it
        // could read as an option.
        if (!item.url.startsWith(QLatin1String("https://")) &&
            !item.url.startsWith(QLatin1String("http://"))) {
            ++counts.failed;
        } else {
            // The child runs in the output folder, and the folder reaches it only as that: yt-dlp
            // would read "%(...)s" in a folder spliced into the name template as a field, and
            // "$NAME" or "~" in any path it is given as a variable or the home folder.
            const ChildRun run = run_child(
                ytdlp,
                {QStringLiteral("-f"), QStringLiteral("best[ext=mp4]/best"), QStringLiteral("-P"),
                 QStringLiteral("."), QStringLiteral("-o"), OUTPUT_TEMPLATE,
                 QStringLiteral("--download-archive"), ARCHIVE_FILE,
                 QStringLiteral("--no-overwrites"), QStringLiteral("--no-playlist"), item.url},
                output_dir, time_limit, cancel_flag);
            if (run.outcome == ChildRun::Outcome::Cancelled) {
                // The video under way is abandoned: neither saved nor failed.
                report(progress_callback, QStringLiteral("Cancelled"), counts.downloaded, total,
                       true);
                break;
            }
            if (run.outcome == ChildRun::Outcome::FailedToRun) {
                ++counts.failed;
                report(progress_callback,
                       QStringLiteral("Error on %1: %2").arg(display_title, run.error),
                       counts.downloaded, total, false);
            } else if (run.outcome == ChildRun::Outcome::TimedOut || !run.succeeded) {
                ++counts.failed;
            } else if (run.out.contains(QLatin1String("has already been recorded"))) {
                ++counts.skipped;
            } else {
                ++counts.downloaded;
                if (const auto name = _destination_name(run.out); name && !item.title.isEmpty())
                    titles[*name] = item.title;
            }
        }

        if (n < total)
            common::sleep_seconds(DOWNLOAD_PAUSE_SECONDS);
    }

    if (!titles.empty())
        captions::merge_captions_file(output_dir, titles);

    report(progress_callback,
           QStringLiteral("Done! %1 downloaded, %2 skipped, %3 failed")
               .arg(counts.downloaded)
               .arg(counts.skipped)
               .arg(counts.failed),
           counts.downloaded, total, true);
    return counts;
}

RunResult scrape_shorts(const QString& raw_input, int max_videos, const QString& output_dir,
                        const ProgressCallback& progress_callback, const CancelCheck& cancel_flag,
                        const TimeLimits& time_limits) {
    const std::optional<Channel> channel = _extract_channel(raw_input);
    if (!channel)
        throw common::InputError(
            QStringLiteral("Could not parse YouTube channel from: %1").arg(raw_input));

    RunResult result;
    result.source_name = channel->name;
    result.output_folder = scraper::output_folder(output_dir, channel->name);
    report(progress_callback, QStringLiteral("Fetching Shorts from @%1...").arg(channel->name), 0,
           max_videos, false);

    const QList<ScrapeItem> items = fetch_shorts(
        channel->shorts_url, max_videos, scraper::url_progress(progress_callback, max_videos),
        time_limits.listing, cancel_flag);
    if (cancel_flag && cancel_flag())
        return result;
    if (items.isEmpty()) {
        report(
            progress_callback,
            QStringLiteral("No Shorts found for @%1. Check the channel name.").arg(channel->name),
            0, 0, true);
        return result;
    }

    const DownloadResult counts = download_shorts(items, result.output_folder, progress_callback,
                                                  cancel_flag, time_limits.download);
    result.downloaded = counts.downloaded;
    result.skipped = counts.skipped;
    result.failed = counts.failed;
    return result;
}

} // namespace yt_scraper

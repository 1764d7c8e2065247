#include "scraper/scrape.h"

#include <stdexcept>

#include <QDir>
#include <QFileInfo>

#include "captions/captions.h"
#include "common/seams.h"
#include "http/http.h"
#include "records/caption_map.h"

namespace scraper {
namespace {

void report(const ProgressCallback& cb, const QString& message, int current, int total, bool done) {
    if (cb)
        cb(message, current, total, done);
}

// The content-type test is a plain, case-sensitive substring test: "Image/PNG" is not an image.
bool is_image_content_type(const QByteArray& content_type) {
    return content_type.contains("image") || content_type.contains("octet-stream");
}

// A name that starts with "." would be a hidden file with no name before its suffix (".jpg"
// from an address ending in "/.jpg"), one the folder scan and the scheduler never offer. A long
// name would not leave room for the temporary name it is downloaded under (file systems allow 255
// bytes).
QString file_name_for(const QString& url, int position, const ImageLoopSettings& settings) {
    const QString path = url_path(url);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name.startsWith(u'.') || !name.contains(u'.') ||
        !is_plain_file_name(name) || name.toUtf8().size() > MAX_FILE_NAME_BYTES)
        return settings.fallback_name.arg(position);
    return name;
}

} // namespace

ListingProgress url_progress(const ProgressCallback& progress_callback, int maximum) {
    return [progress_callback, maximum](const QString& message, int found, bool done) {
        report(progress_callback, message, found, maximum, done && found == 0);
    };
}

QString output_folder(const QString& chosen_dir, const QString& folder_name) {
    const QString parent = chosen_dir.isEmpty()
                               ? QDir(QDir::homePath()).filePath(QStringLiteral("Desktop"))
                               : chosen_dir;
    return QDir::toNativeSeparators(QDir(parent).filePath(folder_name));
}

bool is_plain_file_name(const QString& name) {
    return captions::is_writable_name(name) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(u'/') && !name.contains(u'\\');
}

QString url_path(const QString& url) {
    qsizetype end = url.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = url.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString head = url.left(end);
    const qsizetype scheme = head.indexOf(QLatin1String("://"));
    const qsizetype authority_start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype path_start = head.indexOf(u'/', authority_start);
    return path_start < 0 ? QString() : head.mid(path_start);
}

DownloadResult run_image_download(const QList<ScrapeItem>& image_data, const QString& output_dir,
                                  const ProgressCallback& progress_callback,
                                  const CancelCheck& cancel_flag, bool save_captions,
                                  const ImageLoopSettings& settings) {
    const QDir dir(output_dir);
    if (!QDir().mkpath(output_dir))
        throw std::runtime_error(
            QStringLiteral("Could not create folder %1").arg(output_dir).toStdString());

    const int total = static_cast<int>(image_data.size());
    DownloadResult counts;
    records::CaptionMap titles;

    for (int n = 1; n <= total; ++n) {
        const ScrapeItem& item = image_data[n - 1];
        if (cancel_flag && cancel_flag()) {
            report(progress_callback, QStringLiteral("Cancelled"), counts.downloaded, total, true);
            break;
        }

        const QString filename = file_name_for(item.url, n, settings);
        const QString destination = dir.filePath(filename);
        if (QFileInfo::exists(destination)) {
            ++counts.skipped;
            if (!item.title.isEmpty())
                titles[filename] = item.title;
            report(progress_callback, QStringLiteral("Skipping %1 (exists)").arg(filename),
                   counts.downloaded, total, false);
            continue;
        }

        report(progress_callback,
               QStringLiteral("Downloading %1/%2: %3").arg(n).arg(total).arg(filename),
               counts.downloaded, total, false);

        http::Request request;
        request.url = item.url;
        request.headers = {{QStringLiteral("User-Agent"), settings.user_agent}};
        request.timeout_seconds = DOWNLOAD_TIMEOUT_SECONDS;

        bool not_an_image = false;
        // Called only for replies without an error status, before the first byte is written.
        const auto accept = [&not_an_image](const http::Response& head) {
            if (!is_image_content_type(head.header("content-type"))) {
                not_an_image = true;
                return false;
            }
            return true;
        };
        http::DownloadOutcome outcome;
        try {
            outcome =
                http::download_to_file(request, destination, accept, {.follow_redirects = true});
        } catch (const http::FileError& e) {
            // One file that cannot be saved fails its item alone; a full disk would fail every
            // one after it, so it ends the run.
            if (e.disk_full())
                throw std::runtime_error(
                    QStringLiteral("Disk full: could not save %1").arg(filename).toStdString());
        }

        if (not_an_image) {
            // Not an image by its content type: skipped quietly, and the next item follows at once.
            ++counts.skipped;
            continue;
        }
        if (outcome.response.ok() && outcome.written) {
            ++counts.downloaded;
            if (!item.title.isEmpty())
                titles[filename] = item.title;
        } else {
            ++counts.failed;
        }

        if (n < total)
            common::sleep_seconds(DOWNLOAD_PAUSE_SECONDS);
    }

    if (save_captions && !titles.empty())
        captions::merge_captions_file(output_dir, titles);

    report(progress_callback,
           QStringLiteral("Done! %1 downloaded, %2 skipped, %3 failed")
               .arg(counts.downloaded)
               .arg(counts.skipped)
               .arg(counts.failed),
           counts.downloaded, total, true);
    return counts;
}

} // namespace scraper

#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>

#include <QList>
#include <QString>

#include "scraper/scrape.h"

// The YouTube Shorts downloader. It does no network work of its own: it runs the yt-dlp program
// shipped in the assets folder as a child process (argument lists, never a shell), once to list a
// channel's Shorts and once per video, and reads its output. The children are tracked by
// common::ChildProcess, so the application's end ends them too; every function may run on any
// thread and blocks while its child runs.
namespace yt_scraper {

using scraper::CancelCheck;
using scraper::DownloadResult;
using scraper::ListingProgress;
using scraper::ProgressCallback;
using scraper::RunResult;
using scraper::ScrapeItem;

inline const QString YOUTUBE_BASE_URL = QStringLiteral("https://www.youtube.com");
// Kept by yt-dlp in the output folder: the videos it has downloaded there. Its ".txt" suffix
// keeps it out of the media scan.
inline const QString ARCHIVE_FILE = QStringLiteral(".archive.txt");
inline const QString OUTPUT_TEMPLATE = QStringLiteral("%(title)s.%(ext)s");
inline constexpr std::chrono::milliseconds LISTING_TIME_LIMIT{120'000};
inline constexpr std::chrono::milliseconds DOWNLOAD_TIME_LIMIT{300'000};
inline constexpr double DOWNLOAD_PAUSE_SECONDS = 0.5;

// The yt-dlp executable is missing from the assets folder. Not an input error: the panel reports
// it as an unexpected failure.
class YtDlpNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Channel {
    QString shorts_url; // https://www.youtube.com/@{handle}/shorts
    QString name;       // the handle without its leading "@"s; names the output folder
};

struct TimeLimits {
    std::chrono::milliseconds listing = LISTING_TIME_LIMIT;
    std::chrono::milliseconds download = DOWNLOAD_TIME_LIMIT; // per video
};

// The channel in the user's input: "@name", "name", or a channel address on the YouTube host
// (with or without scheme, "/shorts" or a trailing "/"). No value when the input names no
// channel, or when the name left would not be a plain folder name.
std::optional<Channel> _extract_channel(const QString& raw_input);

// The entries of yt-dlp's listing output, one JSON object per line (other lines are skipped), in
// order: the title trimmed (the id when it is empty) and the address (the Shorts address of the
// id when there is none).
QList<ScrapeItem> _listing_entries(const QString& output);

// The saved file's name from yt-dlp's download output: its first destination line (a line that
// starts with "[download] Destination:"), or else the
// line that says the file is there already ("[download] <path> has already been downloaded",
// printed when the file exists but the archive has lost its entry). No value without either line
// or when the name is not a plain one (scraper::is_plain_file_name).
std::optional<QString> _destination_name(const QString& output);

// What a failed listing shows: yt-dlp's last "ERROR:" line on standard error (its earlier lines
// are mostly retry warnings), or else the start of everything it wrote there; at most 100
// characters.
QString _listing_error(const QString& err);

// The platform's yt-dlp executable name: "yt-dlp.exe", "yt-dlp_macos" or "yt-dlp".
QString _binary_name();

// The yt-dlp executable in the assets folder beside the application (never the working
// directory). Throws YtDlpNotFound("yt-dlp binary not found. Expected at assets/{binary_name}").
QString _get_ytdlp_path();

// The listing step: asks yt-dlp for at most `max_videos` Shorts of the channel. Failures of the
// child are reported and give an empty list; a missing yt-dlp throws YtDlpNotFound. A cancel
// ends the child at once and gives an empty list without a message.
QList<ScrapeItem> fetch_shorts(const QString& channel_url, int max_videos = 50,
                               const ListingProgress& progress_callback = {},
                               std::chrono::milliseconds time_limit = LISTING_TIME_LIMIT,
                               const CancelCheck& cancel_flag = {});

// The download loop: one yt-dlp call per video into `output_dir` (created with its parents),
// with the archive file deciding what is already there; titles merged into captions.txt after
// the loop. A cancel ends the video under way at once ("Cancelled"; it is not counted). A missing
// yt-dlp, a folder that cannot be created or a failed merge throws.
DownloadResult download_shorts(const QList<ScrapeItem>& video_data, const QString& output_dir,
                               const ProgressCallback& progress_callback = {},
                               const CancelCheck& cancel_flag = {},
                               std::chrono::milliseconds time_limit = DOWNLOAD_TIME_LIMIT);

// The whole run into <output_dir or Desktop>/<channel name>. Throws
// common::InputError("Could not parse YouTube channel from: {raw_input}") for input without a
// channel; YtDlpNotFound and storage failures propagate.
RunResult scrape_shorts(const QString& raw_input, int max_videos = 50,
                        const QString& output_dir = {},
                        const ProgressCallback& progress_callback = {},
                        const CancelCheck& cancel_flag = {}, const TimeLimits& time_limits = {});

} // namespace yt_scraper

#pragma once

#include <functional>

#include <QList>
#include <QString>

// What the three media tools share: the found items, the progress and cancel callbacks, the
// output-folder rule and the image download loop that the Reddit and Know Your Meme tools are made
// from. Every run is a plain blocking function called on a worker thread; its callbacks are
// called on that same thread.
namespace scraper {

// One found media item: its absolute source address and its title (possibly empty).
struct ScrapeItem {
    QString url;
    QString title;

    friend bool operator==(const ScrapeItem&, const ScrapeItem&) = default;
};

// (message, current, total, done): current out of total is the progress fraction; done marks a
// message that closes a stage. An empty function reports nothing.
using ProgressCallback =
    std::function<void(const QString& message, int current, int total, bool done)>;

// (message, found, done): what a listing step reports. An empty function reports nothing.
using ListingProgress = std::function<void(const QString& message, int found, bool done)>;

// Answers true once the user has asked to stop. An empty function never stops a run.
using CancelCheck = std::function<bool()>;

struct DownloadResult {
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;

    friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
};

// What a Reddit or Shorts run returns: the source name (subreddit or channel), the output folder
// and the download counts.
struct RunResult {
    QString source_name;
    QString output_folder;
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
};

// The listing adapter: forwards (message, found, done) as (message, found, maximum,
// done && found == 0), so a listing message closes a stage only when nothing at all was found.
// Without a progress callback the adapter does nothing.
ListingProgress url_progress(const ProgressCallback& progress_callback, int maximum);

// The folder a run saves into: <chosen>/<folder_name>, or <home>/Desktop/<folder_name> when no
// folder was chosen (empty text). A run never saves straight into the chosen folder. Nothing is
// created here; the download step creates the folder.
QString output_folder(const QString& chosen_dir, const QString& folder_name);

// Whether a name taken from an address or a program's output can be used as a file name as it
// stands: not "." or "..", no "/" or "\", and one that captions.txt can hold as itself (no "|",
// no control character, no blank at either end; see captions::is_writable_name).
bool is_plain_file_name(const QString& name);

// The path of an absolute address as written: without scheme, authority, query and fragment,
// percent escapes kept. Empty when the address has no path.
QString url_path(const QString& url);

// The two values in which the Reddit and the Know Your Meme download loops differ.
struct ImageLoopSettings {
    QString fallback_name; // with "%1" for the item's position, e.g. "image_%1.jpg"
    QString user_agent;
};

// The image download loop: saves each item into `output_dir` (created with its parents) under
// the last segment of its address's path (a plain name of at most MAX_FILE_NAME_BYTES), or the
// fallback name, skipping names that already exist; bodies are streamed to disk under a
// temporary name and renamed when complete; only responses whose content type names an image (or
// a byte stream) are kept. Titles of saved and existing files are merged into captions.txt after
// the loop when `save_captions` is set. A file that cannot be created or written fails its item
// and the loop goes on; a folder that cannot be created, a full disk ("Disk full: could not save
// {filename}") or a failed merge of captions.txt throws and ends the run.
DownloadResult run_image_download(const QList<ScrapeItem>& image_data, const QString& output_dir,
                                  const ProgressCallback& progress_callback,
                                  const CancelCheck& cancel_flag, bool save_captions,
                                  const ImageLoopSettings& settings);

// The longest name, in UTF-8 bytes, that an address may give a file.
inline constexpr qsizetype MAX_FILE_NAME_BYTES = 200;
// Seconds of the pause between two downloads of the image loop.
inline constexpr double DOWNLOAD_PAUSE_SECONDS = 0.3;
// Seconds allowed for connecting and for each wait for data of an image download.
inline constexpr int DOWNLOAD_TIMEOUT_SECONDS = 30;

} // namespace scraper

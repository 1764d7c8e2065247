#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "records/caption_map.h"

// captions.txt in a media folder, and the choice of a post's caption.
namespace captions {

// The 114 generic captions, in their fixed order.
extern const QStringList GENERIC_CAPTIONS;

// The most bytes captions.txt may hold: a larger file is neither read nor written.
inline constexpr qint64 MAX_FILE_BYTES = 16 * 1024 * 1024;

// The caption map of captions.txt in `image_folder`; empty when there is no such file. Only a
// regular file that is no symbolic link and holds at most MAX_FILE_BYTES is read; any other, and
// a file that cannot be read, throws std::runtime_error whose text gives the path and the reason.
// A file the system's encoding cannot decode throws common::EncodingError.
records::CaptionMap load_captions_from_file(const QString& image_folder);

// captions.txt read once and asked later for some names' captions: a plan reads the file while
// the folder is listed and then wants the captions of its batch, a few hundred of a hundred
// thousand. Copies share what was read; asking is safe from any thread.
class CaptionsFile {
public:
    // Reads and checks captions.txt in `image_folder` as load_captions_from_file does, and throws
    // as it does; no such file (or no folder) gives no captions.
    explicit CaptionsFile(const QString& image_folder);

    // What load_captions_from_file would give for `names`, and nothing for the other names.
    records::CaptionMap captions_of(const QStringList& names) const;

private:
    struct Index;
    std::shared_ptr<const Index> m_index;
};

// Whether `name` can stand as a file name in captions.txt and be read back as itself: not
// empty, no "|" (which would end it early and give its caption to another file), no control
// character (a line end would cut its line in two) and no blank at either end (the reader strips
// them).
bool is_writable_name(const QString& name);

// Merges `entries` into the folder's captions.txt (new entries win) and writes the whole map
// back, sorted, "|" in captions replaced by "-". An entry whose name is not writable (see
// is_writable_name) is left out and the others are merged; the names left out are returned. The new
// content replaces the file only once it is complete, by a rename that replaces a link rather than
// writing through it. Merges run one at a time within the process. Throws std::runtime_error when
// the file cannot be read (as above) or written, common::EncodingError when a caption cannot be
// encoded or the old file decoded; the file then keeps its previous content.
QStringList merge_captions_file(const QString& folder, const records::CaptionMap& entries);

// The caption of `filename` under caption mode `mode` (records::caption_mode). Generic captions
// never repeat the one handed out just before. Safe from any thread.
QString get_caption(const QString& filename, const QString& mode,
                    const records::CaptionMap* file_captions = nullptr);

} // namespace captions

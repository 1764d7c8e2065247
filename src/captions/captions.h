#pragma once

#include <QString>
#include <QStringList>

#include "records/caption_map.h"

// captions.txt in a media folder, and the choice of a post's caption.
namespace captions {

// The 114 generic captions, in their fixed order.
extern const QStringList GENERIC_CAPTIONS;

// The caption map of captions.txt in `image_folder`; empty when there is no such file. A file that
// cannot be read throws std::runtime_error; one the system's encoding cannot decode throws
// common::EncodingError.
records::CaptionMap load_captions_from_file(const QString& image_folder);

// Merges `entries` into the folder's captions.txt (new entries win) and writes the whole map
// back, sorted, "|" in captions replaced by "-". The new content replaces the file only once it is
// complete. Merges run one at a time within the process. Throws std::runtime_error when the file
// cannot be read or written, common::EncodingError when a caption cannot be encoded or the old file
// decoded; the file then keeps its previous content.
void merge_captions_file(const QString& folder, const records::CaptionMap& entries);

// The caption of `filename` under caption mode `mode` (records::caption_mode). Generic captions
// never repeat the one handed out just before. GUI thread only.
QString get_caption(const QString& filename, const QString& mode,
                    const records::CaptionMap* file_captions = nullptr);

} // namespace captions

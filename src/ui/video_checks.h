#pragma once

#include <functional>

#include <QString>

#include "records/video_info.h"

namespace ui {

class BatchItemsModel;

// Reads a video's headers; video::read_video_info unless a test puts its own.
using VideoReader = std::function<records::VideoRead(const QString& path)>;

// Checks the videos among the items of an open batch confirmation against where they go under
// `media_mode` (scheduling::video_caution): each video's row shows "Checking…" at once, and one
// worker reads the headers one video after another and hands each row its caution, if any, as it
// is found. Results for a model that is gone by then are dropped. GUI thread.
void start_video_checks(BatchItemsModel* model, const QString& media_mode, VideoReader reader = {});

} // namespace ui

/*
 * Marks the video rows of a batch as being checked, then has one worker read each file and post a
 * caution, or none, back to its row.
 */
#include "ui/video_checks.h"

#include <optional>
#include <utility>

#include <QDir>
#include <QList>
#include <QPointer>

#include "common/errors.h"
#include "media/media.h"
#include "scheduling/video_checks.h"
#include "ui/confirm_dialog.h"
#include "ui/workers.h"
#include "video/video.h"

namespace ui {

void start_video_checks(BatchItemsModel* model, const QString& media_mode, VideoReader reader) {
    if (!reader)
        reader = [](const QString& path) { return video::read_video_info(path); };
    // Row numbers and paths are gathered before the worker starts, so it never reads the model.
    // For a.jpg, b.mp4, c.mp4 the list holds rows 1 and 2, which must still mean the same items
    // when results arrive.
    QList<std::pair<int, QString>> videos;
    const QDir folder(model->folder());
    for (int row = 0; row < model->rowCount(); ++row) {
        const scheduling::BatchItem& item = model->item(row);
        if (!media::is_video(item.filename))
            continue;
        model->begin_check(row);
        videos.append({row, folder.filePath(item.filename)});
    }
    if (videos.isEmpty())
        return;
    spawn_worker(QPointer<BatchItemsModel>(model), [videos, media_mode, reader](
                                                       const QPointer<BatchItemsModel>& model) {
        for (const auto& [row, path] : videos) {
            records::VideoRead read;
            try {
                read = reader(path);
            } catch (...) {
                // A reader that throws becomes a failed read, so the remaining videos are still
                // checked.
                read = std::unexpected(common::current_error_text());
            }
            const std::optional<scheduling::Caution> caution =
                scheduling::video_caution(read, media_mode);
            post_to_gui(model, [model, row, caution] { model->finish_check(row, caution); });
        }
    });
}

} // namespace ui

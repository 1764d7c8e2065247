#include "scheduling/runner.h"

#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/errors.h"
#include "common/seams.h"
#include "common/text.h"

namespace scheduling {
namespace {

// Why the file at `path` cannot be uploaded, or no value when it can be read. Opening it is the
// test: a folder or a special file that merely kept the name would fail the upload midway.
std::optional<QString> unreadable(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("the file no longer exists");
    if (!info.isFile())
        return QStringLiteral("it is no longer a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
    return std::nullopt;
}

} // namespace

QString locked_store_text(const QString& error) {
    return QStringLiteral("Unlock the system credential store to schedule (%1)").arg(error);
}

ProgressEvent initial_progress(qsizetype count) {
    return {QStringLiteral("0 / %1").arg(count), 0.0, QStringLiteral("0%")};
}

bool begin_run(std::atomic<bool>& busy, std::atomic<bool>& cancel) {
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return false;
    cancel.store(false);
    return true;
}

StatusLine cancel_schedule(std::atomic<bool>& cancel) {
    cancel.store(true);
    return {CANCELLING_TEXT, StatusKind::Orange};
}

void run_schedule(const RunInputs& inputs, const RunOperations& operations, std::atomic<bool>& busy,
                  std::atomic<bool>& cancel, const RunEventSink& sink) {
    const records::Page& page = inputs.page;
    const qsizetype total = inputs.batch.size();
    const QDir folder(inputs.folder);
    const auto pause = [&operations](double seconds) {
        if (operations.sleep)
            operations.sleep(seconds);
        else
            common::sleep_seconds(seconds);
    };

    qsizetype successes = 0;
    qsizetype failures = 0;
    QString last_error;
    std::optional<StatusLine> stopped;
    const auto stop_at = [&](const BatchItem& item, const QString& reason) {
        stopped = StatusLine{
            QStringLiteral("Stopped at %1: %2. %3 scheduled, %4 failed.")
                .arg(item.filename, reason, QString::number(successes), QString::number(failures)),
            StatusKind::Red};
    };

    QString token;
    try {
        token = operations.unseal_token(page);
    } catch (...) {
        stopped = StatusLine{locked_store_text(common::current_error_text()), StatusKind::Red};
    }

    for (qsizetype i = 1; i <= total && !stopped; ++i) {
        if (cancel.load())
            break;
        const BatchItem& item = inputs.batch.at(i - 1);
        const qint64 timestamp = unix_timestamp(item);
        sink(StatusEvent{{QStringLiteral("Scheduling %1/%2: %3...")
                              .arg(QString::number(i), QString::number(total), item.filename),
                          StatusKind::Primary}});

        const QString path = folder.filePath(item.filename);
        if (const auto problem = unreadable(path)) {
            stop_at(item, *problem);
            break;
        }

        std::expected<QString, QString> result;
        try {
            result = operations.post(page.fb_page_id, token, path, item.caption, timestamp,
                                     inputs.media_mode);
        } catch (...) {
            stop_at(item, QStringLiteral("the upload stopped unexpectedly (%1)")
                              .arg(common::current_error_text()));
            break;
        }

        const QString scheduled_time = iso_time(item);
        try {
            if (result) {
                operations.log_post(page.id, item.filename, item.caption, scheduled_time, *result,
                                    records::post_status::SCHEDULED);
            } else {
                operations.log_post(page.id, item.filename, item.caption, scheduled_time,
                                    std::nullopt, records::post_status::FAILED);
            }
        } catch (...) {
            // The upload's outcome is known but unrecorded; say which, since a post that went
            // through is on the Page even though the log does not show it.
            const QString cause = common::current_error_text();
            stop_at(item,
                    result
                        ? QStringLiteral("it was scheduled as post %1, but the post log could "
                                         "not be written (%2)")
                              .arg(*result, cause)
                        : QStringLiteral("its failed upload could not be written to the post log "
                                         "(%1)")
                              .arg(cause));
            break;
        }

        if (result) {
            ++successes;
        } else {
            ++failures;
            last_error = result.error();
        }

        sink(ProgressEvent{QStringLiteral("%1 / %2").arg(successes).arg(total),
                           static_cast<double>(i) / static_cast<double>(total),
                           common::percent_text(i, total)});

        if (i < total)
            pause(PAUSE_SECONDS);
    }

    busy.store(false);

    StatusLine summary;
    const bool cancelled = cancel.exchange(false);
    if (stopped) {
        summary = *stopped;
    } else if (cancelled) {
        summary = {QStringLiteral("Cancelled. %1 scheduled before stopping.").arg(successes),
                   StatusKind::Orange};
    } else if (failures == 0) {
        summary = {QStringLiteral("Done! %1 scheduled.").arg(successes), StatusKind::Green};
    } else {
        summary = {QStringLiteral("%1 scheduled, %2 failed: %3")
                       .arg(QString::number(successes), QString::number(failures),
                            common::first_characters(last_error, SUMMARY_ERROR_LENGTH)),
                   StatusKind::Orange};
    }

    sink(ButtonsIdleEvent{});
    sink(SummaryEvent{summary});

    try {
        sink(PageReadEvent{page.id, operations.get_page(page.id)});
    } catch (...) {
        // The panel keeps the record it has; the summary above already ended the run.
    }
}

} // namespace scheduling

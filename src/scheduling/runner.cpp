#include "scheduling/runner.h"

#include <exception>
#include <iterator>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/errors.h"
#include "common/seams.h"
#include "common/text.h"

namespace scheduling {
namespace {

// Whether the file at `path` cannot be uploaded. Opening it is the test: a folder or a special
// file that merely kept the name would fail the upload midway.
bool unreadable(const QString& path) {
    if (!QFileInfo(path).isFile())
        return true;
    QFile file(path);
    return !file.open(QIODevice::ReadOnly);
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

namespace {

// How one item ended.
struct ItemEnd {
    enum Kind { Scheduled, Failed, Skipped, Waiting, Stop } kind = Stop;
    QString detail;                // Scheduled: the post id; Failed: the error text
    std::optional<StatusLine> own; // Stop: a summary of its own instead of "Stopped at ..."
    QString reason;                // Stop: why, for "Stopped at {file}: {reason}."
};

ItemEnd stop_because(const QString& reason) {
    return {ItemEnd::Stop, {}, std::nullopt, reason};
}

// Uploads the item whose pending row is `row`, trying again after passing faults that cannot
// have made the post, and settles, removes or leaves the row pending.
ItemEnd upload_item(records::PostLogEntry row, const BatchItem& item, const QString& path,
                    const QString& token, const RunInputs& inputs, const RunOperations& operations,
                    const std::function<void(double)>& pause) {
    const records::Page& page = inputs.page;
    const auto remove_row = [&]() -> std::optional<QString> {
        try {
            operations.remove_pending(row.id);
            return std::nullopt;
        } catch (...) {
            return common::current_error_text();
        }
    };
    const auto settle_row = [&](const QString& status, const std::optional<QString>& post_id,
                                const QString& detail) -> ItemEnd {
        row.status = status;
        row.fb_post_id = post_id;
        try {
            operations.settle(row);
        } catch (...) {
            // The upload's outcome is known but unrecorded; say which, since a post that went
            // through is on the Page. The row stays pending, so the file is not offered again
            // before a check with Facebook settles it.
            const QString cause = common::current_error_text();
            return stop_because(
                post_id ? QStringLiteral("it was scheduled as post %1, but the post log could "
                                         "not be written (%2)")
                              .arg(*post_id, cause)
                        : QStringLiteral("its failed upload could not be written to the post log "
                                         "(%1)")
                              .arg(cause));
        }
        return {status == records::post_status::SCHEDULED ? ItemEnd::Scheduled : ItemEnd::Failed,
                detail,
                std::nullopt,
                {}};
    };
    const records::MediaIdSink keep_media_id = [&](const QString& media_id) {
        // Written before the request that makes the post goes out; when it cannot be, that
        // request is not sent.
        operations.record_media_id(row.id, media_id);
    };

    const int tries = int(std::size(RETRY_WAITS)) + 1;
    for (int attempt = 1;; ++attempt) {
        std::expected<QString, records::UploadFailure> result;
        try {
            operations.mark_sent(row.id, common::now());
        } catch (...) {
            return stop_because(QStringLiteral("the post log could not be written (%1)")
                                    .arg(common::current_error_text()));
        }
        try {
            // A video the user chose to post as a video goes out as one under mode photos.
            result = operations.post(
                page.fb_page_id, token, path, item.caption, unix_timestamp(item),
                item.as_video ? records::media_mode::PHOTOS : inputs.media_mode, keep_media_id);
        } catch (...) {
            // Nothing was sent after the failure, but an earlier request may have been: the row
            // stays pending, its attempt unended, until a check after the next start settles it.
            return stop_because(QStringLiteral("the upload stopped unexpectedly (%1)")
                                    .arg(common::current_error_text()));
        }
        if (result)
            return settle_row(records::post_status::SCHEDULED, *result, *result);

        const records::UploadFailure& failure = result.error();
        switch (failure.fault) {
        case records::UploadFault::Refused:
            return settle_row(records::post_status::FAILED, std::nullopt, failure.text);
        case records::UploadFault::FileUnreadable:
            if (const auto error = remove_row())
                return stop_because(
                    QStringLiteral("its pending row could not be removed (%1)").arg(*error));
            return {ItemEnd::Skipped, {}, std::nullopt, {}};
        case records::UploadFault::ConnectionExpired:
            if (const auto error = remove_row())
                return stop_because(
                    QStringLiteral("its pending row could not be removed (%1)").arg(*error));
            return {ItemEnd::Stop, {}, StatusLine{CONNECTION_EXPIRED_TEXT, StatusKind::Red}, {}};
        case records::UploadFault::Passing:
            break;
        }

        if (failure.may_have_posted) {
            // Facebook may still carry the request out, long after it stopped answering: sending
            // the file again now could make a second post. The row waits for Facebook's word.
            try {
                operations.mark_ended(row.id, common::now());
            } catch (...) {
                // Unended, the row waits for a check after the next start instead.
            }
            return {ItemEnd::Waiting, failure.text, std::nullopt, {}};
        }
        if (attempt == tries) {
            if (const auto error = remove_row())
                return stop_because(
                    QStringLiteral("its pending row could not be removed (%1)").arg(*error));
            return stop_because(
                QStringLiteral("it failed %1 times: %2").arg(QString::number(tries), failure.text));
        }
        pause(RETRY_WAITS[attempt - 1]);
    }
}

} // namespace

void run_schedule(const RunInputs& inputs, const RunOperations& operations, std::atomic<bool>& busy,
                  std::atomic<bool>& cancel, const RunEventSink& sink) {
    const records::Page& page = inputs.page;
    const qsizetype total = inputs.batch.size();
    const QDir folder(inputs.folder);
    const std::function<void(double)> pause = [&operations](double seconds) {
        if (operations.sleep)
            operations.sleep(seconds);
        else
            common::sleep_seconds(seconds);
    };

    qsizetype successes = 0;
    qsizetype failures = 0;
    qsizetype skipped = 0;
    QList<qint64> waiting; // rows left for Facebook to confirm
    QString last_error;
    std::optional<StatusLine> stopped;
    QString stop_file;
    QString stop_reason;
    const auto skipped_part = [&] {
        QString part = skipped ? QStringLiteral(", %1 skipped").arg(skipped) : QString();
        if (!waiting.isEmpty())
            part += QStringLiteral(", %1 waiting for Facebook's confirmation").arg(waiting.size());
        return part;
    };

    QString token;
    try {
        token = operations.unseal_token(page);
        if (token.isEmpty())
            stopped = StatusLine{CONNECTION_EXPIRED_TEXT, StatusKind::Red};
    } catch (...) {
        stopped = StatusLine{locked_store_text(common::current_error_text()), StatusKind::Red};
    }

    for (qsizetype i = 1; i <= total && !stopped; ++i) {
        if (cancel.load())
            break;
        const BatchItem& item = inputs.batch.at(i - 1);
        sink(StatusEvent{{QStringLiteral("Scheduling %1/%2: %3...")
                              .arg(QString::number(i), QString::number(total), item.filename),
                          StatusKind::Primary}});

        // A file that is gone or cannot be read is left for a later batch: no row, and the run
        // goes on with the next one.
        const QString path = folder.filePath(item.filename);
        ItemEnd end;
        qint64 end_row = 0;
        if (unreadable(path)) {
            end.kind = ItemEnd::Skipped;
        } else {
            records::PostLogEntry row;
            row.page_id = page.id;
            row.image_filename = item.filename;
            row.caption = item.caption;
            row.scheduled_time = iso_time(item);
            row.status = records::post_status::PENDING;
            // Nothing is uploaded before its row is written: the row is what keeps the file
            // from being posted twice.
            bool announced = false;
            try {
                row.id = operations.log_pending(page.id, item.filename, item.caption,
                                                row.scheduled_time);
                announced = true;
            } catch (...) {
                end = stop_because(QStringLiteral("the post log could not be written (%1)")
                                       .arg(common::current_error_text()));
            }
            if (announced)
                end = upload_item(row, item, path, token, inputs, operations, pause);
            end_row = row.id;
        }

        switch (end.kind) {
        case ItemEnd::Scheduled:
            ++successes;
            break;
        case ItemEnd::Failed:
            ++failures;
            last_error = end.detail;
            break;
        case ItemEnd::Skipped:
            ++skipped;
            break;
        case ItemEnd::Waiting:
            waiting.append(end_row);
            break;
        case ItemEnd::Stop:
            // Worded once the counts are final.
            stopped = end.own ? *end.own : StatusLine{{}, StatusKind::Red};
            stop_file = item.filename;
            stop_reason = end.reason;
            continue;
        }

        sink(ProgressEvent{QStringLiteral("%1 / %2").arg(successes).arg(total),
                           static_cast<double>(i) / static_cast<double>(total),
                           common::percent_text(i, total)});

        if (i < total)
            pause(PAUSE_SECONDS);
    }

    // Facebook may have carried out a request it did not answer in the meantime: a post it shows
    // now is confirmed. Nothing waiting can be proven absent this soon.
    if (!waiting.isEmpty()) {
        try {
            const ReconcileResult checked = operations.settle_pending(page, token);
            for (const qint64 row_id : checked.confirmed) {
                if (waiting.removeOne(row_id))
                    ++successes;
            }
        } catch (...) {
            // The rows stay pending for a later check.
        }
    }

    busy.store(false);

    StatusLine summary;
    const bool cancelled = cancel.exchange(false);
    if (stopped) {
        summary = *stopped;
        if (summary.text.isEmpty())
            summary.text = QStringLiteral("Stopped at %1: %2. %3 scheduled, %4 failed%5.")
                               .arg(stop_file, stop_reason, QString::number(successes),
                                    QString::number(failures), skipped_part());
    } else if (cancelled) {
        summary = {QStringLiteral("Cancelled. %1 scheduled before stopping%2.")
                       .arg(QString::number(successes), skipped_part()),
                   StatusKind::Orange};
    } else if (failures == 0) {
        summary = {
            QStringLiteral("Done! %1 scheduled%2.").arg(QString::number(successes), skipped_part()),
            skipped || !waiting.isEmpty() ? StatusKind::Orange : StatusKind::Green};
    } else {
        summary = {QStringLiteral("%1 scheduled, %2 failed%3: %4")
                       .arg(QString::number(successes), QString::number(failures), skipped_part(),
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

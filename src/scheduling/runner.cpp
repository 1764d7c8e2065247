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
    enum Kind { Scheduled, Failed, Skipped, Stop } kind = Stop;
    QString detail;                // Scheduled: the post id; Failed: the error text
    std::optional<StatusLine> own; // Stop: a summary of its own instead of "Stopped at ..."
    QString reason;                // Stop: why, for "Stopped at {file}: {reason}."
};

ItemEnd stop_because(const QString& reason) {
    return {ItemEnd::Stop, {}, std::nullopt, reason};
}

// Uploads the item whose pending row is `row`, trying again after passing faults, and settles or
// removes the row.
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

    const int tries = int(std::size(RETRY_WAITS)) + 1;
    for (int attempt = 1;; ++attempt) {
        std::expected<QString, records::UploadFailure> result;
        try {
            // A video the user chose to post as a video goes out as one under mode photos.
            result =
                operations.post(page.fb_page_id, token, path, item.caption, unix_timestamp(item),
                                item.as_video ? records::media_mode::PHOTOS : inputs.media_mode);
        } catch (...) {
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
            // Trying again, or dropping the row, could double a post that went through: ask
            // Facebook first.
            Settlement settlement;
            try {
                settlement = settle(
                    {row}, operations.post_ids(page.id), operations.is_video,
                    [&](records::Listing listing) {
                        return operations.list_scheduled(page.fb_page_id, token, listing);
                    },
                    common::now());
            } catch (...) {
                settlement.unknown.append(row.id);
                settlement.error = common::current_error_text();
            }
            if (!settlement.confirmed.isEmpty()) {
                const QString post_id = settlement.confirmed.constFirst().second;
                return settle_row(records::post_status::SCHEDULED, post_id, post_id);
            }
            if (settlement.absent.isEmpty()) {
                return stop_because(QStringLiteral("%1; whether Facebook made the post could not "
                                                   "be checked (%2), so it stays unconfirmed")
                                        .arg(failure.text, settlement.error));
            }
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
    QString last_error;
    std::optional<StatusLine> stopped;
    const auto skipped_part = [&] {
        return skipped ? QStringLiteral(", %1 skipped").arg(skipped) : QString();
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
        case ItemEnd::Stop:
            stopped =
                end.own ? *end.own
                        : StatusLine{QStringLiteral("Stopped at %1: %2. %3 scheduled, %4 "
                                                    "failed%5.")
                                         .arg(item.filename, end.reason, QString::number(successes),
                                              QString::number(failures), skipped_part()),
                                     StatusKind::Red};
            continue;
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
        summary = {QStringLiteral("Cancelled. %1 scheduled before stopping%2.")
                       .arg(QString::number(successes), skipped_part()),
                   StatusKind::Orange};
    } else if (failures == 0) {
        summary = {
            QStringLiteral("Done! %1 scheduled%2.").arg(QString::number(successes), skipped_part()),
            skipped ? StatusKind::Orange : StatusKind::Green};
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

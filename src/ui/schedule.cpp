// "Schedule Next Batch" and Cancel. A press saves the settings on the GUI thread; the token, the
// settling of unconfirmed posts and the plan are made on the batch's worker; the question is asked
// on the GUI thread; the runner posts on a worker of its own, and its reports go to whichever page
// panel is shown when they arrive.
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "common/errors.h"
#include "database/database.h"
#include "facebook_api/facebook_api.h"
#include "records/page.h"
#include "scheduling/planner.h"
#include "scheduling/runner.h"
#include "ui/app.h"
#include "ui/confirm_dialog.h"
#include "ui/desktop_notifier.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/video_checks.h"
#include "ui/wiring.h"
#include "ui/workers.h"

namespace ui {
namespace {

const QString CHECKING_TEXT = QStringLiteral("Checking unconfirmed posts with Facebook...");

QColor status_color(scheduling::StatusKind kind) {
    switch (kind) {
    case scheduling::StatusKind::Green:
        return Theme::ACCENT_GREEN;
    case scheduling::StatusKind::Orange:
        return Theme::ACCENT_ORANGE;
    case scheduling::StatusKind::Red:
        return Theme::ACCENT_RED;
    case scheduling::StatusKind::Primary:
        break;
    }
    return Theme::TEXT_PRIMARY;
}

// On the batch's worker, before planning: the Page's token from the credential store, and its
// pending rows settled with Facebook. The refusal to show instead of planning, if any.
std::optional<scheduling::StatusLine>
prepare_batch(const records::Page& page, const facebook_api::Endpoints& endpoints,
              const std::function<void(const scheduling::StatusLine&)>& show) {
    QString token;
    try {
        token = database::unseal_token(page);
    } catch (...) {
        return scheduling::StatusLine{scheduling::locked_store_text(common::current_error_text()),
                                      scheduling::StatusKind::Red};
    }
    if (token.isEmpty())
        return scheduling::StatusLine{scheduling::CONNECTION_EXPIRED_TEXT,
                                      scheduling::StatusKind::Red};
    try {
        // Rows Facebook cannot settle now stay pending and keep counting as posted.
        settle_pending_posts(page, token, endpoints, [&] {
            show({CHECKING_TEXT, scheduling::StatusKind::Primary});
        });
    } catch (...) {
        return scheduling::StatusLine{
            QStringLiteral("Cannot read the post log: %1").arg(common::current_error_text()),
            scheduling::StatusKind::Red};
    }
    return std::nullopt;
}

} // namespace

void App::_schedule_batch() {
    // A run going on makes every press, on any Page's panel, do nothing at all: not even a save.
    if (_scheduling.load())
        return;
    if (!selected_page)
        return;

    // Save Settings exactly as its own button does. When it refuses, its message stays and the
    // settings last stored are planned with.
    _save_settings();
    if (!selected_page)
        return;
    const records::Page page = *selected_page;

    // Busy from the press on: while the credential store and Facebook are asked and while the
    // question is open, further presses do nothing.
    if (!scheduling::begin_run(_scheduling, _schedule_cancel))
        return;
    disable_in_place(schedule_btn); // nothing scrolls under the pointer
    spawn_worker(QPointer<App>(this), [page,
                                       endpoints = m_options.endpoints](const QPointer<App>& app) {
        const auto refusal = prepare_batch(page, endpoints, [&](const scheduling::StatusLine& s) {
            post_to_gui(app, [app, id = page.id, s] { app->show_batch_check(id, s); });
        });
        // The plan reads the folder, the log and captions.txt: at a hundred thousand files that
        // is more than a frame's time, so it is made here too.
        const BatchPlanResult plan = refusal ? BatchPlanResult(std::unexpected(*refusal))
                                             : scheduling::plan_batch(page, app_plan_sources());
        post_to_gui(app, [app, page, plan] { app->continue_batch(page, plan); });
    });
}

void App::show_batch_check(qint64 page_id, const scheduling::StatusLine& line) {
    if (selected_page && selected_page->id == page_id && status_label)
        set_status(status_label, line.text, status_color(line.kind));
}

void App::end_batch_preparation() {
    _scheduling.store(false);
    if (schedule_btn)
        schedule_btn->setEnabled(true);
}

void App::continue_batch(const records::Page& page, const BatchPlanResult& plan) {
    // The press lapses when its Page's panel is no longer shown.
    if (!selected_page || selected_page->id != page.id || !status_label) {
        end_batch_preparation();
        return;
    }
    if (!plan) {
        end_batch_preparation();
        set_status(status_label, plan.error().text, status_color(plan.error().kind));
        return;
    }

    // The batch's items under the question; only the ticked ones go out, and the files of the
    // others get no log row, so the next batch offers them again.
    BatchConfirmDialog question(
        this, plan->title, plan->batch, page.image_folder,
        [notes = plan->notes](const QList<scheduling::BatchItem>& items) {
            return scheduling::confirm_message(items, notes);
        },
        m_thumbnails);
    // What Facebook would refuse shows up in the open question, row by row.
    start_video_checks(question.items_model(), page.media_mode);
    const QList<scheduling::BatchItem> batch = question.exec() == QDialog::Accepted
                                                   ? question.ticked_items()
                                                   : QList<scheduling::BatchItem>{};
    if (batch.isEmpty()) {
        end_batch_preparation();
        return;
    }

    // Cancel works before the button stops: focus moves over to it, nothing scrolls.
    if (schedule_cancel_btn) {
        schedule_cancel_btn->setEnabled(true);
        set_cancel_running(schedule_cancel_btn, true);
    }
    if (schedule_btn) {
        disable_in_place(schedule_btn, schedule_cancel_btn);
        schedule_btn->setText(scheduling::SCHEDULING_BUTTON_TEXT);
    }
    const scheduling::ProgressEvent start = scheduling::initial_progress(batch.size());
    set_status(progress_label, start.label, Theme::TEXT_PRIMARY);
    if (progress_pct_label)
        progress_pct_label->setText(start.percent);
    if (progress_bar)
        set_fraction(progress_bar, start.fraction);
    m_desktop->run_progress(QStringLiteral("batch"), start.fraction);

    // The running state is complete before the worker starts, so its first report meets it.
    spawn_worker(QPointer<App>(this),
                 [page, batch, folder = page.image_folder, mode = page.media_mode](
                     const QPointer<App>& app) { app->_run_schedule(page, batch, folder, mode); });
}

void App::_run_schedule(records::Page page, QList<scheduling::BatchItem> batch, QString folder,
                        QString media_mode) {
    // Copied now: the worker reads nothing of the window but its two flags.
    const scheduling::RunOperations operations = app_run_operations(m_options.endpoints);
    const scheduling::RunInputs inputs{std::move(page), std::move(batch), std::move(folder),
                                       std::move(media_mode)};
    // Taken here, on the worker: the window outlives its workers (closing it ends the process).
    const QPointer<App> app(this);
    scheduling::run_schedule(inputs, operations, _scheduling, _schedule_cancel,
                             [app](const scheduling::RunEvent& event) {
                                 post_to_gui(app, [app, event] { app->show_run_event(event); });
                             });
}

void App::show_run_event(const scheduling::RunEvent& event) {
    // Whichever page panel is shown now gets the report, whatever Page it shows; while a tool
    // panel or the empty state is shown, the report is dropped.
    const bool page_panel_shown = selected_page.has_value() && status_label;
    std::visit(
        [this, page_panel_shown](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, scheduling::StatusEvent> ||
                          std::is_same_v<E, scheduling::SummaryEvent>) {
                if (page_panel_shown)
                    set_status(status_label, e.status.text, status_color(e.status.kind));
                if constexpr (std::is_same_v<E, scheduling::SummaryEvent>)
                    m_desktop->run_ended(QStringLiteral("batch"),
                                         QStringLiteral("Batch scheduling"), e.status.text);
            } else if constexpr (std::is_same_v<E, scheduling::ProgressEvent>) {
                m_desktop->run_progress(QStringLiteral("batch"), e.fraction);
                if (!page_panel_shown)
                    return;
                if (progress_label)
                    progress_label->setText(e.label);
                if (progress_bar)
                    set_fraction(progress_bar, e.fraction);
                if (progress_pct_label)
                    progress_pct_label->setText(e.percent);
            } else if constexpr (std::is_same_v<E, scheduling::ButtonsIdleEvent>) {
                if (!page_panel_shown)
                    return;
                if (schedule_btn) {
                    schedule_btn->setEnabled(true);
                    schedule_btn->setText(scheduling::SCHEDULE_BUTTON_TEXT);
                }
                if (schedule_cancel_btn) {
                    disable_in_place(schedule_cancel_btn, schedule_btn);
                    set_cancel_running(schedule_cancel_btn, false);
                }
            } else if constexpr (std::is_same_v<E, scheduling::PageReadEvent>) {
                // Only while the run's Page is still the selected one; a Page that is gone
                // leaves the selection alone.
                if (e.page && selected_page && selected_page->id == e.page_id)
                    selected_page = *e.page;
                // Rows the run left waiting for Facebook are asked about when they can be.
                plan_pending_check();
            }
        },
        event);
}

void App::_cancel_schedule() {
    const scheduling::StatusLine line = scheduling::cancel_schedule(_schedule_cancel);
    if (schedule_cancel_btn) {
        disable_in_place(schedule_cancel_btn);
        set_cancel_running(schedule_cancel_btn, false);
    }
    set_status(status_label, line.text, status_color(line.kind));
}

} // namespace ui

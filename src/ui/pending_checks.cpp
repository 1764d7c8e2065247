// Unconfirmed posts: while the window is open, every Page's pending rows are settled with
// Facebook at start and again whenever the next of them can be, so that a file whose post
// Facebook never made is offered again without waiting for the next batch of its Page.
#include <QTimer>

#include "common/errors.h"
#include "common/seams.h"
#include "database/database.h"
#include "scheduling/reconcile.h"
#include "ui/app.h"
#include "ui/log_window.h"
#include "ui/wiring.h"
#include "ui/workers.h"

namespace ui {
namespace {

// While a batch runs, its own rows are pending too and it settles its Page itself: the check
// waits this long and looks again.
constexpr int WAIT_FOR_RUN_MS = 60 * 1000;
// The timer's longest wait; a later check is armed again when it fires.
constexpr qint64 LONGEST_WAIT_MS = 6 * 60 * 60 * 1000;

// When the next pending row can be settled, from the post log; a while from now when the log
// cannot be read.
std::optional<QDateTime> next_pending_check() {
    try {
        return scheduling::next_check(database::get_all_pending_posts(), common::now(),
                                      common::process_start());
    } catch (...) {
        return common::now().addSecs(scheduling::RECHECK_SECONDS);
    }
}

} // namespace

void App::check_pending_posts() {
    if (m_pending_check_running)
        return;
    if (_scheduling.load()) {
        set_pending_timer(common::now().addMSecs(WAIT_FOR_RUN_MS));
        return;
    }
    m_pending_check_running = true;
    spawn_worker(QPointer<App>(this),
                 [endpoints = m_options.endpoints, busy = &_scheduling](const QPointer<App>& app) {
                     QSet<qint64> changed;
                     try {
                         QList<qint64> pages;
                         for (const records::PostLogEntry& row : database::get_all_pending_posts())
                             if (!pages.contains(row.page_id))
                                 pages.append(row.page_id);
                         for (const qint64 page_id : pages) {
                             // A batch that started meanwhile settles its own Page; this check
                             // waits.
                             if (busy->load())
                                 break;
                             const auto page = database::get_page(page_id);
                             if (!page)
                                 continue;
                             QString token;
                             try {
                                 token = database::unseal_token(*page);
                             } catch (...) {
                                 continue; // the credential store is locked: tried again later
                             }
                             if (token.isEmpty())
                                 continue;
                             const auto result = settle_pending_posts(*page, token, endpoints);
                             if (!result.confirmed.isEmpty() || result.removed > 0)
                                 changed.insert(page_id);
                         }
                     } catch (...) {
                         // The post log cannot be read now; the next check tries again.
                     }
                     const auto next = next_pending_check();
                     post_to_gui(app, [app, changed, next] {
                         app->m_pending_check_running = false;
                         app->set_pending_timer(next);
                         for (LogWindow* window : app->findChildren<LogWindow*>())
                             if (changed.contains(window->page_id()))
                                 window->reload();
                     });
                 });
}

void App::plan_pending_check() {
    if (!m_options.check_pending_posts)
        return;
    spawn_worker(QPointer<App>(this), [](const QPointer<App>& app) {
        const auto next = next_pending_check();
        post_to_gui(app, [app, next] { app->set_pending_timer(next); });
    });
}

void App::set_pending_timer(const std::optional<QDateTime>& at) {
    if (!m_pending_timer) {
        m_pending_timer = new QTimer(this);
        m_pending_timer->setObjectName(QStringLiteral("pending_check_timer"));
        m_pending_timer->setSingleShot(true);
        connect(m_pending_timer, &QTimer::timeout, this, [this] {
            const QDateTime due = m_pending_check_at;
            // A long wait is cut into pieces of at most LONGEST_WAIT_MS.
            if (common::now() < due)
                set_pending_timer(due);
            else
                check_pending_posts();
        });
    }
    m_pending_check_at = at.value_or(QDateTime());
    if (!at) {
        m_pending_timer->stop();
        return;
    }
    const qint64 wait = std::clamp<qint64>(common::now().msecsTo(*at), 0, LONGEST_WAIT_MS);
    m_pending_timer->start(int(wait));
}

std::optional<QDateTime> App::pending_check_at() const {
    if (!m_pending_timer || !m_pending_timer->isActive())
        return std::nullopt;
    return m_pending_check_at;
}

} // namespace ui

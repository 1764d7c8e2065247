#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

#include "config/config.h"
#include "database/database.h"
#include "facebook_api/facebook_api.h"
#include "records/modes.h"
#include "records/page.h"
#include "scheduling/planner.h"
#include "scheduling/runner.h"
#include "ui/image.h"
#include "ui/page_list.h"
#include "ui/scraper_panels.h"
#include "ui/widgets.h"

namespace updater {
struct UpdateResult;
}

class QTimer;

namespace ui {

class DesktopNotifier;
class ThumbnailService;

// Where the window's outside services live; tests point them at loopback servers.
struct AppOptions {
    QString backend_url = config::BACKEND_URL;
    facebook_api::Endpoints endpoints; // the Graph API and video-upload hosts
    // The program that makes the version check as a child (see updater.h): the running program
    // itself, set by main. Empty: the window makes no version check.
    QString update_check_program;
    // Whether unconfirmed posts are settled with Facebook at start and whenever the next of them
    // can be (pending_checks.cpp); main turns it on.
    bool check_pending_posts = false;
};

// The end of the page panel's counts line for media files left out of the folder's listing
// because their names cannot be read: "1 file with an unreadable name skipped", "2 files with
// unreadable names skipped".
QString unreadable_names_text(int count);

// The main window: the sidebar (logo, tools, Pages) and the right side (the update banner above
// one scrollable right panel that shows the empty state, a Page's settings or a tool panel).
// It owns every piece of interface state. Methods are grouped by panel, one source file each.
//
// Members come in two kinds. Those that keep the names the behaviour is described with (the
// state fields, the panel handles and the operations of each panel) are public and stand
// together in one marked block below. Everything else is the window's own: private, `m_` for
// data, reached from outside through the few functions of the first public block.
//
// Threads: everything here runs on the GUI thread except the bodies of workers, which touch no
// widget and reach the window only through post_to_gui() (workers.h). The busy and cancel flags
// are the only members shared with workers.
class App final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(App)
public:
    using Options = AppOptions;

    explicit App(Options options = {}, QWidget* parent = nullptr);
    ~App() override;

    const Options& options() const { return m_options; }

    // Runs a step that reads or writes storage. A failure stops the step and is shown in a warning
    // window ("Database error: {e}"); the window stays usable. Returns whether the step finished.
    bool storage_step(const std::function<void()>& step);

    // The right panel's current content widget.
    QWidget* right_content() const;
    // Destroys the right panel's content, forgets every panel handle, and returns a fresh empty
    // content widget (a vertical stack) for the next panel.
    QWidget* clear_right_panel();

    // Tells the desktop how the batch and the tools are getting on.
    DesktopNotifier& desktop_notifier() const { return *m_desktop; }
    // Makes the thumbnails of the batch confirmation, the post log and the upcoming posts.
    ThumbnailService& thumbnails() const { return *m_thumbnails; }

    // The runs a tool's start calls on its worker; an empty one means the tool's real run. Tests
    // put their own.
    void set_scrape_run(ScrapeRun run) { m_scrape_run = std::move(run); }
    void set_kym_run(ScrapeRun run) { m_kym_run = std::move(run); }
    void set_yt_run(ScrapeRun run) { m_yt_run = std::move(run); }

    // On the GUI thread: one report of the batch runner, shown on whichever page panel is shown
    // now.
    void show_run_event(const scheduling::RunEvent& event);

    // --- unconfirmed posts (pending_checks.cpp) ----------------------------------------------

    // Settles every Page's pending rows with Facebook on a worker, then waits for the moment the
    // next of them can be settled. While a batch runs it waits instead: the batch settles its
    // Page's rows itself.
    void check_pending_posts();
    // When the next check is due; no value while none is waited for.
    std::optional<QDateTime> pending_check_at() const;

    // ======== Names the behaviour gives: kept as given ========================================

    // --- interface state (GUI thread) ------------------------------------------------------

    // The Page whose settings panel is shown; set exactly while a page panel is shown.
    std::optional<records::Page> selected_page;
    // Which tool panel is shown; at most one is true, none while a page panel or the empty
    // state is shown.
    bool _scraper_active = false;
    bool _kym_active = false;
    bool _yt_active = false;

    // --- busy and cancel flags (shared with workers) -----------------------------------------

    std::atomic<bool> _scheduling{false};
    std::atomic<bool> _schedule_cancel{false};
    std::atomic<bool> _scraping{false};
    std::atomic<bool> _scrape_cancel{false};
    std::atomic<bool> _kym_scraping{false};
    std::atomic<bool> _kym_cancel{false};
    std::atomic<bool> _yt_scraping{false};
    std::atomic<bool> _yt_cancel{false};

    // --- token status cache (GUI thread) ---------------------------------------------------

    // Keyed by fb_page_id; an answer is reused for 300 seconds counted from the start of its
    // check. Entries are only added or replaced, never removed.
    struct TokenStatus {
        bool valid = false;
        QDateTime checked; // common::now() read just before the check started
    };
    std::map<QString, TokenStatus> _token_cache;

    // The window icon's image, kept for as long as the window lives. The icon is made once the
    // first frame is up: it is not part of that frame.
    QImage _icon_image;

    // --- window handles ----------------------------------------------------------------------

    QPointer<PageListView> page_listbox;
    QPointer<QScrollArea> right_panel;
    QPointer<QFrame> _update_banner;
    QPointer<SidebarItem> _scraper_btn;
    QPointer<SidebarItem> _kym_btn;
    QPointer<SidebarItem> _yt_btn;

    // --- page settings panel handles (null while no page panel is shown) --------------------

    struct TimeEntry {
        QPointer<QWidget> row;
        QPointer<OptionMenu> hour;
        QPointer<OptionMenu> minute;
        QPointer<OptionMenu> ampm;
    };

    QPointer<QLineEdit> folder_var; // the folder entry; its text is the folder
    QPointer<StringVar> media_mode_var;
    QPointer<QLabel> _media_type_hint;
    QPointer<QWidget> times_frame;
    QList<TimeEntry> _time_entries;
    QPointer<StringVar> caption_var;
    QPointer<QLineEdit> start_date_var; // the date entry
    QPointer<OptionMenu> days_var;
    QPointer<QLabel> progress_label;
    QPointer<QLabel> progress_pct_label;
    QPointer<QProgressBar> progress_bar;
    QPointer<QPushButton> schedule_btn;
    QPointer<QPushButton> schedule_cancel_btn;
    QPointer<QLabel> status_label;

    // --- tool panels' Page name maps -----------------------------------------------------------

    // Page name to id for each assign card, rebuilt whenever the card is shown; of two Pages with
    // the same name, the later one in the list wins.
    std::map<QString, qint64> _assign_pages_map;
    std::map<QString, qint64> _kym_assign_pages_map;
    std::map<QString, qint64> _yt_assign_pages_map;

    // --- layout and right panel (app.cpp) ------------------------------------------------------

    // The sidebar's logo comes from `logo`, read once with the window icon.
    void _build_layout();
    void _build_empty_state();

    // --- sidebar and navigation (sidebar.cpp) --------------------------------------------------

    void _refresh_page_list();
    void _create_page_button(const records::Page& page, bool active);
    void _select_page(const records::Page& page);
    void _add_page();
    void _on_page_added();
    void _reconnect_page();
    void _on_page_reconnected();
    void _remove_page();
    void _show_scraper();
    void _show_kym();
    void _show_yt();
    void _update_scraper_btn();
    void _update_kym_btn();
    void _update_yt_btn();

    // --- page settings panel (page_panel.cpp) ------------------------------------------------

    void _build_page_panel(const records::Page& page);
    void _add_time_row(int hour = 12, int minute = 0);
    void _remove_time_row(QWidget* row);
    void _update_media_type_hint();
    void _browse_folder();
    // Validates and stores the six settings; false when it refused (its message is shown).
    bool _save_settings();

    // --- batch scheduling (schedule.cpp) -------------------------------------------------------

    void _schedule_batch();
    void _cancel_schedule();
    // The batch runner's worker body: carries out a confirmed batch and hands every change of
    // the page panel to the GUI thread. Touches no widget.
    void _run_schedule(records::Page page, QList<scheduling::BatchItem> batch, QString folder,
                       QString media_mode = records::media_mode::PHOTOS);

    // --- post log (log_window.cpp) -------------------------------------------------------------

    void _view_log();

    // --- tool panels (scraper_panels.cpp) ----------------------------------------------------

    // Methods in the order Reddit, Know Your Meme, Shorts; the three share one implementation.
    // All run on the GUI thread except the worker bodies (_run_*).
    void _build_scraper_panel();
    void _build_kym_panel();
    void _build_yt_panel();
    void _start_scrape();
    void _start_kym();
    void _start_yt();
    void _cancel_scrape();
    void _cancel_kym();
    void _cancel_yt();
    // Worker bodies: run the tool, then post the summary and the idle buttons to the window.
    void _run_scrape(const ScrapeJob& job);
    void _run_kym(const ScrapeJob& job);
    void _run_yt(const ScrapeJob& job);
    void _browse_scrape_folder();
    void _browse_kym_folder();
    void _browse_yt_folder();
    void _show_assign_card();
    void _show_kym_assign_card();
    void _show_yt_assign_card();
    void _assign_folder_to_page();
    void _kym_assign_folder_to_page();
    void _yt_assign_folder_to_page();

    // --- update banner (banner.cpp) ----------------------------------------------------------

    // The update worker's body: asks the backend and posts the banner to `app` when one is due.
    static void _check_updates(const QString& program, const QString& backend_url,
                               const QPointer<App>& app);
    void _show_update_banner(const updater::UpdateResult& result);
    void _dismiss_update_banner();

    // ======== end of the names the behaviour gives ============================================

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    // The main window was closed by the user (start-up ends the process on it).
    void closed();

private:
    // The tool panels' description reaches each tool's widgets and run below.
    friend struct ToolKind;

    // --- layout and right panel (app.cpp) ------------------------------------------------------

    void forget_panel_handles();
    // Makes the window icon, once; the logo asset waits in m_icon_asset when the sidebar's logo
    // had to read it.
    void set_icon_once();
    // Starts the update worker, once per window: after the window's first frame is painted, so
    // that the TLS set-up of the request never holds up the first pixels.
    void start_update_check();

    // --- page settings panel (page_panel.cpp) ------------------------------------------------

    // What the page panel's token badge says. Checking: the answer has not come yet. Locked: the
    // credential store could not give the token (locked, absent, silent); never cached.
    enum class TokenBadge { Checking, Connected, Expired, Locked };
    static constexpr qint64 TOKEN_CACHE_SECONDS = 300;

    // The page panel's slow parts, on workers: the token (unsealed, then checked, unless the
    // cache answers at once) and the folder's counts and captions line. Each answer is shown only
    // while the panel it was asked for is still the one on screen.
    void start_page_panel_checks(const records::Page& page);
    // On the GUI thread: a token check's answer for `key`, started at `started` for panel
    // number `panel`.
    void take_token_answer(const QString& key, const QDateTime& started, quint64 panel,
                           TokenBadge answer);
    void show_token_badge(TokenBadge state);

    // --- batch scheduling (schedule.cpp) -------------------------------------------------------

    // What the batch's worker made of a press: the plan, or why there is none.
    using BatchPlanResult = std::expected<scheduling::BatchPlan, scheduling::StatusLine>;
    // On the GUI thread, once the batch's worker has read the token, settled the pending rows and
    // planned: asks and starts the run, or shows why not.
    void continue_batch(const records::Page& page, const BatchPlanResult& plan);
    // A status line of the batch's preparation, shown while that Page's panel is on screen.
    void show_batch_check(qint64 page_id, const scheduling::StatusLine& line);
    // A press that ends before its run: not busy any more, the button usable again.
    void end_batch_preparation();

    // --- unconfirmed posts (pending_checks.cpp) ----------------------------------------------

    // Waits for the moment the next pending row can be settled (read on a worker), when checks
    // are on.
    void plan_pending_check();
    void set_pending_timer(const std::optional<QDateTime>& at);

    // --- state ---------------------------------------------------------------------------------

    Options m_options;

    bool m_icon_set = false;
    std::optional<LogoAsset> m_icon_asset;
    bool m_update_check_started = false;
    QTimer* m_pending_timer = nullptr;
    QDateTime m_pending_check_at;
    bool m_pending_check_running = false;

    // Owned by the window.
    DesktopNotifier* m_desktop = nullptr;
    ThumbnailService* m_thumbnails = nullptr;

    QPointer<QWidget> m_sidebar;
    // The Page list's rows while _refresh_page_list gathers them.
    QList<PageListModel::Row> m_page_rows;
    QPointer<QPushButton> m_add_page_btn;
    QPointer<QPushButton> m_remove_page_btn;
    QPointer<QWidget> m_right_side;

    // Raised whenever the right panel's content is replaced: answers for an older page panel
    // find it changed and are dropped.
    quint64 m_panel_generation = 0;
    QPointer<QFrame> m_token_badge;
    QPointer<QLabel> m_token_badge_text;
    QPointer<QPushButton> m_reconnect_btn;
    QPointer<QLabel> m_counts_line;
    QPointer<QWidget> m_captions_body; // the Captions card's content, where its line goes

    // Each tool's panel widgets (beyond its busy and cancel flags and its name map above) and
    // the run its start calls.
    ToolWidgets m_scrape_widgets;
    ToolWidgets m_kym_widgets;
    ToolWidgets m_yt_widgets;
    ScrapeRun m_scrape_run;
    ScrapeRun m_kym_run;
    ScrapeRun m_yt_run;
    // The number of each tool's latest run; a run's late changes are dropped once a newer one
    // started.
    quint64 m_scrape_run_number = 0;
    quint64 m_kym_run_number = 0;
    quint64 m_yt_run_number = 0;
};

} // namespace ui

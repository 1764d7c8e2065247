#include "ui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "common/errors.h"
#include "ui/desktop_notifier.h"
#include "ui/image.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/thumbnails.h"
#include "ui/widgets.h"
#include "ui/workers.h"

namespace ui {
namespace {

// Calls `on_expose` the first time its window is exposed, then goes away.
class FirstExposeWatcher final : public QObject {
public:
    FirstExposeWatcher(QWindow* window, std::function<void()> on_expose)
        : QObject(window), m_on_expose(std::move(on_expose)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && m_on_expose && window && window->isExposed()) {
            m_on_expose();
            m_on_expose = nullptr;
            window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_on_expose;
};

} // namespace

App::App(Options options, QWidget* parent) : QMainWindow(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("main_window"));
    setWindowTitle(config::APP_NAME);
    resize(960, 700);
    setMinimumSize(850, 600);
    // The dark appearance is process-wide and set before any widget of the window is built.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        apply_dark_appearance(*app);
    m_desktop = new DesktopNotifier(this);
    m_thumbnails = new ThumbnailService(ThumbnailService::default_cache_folder(), this);
    _build_layout();
    storage_step([this] { _refresh_page_list(); });
}

App::~App() = default;

bool App::storage_step(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        show_warning(this, config::APP_NAME,
                     QStringLiteral("Database error: %1").arg(common::error_text(e)));
        return false;
    }
}

void App::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

void App::_build_layout() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    central->setProperty("look", QStringLiteral("primary_bg"));
    central->setAttribute(Qt::WA_StyledBackground);
    auto* columns = borderless_hbox(central);
    setCentralWidget(central);

    // Sidebar: fixed width whatever its content asks for.
    auto* side = new QFrame(central);
    side->setObjectName(QStringLiteral("sidebar"));
    side->setProperty("look", QStringLiteral("sidebar"));
    side->setAttribute(Qt::WA_StyledBackground);
    side->setFixedWidth(Theme::SIDEBAR_WIDTH);
    columns->addWidget(side);
    m_sidebar = side;
    auto* side_box = borderless_vbox(side);

    // 1. Logo, or the text logo without an image. The 224-wide box is 4 wider than the sidebar;
    // what overflows is clipped.
    if (auto image =
            _load_logo_cached(logo_cache_folder(), 224, 56, devicePixelRatioF(), &m_icon_asset)) {
        // As wide as the sidebar, the image centred in it: a logo wider than the sidebar loses
        // the same number of columns on each side.
        auto* logo = new QLabel;
        logo->setPixmap(QPixmap::fromImage(*image));
        logo->setAlignment(Qt::AlignCenter);
        logo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        logo->setFixedHeight(qRound(image->deviceIndependentSize().height()));
        logo->setObjectName(QStringLiteral("logo_image"));
        stack(side, logo, QMargins(0, 16, 0, 12));
    } else {
        auto* logo =
            make_label(nullptr, config::APP_NAME, Theme::font(20, true), Theme::ACCENT_BLUE);
        logo->setObjectName(QStringLiteral("logo_text"));
        stack(side, logo, QMargins(0, 16, 0, 12), Qt::AlignHCenter);
    }

    auto add_rule = [side](int above) {
        auto* rule = new QFrame;
        rule->setProperty("look", QStringLiteral("rule"));
        rule->setAttribute(Qt::WA_StyledBackground);
        rule->setFixedHeight(1);
        stack(side, rule, QMargins(12, above, 12, 8));
    };
    auto add_header = [side](const QString& text) {
        auto* header = make_label(nullptr, text, Theme::FONT_HEADING_SM(), Theme::TEXT_TERTIARY);
        stack(side, header, QMargins(Theme::SIDEBAR_PAD_X, 0, Theme::SIDEBAR_PAD_X, 4));
    };
    auto add_tool = [this, side](const QString& name, const QString& text, void (App::*show)()) {
        auto* button = new SidebarItem(text);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, show] { (this->*show)(); });
        stack(side, button, QMargins(8, 2, 8, 2));
        return button;
    };

    add_rule(0);
    add_header(QStringLiteral("TOOLS"));
    _scraper_btn = add_tool(QStringLiteral("scraper_btn"), QStringLiteral("Reddit Scraper"),
                            &App::_show_scraper);
    _kym_btn = add_tool(QStringLiteral("kym_btn"), QStringLiteral("Know Your Meme Scraper"),
                        &App::_show_kym);
    _yt_btn = add_tool(QStringLiteral("yt_btn"), QStringLiteral("YouTube Shorts Scraper"),
                       &App::_show_yt);
    add_rule(8);
    add_header(QStringLiteral("PAGES"));

    // The tool buttons are one stop of the Tab key; the arrow keys move between them.
    auto* tools = new FocusGroup(side);
    tools->set_buttons({_scraper_btn, _kym_btn, _yt_btn});

    // The Page list takes all height left over.
    auto* list = new PageListView;
    list->setObjectName(QStringLiteral("page_listbox"));
    connect(list, &PageListView::page_chosen, this, [this](qint64 id) {
        storage_step([this, id] {
            // The record is read afresh; a Page that is gone by now is not shown.
            if (auto fresh = database::get_page(id))
                _select_page(*fresh);
        });
    });
    page_listbox = list;
    QWidget* list_holder = stack(side, list, QMargins(8, 0, 8, 0));
    side_box->setStretchFactor(list_holder, 1);

    // The button group: 12 from each side, 8 above and 4 below.
    auto* group = new QWidget;
    borderless_vbox(group);
    stack(side, group, QMargins(12, 8, 12, 4));

    auto* add = new QPushButton(QStringLiteral("+ Add Page"));
    add->setObjectName(QStringLiteral("add_page_btn"));
    add->setProperty("look", QStringLiteral("add_page"));
    add->setFont(Theme::FONT_BODY_SM());
    add->setFixedHeight(Theme::BTN_HEIGHT);
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, &App::_add_page);
    stack(group, add, QMargins(0, 0, 0, 4));
    m_add_page_btn = add;

    auto* remove = new QPushButton(QStringLiteral("Remove Page"));
    remove->setObjectName(QStringLiteral("remove_page_btn"));
    remove->setProperty("look", QStringLiteral("remove_page"));
    remove->setFont(Theme::FONT_CAPTION());
    remove->setFixedHeight(30);
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QPushButton::clicked, this, &App::_remove_page);
    stack(group, remove, QMargins(0, 2, 0, 2));
    m_remove_page_btn = remove;

    // The right side: the hidden banner strip above the scrollable right panel.
    auto* right = new QWidget(central);
    right->setObjectName(QStringLiteral("right_side"));
    right->setProperty("look", QStringLiteral("primary_bg"));
    right->setAttribute(Qt::WA_StyledBackground);
    columns->addWidget(right, 1);
    m_right_side = right;
    auto* right_box = borderless_vbox(right);

    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("update_banner"));
    banner->setProperty("look", QStringLiteral("banner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->hide();
    right_box->addWidget(banner);
    _update_banner = banner;

    auto* panel = new QScrollArea;
    panel->setObjectName(QStringLiteral("right_panel"));
    panel->setWidgetResizable(true);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls in it, never to the panel itself
    right_box->addWidget(panel, 1);
    right_panel = panel;

    _build_empty_state();
    // The window icon and the version check wait for the first frame: see showEvent.
}

void App::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    QWindow* window = windowHandle();
    if (m_update_check_started || !window)
        return;
    // The window's first expose paints the first frame; a zero-time task queued from there runs
    // once that frame is done. The watcher belongs to the native window, which goes with this one.
    window->installEventFilter(new FirstExposeWatcher(window, [this] {
        QTimer::singleShot(0, this, [this] {
            set_icon_once();
            start_update_check();
            if (m_options.check_pending_posts)
                check_pending_posts();
        });
    }));
}

void App::set_icon_once() {
    if (m_icon_set)
        return;
    m_icon_set = true;
    _icon_image = m_icon_asset ? _set_window_icon(this, *m_icon_asset) : _set_window_icon(this);
    m_icon_asset.reset();
}

void App::start_update_check() {
    if (m_update_check_started)
        return;
    m_update_check_started = true;
    if (m_options.update_check_program.isEmpty())
        return;
    // On a worker that never holds the program up.
    spawn_worker(QPointer<App>(this),
                 [program = m_options.update_check_program, url = m_options.backend_url](
                     const QPointer<App>& app) { _check_updates(program, url, app); });
}

QWidget* App::right_content() const {
    return right_panel ? right_panel->widget() : nullptr;
}

void App::forget_panel_handles() {
    folder_var = nullptr;
    media_mode_var = nullptr;
    _media_type_hint = nullptr;
    times_frame = nullptr;
    _time_entries.clear();
    caption_var = nullptr;
    start_date_var = nullptr;
    days_var = nullptr;
    progress_label = nullptr;
    progress_pct_label = nullptr;
    progress_bar = nullptr;
    schedule_btn = nullptr;
    schedule_cancel_btn = nullptr;
    status_label = nullptr;
}

QWidget* App::clear_right_panel() {
    ++m_panel_generation;
    forget_panel_handles();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("right_content"));
    content->setProperty("look", QStringLiteral("primary_bg"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* box = borderless_vbox(content);
    box->setAlignment(Qt::AlignTop); // panels stack from the top
    // The old content is destroyed at once, so every guarded handle into the old panel reads null
    // from now on. It is deleted where it stands: taking it out of the scroll area first would
    // have the whole tree's style worked out again for its new place, only to be thrown away.
    right_panel->setWidget(content);
    return content;
}

void App::_build_empty_state() {
    QWidget* content = clear_right_panel();
    auto* text =
        make_label(nullptr, QStringLiteral("Connect your Facebook account\nto get started"),
                   Theme::FONT_HEADING_LG(), Theme::TEXT_TERTIARY);
    text->setObjectName(QStringLiteral("empty_state"));
    text->setAlignment(Qt::AlignCenter);
    stack(content, text, QMargins(0, 100, 0, 100), Qt::AlignHCenter);
}

} // namespace ui

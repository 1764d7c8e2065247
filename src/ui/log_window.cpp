#include "ui/log_window.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "common/errors.h"
#include "common/seams.h"
#include "common/text.h"
#include "ui/app.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/upcoming.h"
#include "ui/wiring.h"
#include "ui/workers.h"

namespace ui {
namespace {

struct Column {
    const char* title;
    int width;
};
// With 4 on each side of every cell, the five take 764 pixels: the width inside an 800-pixel
// window less the scroll area's margins (12 each side) and its scroll bar (12), so the last column
// is never cut at the first size. The scheduled time (19 characters) and a post id (20, in the
// monospace font) still show whole.
constexpr Column COLUMNS[] = {
    {"File", 172}, {"Caption", 200}, {"Scheduled", 140}, {"Status", 80}, {"Post ID", 132}};

QLabel* cell(QWidget* row, const QString& text, int width, const QFont& font, const QColor& color) {
    auto* label = make_label(row, text, font, color);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Each cell has 4 on each side; the File cell also 4 above and below, which sets the row height.
constexpr int CELL_PAD_X = 4;
constexpr int CELL_PAD_Y = 4;

} // namespace

LogRow::LogRow(QList<Cell> cells, const QColor& fill, QWidget* parent)
    : QWidget(parent), m_cells(std::move(cells)), m_fill(fill) {
    int text_height = 0;
    for (const Cell& c : std::as_const(m_cells))
        text_height = std::max(text_height, QFontMetrics(c.font).height());
    m_height = text_height + 2 * CELL_PAD_Y;
    setFixedHeight(m_height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LogRow::sizeHint() const {
    int width = 0;
    for (const Cell& c : m_cells)
        width += c.width + 2 * CELL_PAD_X;
    return {width, m_height};
}

void LogRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    int x = 0;
    for (const Cell& c : std::as_const(m_cells)) {
        x += CELL_PAD_X;
        const QRect box(x, 0, c.width, height());
        p.setFont(c.font);
        p.setPen(c.color);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.text);
        x += c.width + CELL_PAD_X;
    }
}

const QString LogWindow::UNCONFIRMED_TEXT = QStringLiteral("unconfirmed");
const QString LogWindow::UNCONFIRMED_TOOLTIP = QStringLiteral(
    "Waiting for Facebook to confirm. Until then it counts as posted, so its file is not "
    "offered again; a post Facebook never made is offered again once that is certain.");

QString LogWindow::unconfirmed_tooltip(const records::PostLogEntry& row, const QDateTime& now,
                                       const QDateTime& process_start) {
    if (const auto at = scheduling::next_check({row}, now, process_start)) {
        const QDateTime local = at->toLocalTime();
        const QString when = local.date() == now.toLocalTime().date()
                                 ? common::english_clock(local.time())
                                 : common::english_slot(local.date(), local.time());
        return QStringLiteral("Waiting for Facebook to confirm; checked again at %1. Until then "
                              "it counts as posted, so its file is not offered again.")
            .arg(when);
    }
    if (!scheduling::proof_time(row, process_start))
        return QStringLiteral("Waiting for Facebook to confirm; its upload has not ended yet. "
                              "Until then it counts as posted, so its file is not offered again.");
    return QStringLiteral("Waiting for Facebook to confirm. Its time has passed, so Facebook no "
                          "longer lists it among the scheduled posts: look for it on the Page. It "
                          "counts as posted, so its file is not offered again.");
}

// A window of its own, kept above the main window (its parent) and going with it, yet not modal.
// On Linux, Qt marks a window as belonging to another (the transient hint the window manager
// keeps it above by) only for dialog and tool windows, hence the dialog type, with the title bar
// buttons of an ordinary window.
LogWindow::LogWindow(QWidget* parent, const records::Page& page, ThumbnailService* thumbnails)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_page_id(page.id) {
    setObjectName(QStringLiteral("log_window")); // its icon is its parent's
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(window_title(QStringLiteral("Post Log - %1").arg(page.name)));
    resize(800, 500);
    setProperty("look", QStringLiteral("primary_bg"));
    setAttribute(Qt::WA_StyledBackground);

    auto* outer = borderless_vbox(this);

    auto* bar = new QFrame;
    bar->setProperty("look", QStringLiteral("log_bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    stack(this, bar, QMargins(12, 8, 12, 8));
    auto* bar_box = borderless_hbox(bar);
    // The log and the posts still ahead, one at a time: tabs drawn as a segmented switch.
    m_views = new QTabBar;
    m_views->setObjectName(QStringLiteral("log_views"));
    m_views->setProperty("look", QStringLiteral("segments"));
    m_views->setDrawBase(false);
    m_views->setExpanding(false);
    m_views->setFont(Theme::FONT_BODY());
    m_views->addTab(QStringLiteral("Log"));
    m_views->addTab(QStringLiteral("Upcoming"));
    bar_box->addSpacing(12);
    bar_box->addWidget(m_views, 0, Qt::AlignVCenter);
    m_count_label = make_label(nullptr, QString(), Theme::FONT_HEADING_MD(), Theme::TEXT_PRIMARY);
    m_count_label->setObjectName(QStringLiteral("log_count"));
    m_count_label->setContentsMargins(16, 10, 16, 10);
    bar_box->addWidget(m_count_label);
    bar_box->addStretch();
    m_retry = _styled_button(nullptr, QStringLiteral("Retry failed"), QStringLiteral("secondary"),
                             120, [this] { retry_failed(); });
    m_retry->setObjectName(QStringLiteral("retry_failed_btn"));
    bar_box->addWidget(m_retry);
    bar_box->addSpacing(12);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("log_scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The columns are as wide as the window; what does not fit is cut, not scrolled.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pages = new QStackedWidget;
    pages->setObjectName(QStringLiteral("log_pages"));
    pages->addWidget(m_scroll);
    m_upcoming = new UpcomingView(page, thumbnails);
    pages->addWidget(m_upcoming);
    QWidget* pages_holder = stack(this, pages, QMargins(12, 0, 12, 8));
    outer->setStretchFactor(pages_holder, 1);
    connect(m_views, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);

    read_log();
}

void LogWindow::reload() {
    read_log();
    m_upcoming->reload();
}

void LogWindow::read_log() {
    const QList<records::PostLogEntry> entries = database::get_post_log(m_page_id, MAX_ROWS);
    m_failed = database::count_failed_posts(m_page_id);
    m_count_label->setText(QStringLiteral("%1 posts logged").arg(entries.size()));
    m_retry->setEnabled(m_failed > 0);

    // Built off screen and handed to the scroll area whole, so the rows are laid out once.
    auto* content = new QWidget;
    content->setProperty("look", QStringLiteral("primary_bg"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* rows_box = borderless_vbox(content);
    rows_box->setAlignment(Qt::AlignTop);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("log_header"));
    header->setProperty("look", QStringLiteral("log_header"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* header_box = borderless_hbox(header);
    for (const Column& c : COLUMNS) {
        QLabel* title = cell(header, QString::fromLatin1(c.title), c.width,
                             Theme::FONT_HEADING_SM(), Theme::TEXT_SECONDARY);
        title->setContentsMargins(0, 6, 0, 6);
        header_box->addSpacing(4);
        header_box->addWidget(title);
        header_box->addSpacing(4);
    }
    header_box->addStretch();
    stack(content, header, QMargins(0, 0, 0, 6));

    const QFont body = Theme::FONT_BODY_SM();
    const QFont mono = Theme::FONT_MONO_SM();
    m_rows.clear();
    m_rows.reserve(entries.size());
    m_pending = false;
    // What the pending rows' uploads got to, for their tooltips.
    QHash<qint64, records::PostLogEntry> pending_rows;
    if (std::ranges::any_of(entries, [](const records::PostLogEntry& e) {
            return e.status == records::post_status::PENDING;
        }))
        for (records::PostLogEntry& row : database::get_pending_posts(m_page_id))
            pending_rows.insert(row.id, std::move(row));
    const QDateTime now = common::now();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const records::PostLogEntry& e = entries[i];
        const bool pending = e.status == records::post_status::PENDING;
        m_pending = m_pending || pending;
        QString status = e.status;
        QColor status_color = Theme::ACCENT_RED;
        if (e.status == records::post_status::SCHEDULED) {
            status_color = Theme::ACCENT_GREEN;
        } else if (pending) {
            status = UNCONFIRMED_TEXT;
            status_color = Theme::ACCENT_ORANGE;
        }
        QList<LogRow::Cell> cells = {
            {common::first_characters(e.image_filename, 25), body, Theme::TEXT_PRIMARY,
             COLUMNS[0].width},
            {common::first_characters(e.caption.value_or(QString()), 30), body,
             Theme::TEXT_SECONDARY, COLUMNS[1].width},
            {common::first_characters(e.scheduled_time, 19), body, Theme::TEXT_SECONDARY,
             COLUMNS[2].width},
            {status, body, status_color, COLUMNS[3].width},
            {common::first_characters(e.fb_post_id.value_or(QString()), 20), mono,
             Theme::TEXT_TERTIARY, COLUMNS[4].width},
        };
        // First, third, ... rows on BG_PRIMARY; second, fourth, ... on BG_SURFACE_ALT.
        auto* row = new LogRow(std::move(cells),
                               i % 2 == 1 ? Theme::BG_SURFACE_ALT : Theme::BG_PRIMARY, content);
        row->setObjectName(QStringLiteral("log_row"));
        if (pending)
            row->setToolTip(
                unconfirmed_tooltip(pending_rows.value(e.id, e), now, common::process_start()));
        rows_box->addSpacing(1);
        rows_box->addWidget(row);
        rows_box->addSpacing(1);
        m_rows.append(row);
    }
    // The scroll area deletes the content it held before.
    m_scroll->setWidget(content);
}

void LogWindow::retry_failed() {
    if (m_failed <= 0)
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Retry failed"),
                    m_failed == 1
                        ? QStringLiteral("Remove the failed post from the log? Its file will be "
                                         "offered by the next batch.")
                        : QStringLiteral("Remove the %1 failed posts from the log? Their files "
                                         "will be offered by the next batch.")
                              .arg(m_failed),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    m_retry->setEnabled(false);
    spawn_worker(QPointer<LogWindow>(this), [id = m_page_id](const QPointer<LogWindow>& window) {
        QString error;
        try {
            database::remove_failed_posts(id);
        } catch (...) {
            error = common::current_error_text();
        }
        post_to_gui(window, [window, error] {
            if (!error.isEmpty())
                QMessageBox::warning(window, QStringLiteral("Retry failed"),
                                     QStringLiteral("Database error: %1").arg(error));
            window->reload();
        });
    });
}

void App::_view_log() {
    if (!selected_page)
        return;
    // Every click opens one more window with its own snapshot.
    LogWindow* window = nullptr;
    storage_step([this, &window] {
        window = new LogWindow(this, *selected_page, m_thumbnails);
        window->show();
    });
    // Unconfirmed rows are settled with Facebook on a worker, and the window shows the outcome.
    // Not while a batch runs: its own row of the upload under way is pending too.
    if (!window || !window->has_pending() || _scheduling.load())
        return;
    spawn_worker(QPointer<LogWindow>(window),
                 [page = *selected_page, endpoints = m_options.endpoints,
                  busy = &_scheduling](const QPointer<LogWindow>& guard) {
                     try {
                         const QString token = database::unseal_token(page);
                         if (token.isEmpty() || busy->load())
                             return;
                         const auto result = settle_pending_posts(page, token, endpoints);
                         if (result.confirmed.isEmpty() && result.removed == 0)
                             return;
                     } catch (...) {
                         return; // rows Facebook cannot settle now stay unconfirmed
                     }
                     post_to_gui(guard, [guard] { guard->reload(); });
                 });
}

} // namespace ui

#include "ui/log_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/text.h"
#include "ui/app.h"
#include "ui/kit.h"
#include "ui/theme.h"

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

// A window of its own, kept above the main window (its parent) and going with it, yet not modal.
// On Linux, Qt marks a window as belonging to another (the transient hint the window manager
// keeps it above by) only for dialog and tool windows, hence the dialog type, with the title bar
// buttons of an ordinary window.
LogWindow::LogWindow(QWidget* parent, const records::Page& page)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("log_window")); // its icon is its parent's
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(window_title(QStringLiteral("Post Log - %1").arg(page.name)));
    resize(800, 500);
    setProperty("look", QStringLiteral("primary_bg"));
    setAttribute(Qt::WA_StyledBackground);

    const QList<records::PostLogEntry> entries = database::get_post_log(page.id, MAX_ROWS);

    auto* outer = borderless_vbox(this);

    auto* bar = new QFrame;
    bar->setProperty("look", QStringLiteral("log_bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    stack(this, bar, QMargins(12, 8, 12, 8));
    m_count_label = make_label(nullptr, QStringLiteral("%1 posts logged").arg(entries.size()),
                               Theme::FONT_HEADING_MD(), Theme::TEXT_PRIMARY);
    m_count_label->setObjectName(QStringLiteral("log_count"));
    stack(bar, m_count_label, QMargins(16, 10, 16, 10), Qt::AlignLeft);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("log_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The columns are as wide as the window; what does not fit is cut, not scrolled.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* scroll_holder = stack(this, scroll, QMargins(12, 0, 12, 8));
    outer->setStretchFactor(scroll_holder, 1);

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
    m_rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const records::PostLogEntry& e = entries[i];
        const bool scheduled = e.status == records::post_status::SCHEDULED;
        QList<LogRow::Cell> cells = {
            {common::first_characters(e.image_filename, 25), body, Theme::TEXT_PRIMARY,
             COLUMNS[0].width},
            {common::first_characters(e.caption.value_or(QString()), 30), body,
             Theme::TEXT_SECONDARY, COLUMNS[1].width},
            {common::first_characters(e.scheduled_time, 19), body, Theme::TEXT_SECONDARY,
             COLUMNS[2].width},
            {e.status, body, scheduled ? Theme::ACCENT_GREEN : Theme::ACCENT_RED, COLUMNS[3].width},
            {common::first_characters(e.fb_post_id.value_or(QString()), 20), mono,
             Theme::TEXT_TERTIARY, COLUMNS[4].width},
        };
        // First, third, ... rows on BG_PRIMARY; second, fourth, ... on BG_SURFACE_ALT.
        auto* row = new LogRow(std::move(cells),
                               i % 2 == 1 ? Theme::BG_SURFACE_ALT : Theme::BG_PRIMARY, content);
        row->setObjectName(QStringLiteral("log_row"));
        rows_box->addSpacing(1);
        rows_box->addWidget(row);
        rows_box->addSpacing(1);
        m_rows.append(row);
    }
    scroll->setWidget(content);
}

void App::_view_log() {
    if (!selected_page)
        return;
    // Every click opens one more window with its own snapshot.
    _storage_step([this] {
        auto* window = new LogWindow(this, *selected_page);
        window->show();
    });
}

} // namespace ui

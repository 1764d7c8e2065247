#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

#include "database/database.h"
#include "records/page.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;

namespace ui {

// One row of the post log: five cells, each cut text drawn left-aligned in its column's width,
// font and colour, on a rounded fill. Painted by the row itself: a window of 500 rows stays one
// widget per row instead of six.
class LogRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogRow)
public:
    struct Cell {
        QString text;
        QFont font;
        QColor color;
        int width = 0;
    };

    LogRow(QList<Cell> cells, const QColor& fill, QWidget* parent = nullptr);

    const QList<Cell>& cells() const { return m_cells; }
    QColor fill() const { return m_fill; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Cell> m_cells;
    QColor m_fill;
    int m_height = 0;
};

class ThumbnailService;
class UpcomingView;

// A snapshot of a Page's newest post-log rows (at most 500), in a window of its own that stays
// above the main window without blocking it, and beside it, a second view, "Upcoming": the posts
// still ahead. It reads when it opens, and again when a check with Facebook settled rows that
// were "pending" (shown "unconfirmed") or "Retry failed" removed the failed ones.
class LogWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogWindow)
public:
    static constexpr int MAX_ROWS = 500;

    // Builds the whole window at once; the caller shows it. Uses the record's id, name, zone and
    // folder; the upcoming posts' thumbnails come from `thumbnails` (none without it).
    LogWindow(QWidget* parent, const records::Page& page, ThumbnailService* thumbnails = nullptr);

    // "Log" and "Upcoming", and the upcoming posts.
    QTabBar* views() const { return m_views; }
    UpcomingView* upcoming() const { return m_upcoming; }

    // "{count} posts logged"
    QLabel* count_label() const { return m_count_label; }
    // The rows, newest first.
    QList<LogRow*> rows() const { return m_rows; }
    // "Retry failed": enabled while the Page has failed rows.
    QPushButton* retry_button() const { return m_retry; }
    // Whether the snapshot holds "pending" rows.
    bool has_pending() const { return m_pending; }

    // The Page whose rows it shows.
    qint64 page_id() const { return m_page_id; }

    // Reads the Page's rows again and shows them, in both views.
    void reload();

    // The status cell of a pending row, and what it means.
    static const QString UNCONFIRMED_TEXT;
    static const QString UNCONFIRMED_TOOLTIP;
    // What a pending row waits for, and when Facebook is asked about it again (`row` with the
    // upload stamps of database::get_pending_posts).
    static QString unconfirmed_tooltip(const records::PostLogEntry& row, const QDateTime& now,
                                       const QDateTime& process_start);

private:
    // Asks how many failed rows to remove (default No) and removes them on a worker.
    void retry_failed();
    void read_log();

    qint64 m_page_id = 0;
    QLabel* m_count_label = nullptr;
    QPushButton* m_retry = nullptr;
    QScrollArea* m_scroll = nullptr;
    QTabBar* m_views = nullptr;
    UpcomingView* m_upcoming = nullptr;
    QList<LogRow*> m_rows;
    qint64 m_failed = 0;
    bool m_pending = false;
};

} // namespace ui

#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include "records/page.h"
#include "ui/post_list.h"

class QLabel;
class QListView;

namespace ui {

class ThumbnailService;

// One line of the upcoming posts: the heading of a day, or a post at its time on that day.
struct UpcomingRow {
    bool heading = false;
    QDate day;                   // in the Page's zone
    QDateTime time;              // posts: the scheduled instant as a wall time in the Page's zone
    records::PostLogEntry entry; // posts only
};

// The posts (soonest first) under a heading for each day of the Page's zone, each post at its
// wall time there. A post whose time cannot be read is left out. An unknown zone leaves every
// time in the offset it was stored with.
QList<UpcomingRow> group_by_day(const QList<records::PostLogEntry>& posts, const QTimeZone& zone);

// The rows for a list view: headings "Tuesday, May 02"; posts with their time ("08:30 PM", with
// "unconfirmed" beside it while the upload is not confirmed), file name, caption and thumbnail.
class UpcomingModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpcomingModel)
public:
    UpcomingModel(QList<UpcomingRow> rows, QString folder, ThumbnailService* thumbnails,
                  QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<UpcomingRow> m_rows;
    QString m_folder;
    mutable ThumbnailRows m_thumbnails;
};

// What is coming up for a Page: its "scheduled" and "pending" (shown unconfirmed) rows whose time
// is still ahead, read on a worker when the view is made and when the log beside it is read
// again, grouped by day. Shows "Nothing scheduled ahead." when there are none.
class UpcomingView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpcomingView)
public:
    // Rows read at most; the soonest come first.
    static constexpr int MAX_ROWS = 1000;
    static inline const QString EMPTY_TEXT = QStringLiteral("Nothing scheduled ahead.");

    UpcomingView(const records::Page& page, ThumbnailService* thumbnails,
                 QWidget* parent = nullptr);

    // Reads the rows again (on a worker) and shows them when they arrive.
    void reload();

    // Whether the worker's answer has arrived.
    bool loaded() const { return m_loaded; }
    QListView* list() const { return m_list; }
    // The empty state, or what went wrong reading the log.
    QLabel* note() const { return m_note; }

private:
    void show_rows(const QList<records::PostLogEntry>& posts);
    void show_error(const QString& text);
    void show_note(const QString& text, const QColor& color);

    qint64 m_page_id = 0;
    QTimeZone m_zone;
    QString m_folder;
    QPointer<ThumbnailService> m_thumbnails;
    QListView* m_list = nullptr;
    QLabel* m_note = nullptr;
    bool m_loaded = false;
    int m_reading = 0;
};

} // namespace ui

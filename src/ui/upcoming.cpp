/*
 * Reads the posts a Page still has ahead and shows them as a list grouped by day. UpcomingView has
 * a worker query the post log; back on the GUI thread, group_by_day turns the answer into heading
 * and post rows, and an UpcomingModel over them serves the list view. A model's rows never change,
 * so a reload that finds posts builds a new model. The list and the note take turns in the same
 * place.
 */
#include "ui/upcoming.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include "common/errors.h"
#include "common/seams.h"
#include "common/text.h"
#include "database/database.h"
#include "media/media.h"
#include "records/modes.h"
#include "scheduling/planner.h"
#include "ui/kit.h"
#include "ui/log_window.h"
#include "ui/theme.h"
#include "ui/workers.h"

namespace ui {
namespace {

// Uploaded, but Facebook's answer was never recorded: shown beside the time, as in the log.
bool is_unconfirmed(const records::PostLogEntry& entry) {
    return entry.status == records::post_status::PENDING;
}

// The statuses of posts that may still go out.
QStringList upcoming_statuses() {
    return {records::post_status::SCHEDULED, records::post_status::PENDING};
}

} // namespace

// Rows keep the order of the input, and a heading is added whenever the date differs from that of
// the post before. The posts must therefore arrive sorted by time: days A, B, A would give three
// headings.
QList<UpcomingRow> group_by_day(const QList<records::PostLogEntry>& posts, const QTimeZone& zone) {
    QList<UpcomingRow> rows;
    QDate day;
    for (const records::PostLogEntry& entry : posts) {
        QDateTime time = QDateTime::fromString(entry.scheduled_time, Qt::ISODate);
        if (!time.isValid())
            continue;
        // The zone's wall time of the instant: a post stored before the Page's zone was changed
        // shows when it goes out where the Page is now.
        if (zone.isValid())
            time = time.toTimeZone(zone);
        // The null date at the start differs from any valid one, so the first readable post opens
        // a heading. In a zone at UTC-5, a post stored as 01:30Z on May 3 becomes 20:30 on May 2
        // and goes under May 2.
        if (time.date() != day) {
            day = time.date();
            rows.append({true, day, {}, {}});
        }
        rows.append({false, day, time, entry});
    }
    return rows;
}

UpcomingModel::UpcomingModel(QList<UpcomingRow> rows, QString folder, ThumbnailService* thumbnails,
                             QObject* parent)
    : QAbstractListModel(parent), m_rows(std::move(rows)), m_folder(std::move(folder)),
      m_thumbnails(this, thumbnails) {
    // One slot per row, headings included, so a row number serves directly as the slot number.
    m_thumbnails.resize(std::size_t(m_rows.size()));
}

int UpcomingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags UpcomingModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_rows.at(index.row()).heading)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant UpcomingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const UpcomingRow& row = m_rows.at(index.row());
    if (row.heading) {
        const QString title = common::english_day(row.day);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return title;
        if (role == POST_TILE_ROLE) {
            PostTile tile;
            tile.heading = true;
            tile.title = title;
            return QVariant::fromValue(tile);
        }
        return {};
    }
    const records::PostLogEntry& entry = row.entry;
    const QString clock = common::english_clock(row.time.time());
    const QString caption = entry.caption.value_or(QString());
    switch (role) {
    case Qt::DisplayRole:
        // Both texts go in in one pass, so a "%1" in a file name is not taken for a place marker.
        return QStringLiteral("%1, %2").arg(clock, entry.image_filename);
    case Qt::ToolTipRole: {
        QStringList tip;
        if (!caption.isEmpty())
            tip << caption;
        if (is_unconfirmed(entry))
            tip << LogWindow::UNCONFIRMED_TOOLTIP;
        return tip.isEmpty() ? QVariant()
                             : QVariant(caption_tooltip(tip.join(QStringLiteral("\n\n"))));
    }
    case Qt::AccessibleTextRole: {
        QStringList parts{clock, entry.image_filename};
        if (is_unconfirmed(entry))
            parts << LogWindow::UNCONFIRMED_TEXT;
        if (!caption.isEmpty())
            parts << one_line(caption);
        return parts.join(QStringLiteral(", "));
    }
    // The thumbnail is asked for when the tile is read, hence the mutable m_thumbnails in a const
    // method. An empty folder must be ruled out because QDir takes an empty path for the current
    // directory.
    case POST_TILE_ROLE: {
        PostTile tile;
        tile.title = clock;
        tile.badge = is_unconfirmed(entry) ? LogWindow::UNCONFIRMED_TEXT : QString();
        tile.detail = entry.image_filename;
        tile.caption = caption;
        tile.video = media::is_video(entry.image_filename);
        // Only a plain name can be in the media folder.
        if (!entry.image_filename.contains(u'/') && !entry.image_filename.contains(u'\\') &&
            !m_folder.isEmpty())
            tile.thumbnail =
                m_thumbnails.get(index.row(), QDir(m_folder).filePath(entry.image_filename));
        return QVariant::fromValue(tile);
    }
    default:
        return {};
    }
}

UpcomingView::UpcomingView(const records::Page& page, ThumbnailService* thumbnails, QWidget* parent)
    : QWidget(parent), m_page_id(page.id),
      m_zone(scheduling::find_zone(page.timezone).value_or(QTimeZone())),
      m_folder(page.image_folder), m_thumbnails(thumbnails) {
    setObjectName(QStringLiteral("upcoming_view"));
    auto* box = borderless_vbox(this);
    m_list = make_post_list(this);
    m_list->setObjectName(QStringLiteral("upcoming_list"));
    m_list->setAccessibleName(QStringLiteral("Upcoming posts"));
    m_list->hide();
    box->addWidget(m_list, 1);
    m_note = make_label(this, QString(), Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
    m_note->setObjectName(QStringLiteral("upcoming_note"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    box->addWidget(m_note, 1);

    // Comes last, since the answer is shown through m_list and m_note. Until then the list is
    // hidden and the note is blank.
    reload();
}

void UpcomingView::reload() {
    // A long log may take a while to read: the worker reads, the view shows.
    const qint64 page_id = m_page_id;
    // What the query needs is copied on the GUI thread; the worker uses the view only as the
    // address for its answer.
    const QDateTime now = common::now();
    const QStringList statuses = upcoming_statuses();
    spawn_worker(QPointer<UpcomingView>(this), [page_id, now,
                                                statuses](const QPointer<UpcomingView>& view) {
        try {
            const auto posts = database::get_upcoming_posts(page_id, now, statuses, MAX_ROWS);
            post_to_gui(view, [view, posts] { view->show_rows(posts); });
        } catch (...) {
            // Built inside the handler, while the exception is still the current one, and passed
            // on as a plain string.
            const QString error =
                QStringLiteral("Cannot read the post log: %1").arg(common::current_error_text());
            post_to_gui(view, [view, error] { view->show_error(error); });
        }
    });
}

void UpcomingView::show_rows(const QList<records::PostLogEntry>& posts) {
    m_loaded = true;
    // setModel() does not delete the model it replaces, which would otherwise live on as a child
    // of the list. It is deleted only once the list has let go of it; on the first answer it is
    // null and the delete does nothing.
    QAbstractItemModel* old = m_list->model();
    if (posts.isEmpty()) {
        m_list->setModel(nullptr);
        show_note(EMPTY_TEXT, Theme::TEXT_SECONDARY);
    } else {
        m_list->setModel(
            new UpcomingModel(group_by_day(posts, m_zone), m_folder, m_thumbnails, m_list));
        m_note->hide();
        m_list->show();
    }
    delete old;
}

void UpcomingView::show_error(const QString& text) {
    m_loaded = true;
    // A model from an earlier read stays in the hidden list until a later read succeeds and
    // replaces it.
    show_note(text, Theme::ACCENT_RED);
}

void UpcomingView::show_note(const QString& text, const QColor& color) {
    m_list->hide();
    set_status(m_note, text, color);
    m_note->show();
}

} // namespace ui

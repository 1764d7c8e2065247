#pragma once

#include <optional>
#include <vector>

#include <QMetaType>
#include <QPointer>
#include <QStyledItemDelegate>

#include "ui/thumbnails.h"

class QAbstractItemModel;
class QListView;

namespace ui {

// What the lists of posts (the batch confirmation, the upcoming posts) show: one row per post
// with its thumbnail and three lines of text, or a heading between groups of posts. Models hand
// a PostTile to the delegate under POST_TILE_ROLE; the item's own roles (display text, tick box,
// tooltip, accessible text) carry what screen readers and keyboards work with.

inline constexpr int POST_TILE_ROLE = Qt::UserRole + 1;
// setData(index, true, OFFER_ROLE): the user took the offer shown in the row.
inline constexpr int OFFER_ROLE = Qt::UserRole + 2;

struct PostTile {
    bool heading = false;     // a group heading: only `title`, in the heading look
    QString title;            // first line
    QString detail;           // second line, in the accent colour
    QString caption;          // third line, one line, cut with an ellipsis
    QString badge;            // a word after the title, in orange ("unconfirmed")
    bool quiet_badge = false; // the badge in the secondary colour ("Checking…")
    // In orange in place of the caption, unfaded even when the row is unticked: why the post
    // should not go out as it is ("2:14 long: reels take 3 to 90 seconds").
    QString caution;
    QString offer;      // a button at the end of the caution's line ("Post as a video instead")
    bool video = false; // by its suffix: a frame of it with its length, or a film mark
    // What the worker found; nothing while it has not answered.
    std::optional<Thumbnail> thumbnail;
};

// A caption on one line: line breaks and tabs become blanks.
QString one_line(const QString& text);

// A caption as a tooltip shows it: as text, never as markup, its line breaks kept, wrapped.
QString caption_tooltip(const QString& caption);

// "12.4 MB": a file's size as the film mark shows it.
QString file_size_text(qint64 bytes);

// Paints PostTiles: the tick box (where the item is checkable, at the place where the view looks
// for clicks on it), the thumbnail tile and the three lines.
class PostTileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostTileDelegate)
public:
    static constexpr int ROW_HEIGHT = THUMBNAIL_SIZE + 2 * 8;
    static constexpr int HEADING_HEIGHT = 36;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // A click on a row's offer takes it (OFFER_ROLE).
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// A list view set up for PostTiles in the window's look.
QListView* make_post_list(QWidget* parent);

// The thumbnails of a model's rows: asked for the first time a row is painted, so the rows on
// screen come first and a list of a thousand does not ask for all of them at once. When one
// arrives the row is repainted. GUI thread only.
class ThumbnailRows {
public:
    ThumbnailRows(QAbstractItemModel* model, ThumbnailService* service);

    void resize(std::size_t rows);
    // The thumbnail of `path` shown in `row`; nothing while it is on its way (the first call asks
    // for it). Without a service nothing is ever asked.
    std::optional<Thumbnail> get(int row, const QString& path);

private:
    QAbstractItemModel* m_model;
    QPointer<ThumbnailService> m_service;
    std::vector<char> m_asked;
    std::vector<std::optional<Thumbnail>> m_thumbnails;
};

} // namespace ui

Q_DECLARE_METATYPE(ui::PostTile)

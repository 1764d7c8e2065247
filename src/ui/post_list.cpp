/*
 * Draws a list whose rows are group headings or posts with a picture, three lines of text and,
 * where there is one, a button, and loads the pictures as rows ask for them. The view hands each
 * row to the delegate, which reads one PostTile from the model. Painting and mouse clicks measure
 * the row with the same function, so a button is hit where it is drawn. ThumbnailRows keeps one
 * slot per model row and must be resized to the row count before it can return a picture; when one
 * arrives it signals the model, and the row is painted again.
 */
#include "ui/post_list.h"

#include <QApplication>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include "common/text.h"
#include "ui/theme.h"

namespace ui {
namespace {

constexpr int PAD_X = 10;
constexpr int GAP = 12;
constexpr int LINE_GAP = 3;

// Both the row layout and the painting measure with this font; if they differed, the title would
// no longer fit the height reserved for it.
QFont title_font() {
    return Theme::font(13, true);
}

// The strip is 36 by 26 around the tile's centre. With a size below, it moves up 6 and ends 7
// under the centre, so the text line starts 11 under it.
void paint_film_mark(QPainter* p, const QRectF& tile, const std::optional<Thumbnail>& thumbnail) {
    const bool sized = thumbnail && thumbnail->exists;
    // The strip sits higher when the size goes below it.
    const QRectF strip(tile.center().x() - 18, tile.center().y() - (sized ? 19 : 13), 36, 26);
    p->setPen(QPen(Theme::TEXT_SECONDARY, 1.5));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(strip, 3, 3);
    p->setPen(Qt::NoPen);
    p->setBrush(Theme::TEXT_SECONDARY);
    for (int k = 0; k < 5; ++k) {
        // Five holes, 3 wide and 6.5 apart, start 4 from the left edge; the last runs from 30 to
        // 33 of the strip's 36.
        const qreal x = strip.left() + 4 + k * 6.5;
        p->drawRect(QRectF(x, strip.top() + 2.5, 3, 2.5));
        p->drawRect(QRectF(x, strip.bottom() - 5, 3, 2.5));
    }
    QPainterPath play;
    const QPointF c = strip.center();
    play.moveTo(c.x() - 4, c.y() - 5);
    play.lineTo(c.x() + 6, c.y());
    play.lineTo(c.x() - 4, c.y() + 5);
    play.closeSubpath();
    p->fillPath(play, Theme::TEXT_PRIMARY);
    if (sized) {
        p->setFont(Theme::FONT_CAPTION());
        p->setPen(Theme::TEXT_SECONDARY);
        p->drawText(QRectF(tile.left(), strip.bottom() + 4, tile.width(), 16),
                    Qt::AlignHCenter | Qt::AlignTop, file_size_text(thumbnail->file_size));
    }
}

// A video's length over the bottom right of its frame, light on a dark pill, as players show it.
void paint_length(QPainter* p, const QRect& tile, double seconds) {
    const QString text = common::duration_text(seconds);
    const QFont font = Theme::FONT_CAPTION();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 8;
    const int height = metrics.height() + 2;
    // QRect's right() and bottom() name the last pixel inside, so 1 is added to reach the real
    // edge before stepping 3 back. In a tile 60 wide at 0, right() is 59 and the pill ends at 57.
    const QRectF pill(tile.right() + 1 - 3 - width, tile.bottom() + 1 - 3 - height, width, height);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 170));
    p->drawRoundedRect(pill, 3, 3);
    p->setFont(font);
    p->setPen(QColor(255, 255, 255));
    p->drawText(pill, Qt::AlignCenter, text);
}

// The background goes down first and shows wherever the picture does not cover it. A video whose
// thumbnail has not arrived yet gets the film mark without a size; another post without a picture
// keeps the bare tile.
void paint_tile(QPainter* p, const QRect& tile, const PostTile& post) {
    p->setPen(Qt::NoPen);
    p->setBrush(Theme::BG_INPUT);
    p->drawRoundedRect(QRectF(tile), 6, 6);
    const bool pictured = post.thumbnail && !post.thumbnail->image.isNull();
    // A video that cannot be read has no frame: its mark and size stand in.
    if (post.video && !pictured) {
        paint_film_mark(p, QRectF(tile), post.thumbnail);
        return;
    }
    if (!pictured)
        return;
    const QImage& image = post.thumbnail->image;
    // The picture is drawn at its own size, not scaled: 40 wide in a tile of 60 starts 10 in. For
    // a larger one the offset is negative and the clip cuts both sides.
    const QPoint at(tile.left() + (tile.width() - image.width()) / 2,
                    tile.top() + (tile.height() - image.height()) / 2);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(tile), 6, 6);
    // The rounded clip must end with this tile, or it would cut off the row's text, which is
    // painted afterwards with the same painter.
    p->save();
    p->setClipPath(clip);
    p->drawImage(at, image);
    if (post.video)
        paint_length(p, tile, post.thumbnail->duration);
    p->restore();
}

// Where a row's parts lie: the tile, the three lines of text, and the offer's button at the end
// of the third line. Painting and clicks both go by it.
struct RowLayout {
    QRect tile;
    int left = 0;
    int width = 0;
    int title_y = 0;
    int detail_y = 0;
    int third_y = 0;
    // Stays null when the post has no offer. A null rectangle contains no point, so a click cannot
    // hit it.
    QRect offer;
};

// The option must have been through initStyleOption first: the check indicator flag comes from
// there, and without it every part would lie too far left in a list with boxes.
RowLayout layout_row(const QStyleOptionViewItem& opt, const PostTile& post) {
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect r = opt.rect;
    RowLayout layout;
    int x = r.left() + PAD_X;
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        // The same rectangle the base delegate tests clicks against.
        const QRect check =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        x = check.right() + 1 + PAD_X;
    }
    layout.tile =
        QRect(x, r.top() + (r.height() - THUMBNAIL_SIZE) / 2, THUMBNAIL_SIZE, THUMBNAIL_SIZE);
    layout.left = layout.tile.right() + 1 + GAP;
    // A very narrow view would give a negative width; zero keeps the text and button sums below
    // valid.
    layout.width = std::max(0, r.right() - PAD_X - layout.left);
    const QFontMetrics tm(title_font());
    const QFontMetrics sm(Theme::FONT_BODY_SM());
    // The three lines are centred as one block. With a title 18 high, small text 15 and a row of
    // 70, the block is 18 + 2 * 18 = 54, so the lines start at 8, 29 and 47.
    const int block = tm.height() + 2 * (sm.height() + LINE_GAP);
    layout.title_y = r.top() + (r.height() - block) / 2;
    layout.detail_y = layout.title_y + tm.height() + LINE_GAP;
    layout.third_y = layout.detail_y + sm.height() + LINE_GAP;
    if (!post.offer.isEmpty()) {
        // The label gets 8 on each side, but the button never grows wider than the text column. In
        // a column of 300, a label of 60 makes a button of 76 that starts at 224.
        const int offer_width = std::min(layout.width, sm.horizontalAdvance(post.offer) + 16);
        layout.offer = QRect(layout.left + layout.width - offer_width, layout.third_y - 2,
                             offer_width, sm.height() + 4);
    }
    return layout;
}

} // namespace

// Each break or tab becomes one space, so the length stays the same and a Windows line end leaves
// two spaces. The rows need this because each text has just one line of height.
QString one_line(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return line;
}

// The conversion escapes markup, so a caption containing tags is shown as typed, and the resulting
// rich text lets the tooltip wrap long lines.
QString caption_tooltip(const QString& caption) {
    return Qt::convertFromPlainText(caption, Qt::WhiteSpaceNormal);
}

// The C locale keeps the number's form the same on every system. Units step by 1024: 1572864 bytes
// give 1.5 MB.
QString file_size_text(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QSize PostTileDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto post = index.data(POST_TILE_ROLE).value<PostTile>();
    return {option.rect.width(), post.heading ? HEADING_HEIGHT : ROW_HEIGHT};
}

void PostTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // Fills in the check state and the features flag from the model; the layout and the box below
    // depend on both.
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const auto post = index.data(POST_TILE_ROLE).value<PostTile>();
    const QRect r = opt.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (post.heading) {
        painter->setFont(Theme::FONT_HEADING_MD());
        painter->setPen(Theme::TEXT_PRIMARY);
        // Only the top is moved in, by 8, so the centred text sits 4 below the row's middle.
        painter->drawText(r.adjusted(PAD_X, 8, -PAD_X, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          post.title);
        painter->restore();
        return;
    }

    if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush((opt.state & QStyle::State_Selected) ? Theme::BG_HOVER
                                                               : Theme::SIDEBAR_ITEM_HOVER);
        painter->drawRoundedRect(QRectF(r).adjusted(2, 1, -2, -1), 8, 8);
    }
    if ((opt.state & QStyle::State_HasFocus) && (opt.state & QStyle::State_Selected)) {
        painter->setPen(QPen(Theme::ACCENT_BLUE, 1));
        painter->setBrush(Qt::NoBrush);
        // The half pixel puts the one pixel wide line on whole pixels, which keeps it sharp under
        // antialiasing.
        painter->drawRoundedRect(QRectF(r).adjusted(2.5, 1.5, -2.5, -1.5), 8, 8);
    }

    const RowLayout layout = layout_row(opt, post);
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        QStyleOptionViewItem check = opt;
        check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        check.state &= ~QStyle::State_HasFocus;
        // The style reads these state flags to draw the tick, not checkState. A partly checked row
        // counts as off here.
        check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        // Without the view: the style would ring every box while the list has the focus; the
        // list rings its current row instead (above).
        check.widget = nullptr;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, nullptr);
    }

    // An unticked post stays in the list, faded: it is not going out with this batch.
    if ((opt.features & QStyleOptionViewItem::HasCheckIndicator) && opt.checkState != Qt::Checked)
        painter->setOpacity(0.4);

    paint_tile(painter, layout.tile, post);

    const int left = layout.left;
    const int width = layout.width;
    const QFont title = title_font();
    const QFont small = Theme::FONT_BODY_SM();
    const QFontMetrics tm(title);
    const QFontMetrics sm(small);
    int y = layout.title_y;

    painter->setFont(title);
    painter->setPen(Theme::TEXT_PRIMARY);
    // Room for the badge is set aside before the title is shortened: 8 padding on each side and a
    // gap of 8. With a width of 300 and badge text of 40, the title gets 236, and the pill of 56
    // then ends at 300 at most.
    int badge_width = 0;
    if (!post.badge.isEmpty())
        badge_width = sm.horizontalAdvance(post.badge) + 16 + 8;
    const QString shown_title =
        tm.elidedText(one_line(post.title), Qt::ElideMiddle, std::max(0, width - badge_width));
    painter->drawText(QRect(left, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      shown_title);
    if (!post.badge.isEmpty()) {
        const int pill_height = sm.height() + 4;
        // Placed after the title as shown, not as stored, so the badge follows a short title
        // closely.
        const QRect pill(left + tm.horizontalAdvance(shown_title) + 8,
                         y + (tm.height() - pill_height) / 2, sm.horizontalAdvance(post.badge) + 16,
                         pill_height);
        const QColor badge_color = post.quiet_badge ? Theme::TEXT_SECONDARY : Theme::ACCENT_ORANGE;
        painter->setPen(QPen(badge_color, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->setFont(small);
        painter->setPen(badge_color);
        painter->drawText(pill, Qt::AlignCenter, post.badge);
    }

    y = layout.detail_y;
    painter->setFont(small);
    painter->setPen(Theme::ACCENT_BLUE);
    painter->drawText(QRect(left, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      sm.elidedText(post.detail, Qt::ElideRight, width));

    y = layout.third_y;
    // A caution takes the caption's place on the third line, and the offer's button is painted
    // only beside a caution.
    if (post.caution.isEmpty()) {
        painter->setPen(Theme::TEXT_SECONDARY);
        painter->drawText(QRect(left, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          sm.elidedText(one_line(post.caption), Qt::ElideRight, width));
    } else {
        // Why the post is held back stays readable while the row is faded.
        painter->setOpacity(1.0);
        const int text_width =
            std::max(0, width - (layout.offer.isNull() ? 0 : layout.offer.width() + 8));
        painter->setPen(Theme::ACCENT_ORANGE);
        painter->drawText(QRect(left, y, text_width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          sm.elidedText(one_line(post.caution), Qt::ElideRight, text_width));
        if (!layout.offer.isNull()) {
            painter->setPen(QPen(Theme::ACCENT_BLUE, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(layout.offer).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter->setPen(Theme::ACCENT_BLUE);
            // A button of full width has room to spare here; the label is shortened only when the
            // text column capped the button.
            painter->drawText(layout.offer, Qt::AlignCenter,
                              sm.elidedText(post.offer, Qt::ElideRight, layout.offer.width() - 8));
        }
    }
    // Also undoes the fading, which would otherwise carry over to whatever the view paints next.
    painter->restore();
}

// A left release on the offer's button is passed to the model as a write to OFFER_ROLE, and the
// model's answer is returned. Everything else goes to the base class, which handles the check box.
bool PostTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto post = index.data(POST_TILE_ROLE).value<PostTile>();
        if (mouse->button() == Qt::LeftButton && !post.offer.isEmpty()) {
            QStyleOptionViewItem opt = option;
            // Prepared just as in paint, so that the check box shifts the button by the same
            // amount in both.
            initStyleOption(&opt, index);
            if (layout_row(opt, post).offer.contains(mouse->position().toPoint()))
                return model->setData(index, true, OFFER_ROLE);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QListView* make_post_list(QWidget* parent) {
    auto* list = new QListView(parent);
    list->setProperty("look", QStringLiteral("post_list"));
    // The view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    list->setItemDelegate(new PostTileDelegate(list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true); // hover look
    list->setSpacing(0);
    return list;
}

// Neither pointer is owned. The callback made in get holds this object and the model as plain
// pointers, so both must still exist when it runs.
ThumbnailRows::ThumbnailRows(QAbstractItemModel* model, ThumbnailService* service)
    : m_model(model), m_service(service) {}

// Clears every slot, even when the count is unchanged, so each row's thumbnail is requested again.
// Both vectors must keep the same length, as get checks only one of them.
void ThumbnailRows::resize(std::size_t rows) {
    m_asked.assign(rows, 0);
    m_thumbnails.assign(rows, std::nullopt);
}

// Asks the service at most once per row between resizes and returns nothing until the answer is
// there. Without a service, or for a row out of range, the result stays empty.
std::optional<Thumbnail> ThumbnailRows::get(int row, const QString& path) {
    const auto at = std::size_t(row);
    if (row < 0 || at >= m_thumbnails.size())
        return std::nullopt;
    if (!m_asked[at] && m_service) {
        // Marked before the request, so a repaint while the answer is pending does not ask again.
        m_asked[at] = 1;
        QAbstractItemModel* model = m_model;
        m_service->request(path, model, [this, model, at](const Thumbnail& thumbnail) {
            if (at >= m_thumbnails.size())
                return;
            // The size was tested again just above because the list may have shrunk since the
            // request. The slot is filled before the signal, since the repaint it causes reads it.
            m_thumbnails[at] = thumbnail;
            const QModelIndex index = model->index(int(at), 0);
            Q_EMIT model->dataChanged(index, index, {POST_TILE_ROLE});
        });
    }
    return m_thumbnails[at];
}

} // namespace ui

/*
 * Paints the application's widgets as a proxy over Qt's Fusion style. A widget asks for its
 * appearance with a text property, "look" or, for buttons, "variant". That text is turned into a
 * Look value, the Look into colours, radius and border, and small painting helpers draw the
 * result. Polishing sets up palettes, hover tracking and frame widths when a widget gets the
 * style, while painting and measuring read the properties anew at each call. The numbers used for
 * measuring and those used for painting must agree, so both sides share constants and helpers.
 * What has no look and no rule here goes on to Fusion.
 */
#include "ui/style.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include "ui/theme.h"

namespace ui {
namespace {

using T = Theme;

// The looks a widget can ask for with its "look" (or "variant") property.
enum class Look {
    // The answer for a null widget, an unset property and an unknown name alike; with it the
    // drawing and measuring code falls through to its rules by widget kind or to Fusion.
    None,
    // Frames painted as backgrounds.
    Card,
    Sidebar,
    PageList,
    Rule,
    PrimaryBg,
    Surface,
    Banner,
    BadgeOk,
    BadgeExpired,
    BadgeNeutral,
    LogBar,
    LogHeader,
    // Buttons.
    Primary,
    Secondary,
    Ghost,
    Success,
    AddPage,
    RemovePage,
    Reconnect,
    AddTime,
    RemoveTime,
    Cancel,
    BannerDownload,
    BannerDismiss,
    // Other widgets.
    Entry,
    // Meant for item views only: polish() casts a widget with this look to QAbstractItemView
    // without checking.
    PostList,
    Segments,
    SideList,
};

// Compares the text with each row in turn, case-sensitively and in full. An unknown or misspelt
// name gives None, so the widget quietly keeps its Fusion appearance instead of failing.
Look look_named(const QString& name) {
    // Built once, at the first call. A new Look needs a row here as well as its enum entry, or no
    // property can ask for it.
    static const std::pair<const char*, Look> names[] = {
        {"card", Look::Card},
        {"sidebar", Look::Sidebar},
        {"page_list", Look::PageList},
        {"rule", Look::Rule},
        {"primary_bg", Look::PrimaryBg},
        {"surface", Look::Surface},
        {"banner", Look::Banner},
        {"badge_ok", Look::BadgeOk},
        {"badge_expired", Look::BadgeExpired},
        {"badge_neutral", Look::BadgeNeutral},
        {"log_bar", Look::LogBar},
        {"log_header", Look::LogHeader},
        {"primary", Look::Primary},
        {"secondary", Look::Secondary},
        {"ghost", Look::Ghost},
        {"success", Look::Success},
        {"add_page", Look::AddPage},
        {"remove_page", Look::RemovePage},
        {"reconnect", Look::Reconnect},
        {"add_time", Look::AddTime},
        {"remove_time", Look::RemoveTime},
        {"cancel", Look::Cancel},
        {"banner_download", Look::BannerDownload},
        {"banner_dismiss", Look::BannerDismiss},
        {"entry", Look::Entry},
        {"post_list", Look::PostList},
        {"segments", Look::Segments},
        {"side_list", Look::SideList},
    };
    for (const auto& [text, look] : names)
        if (name == QLatin1String(text))
            return look;
    return Look::None;
}

// Reads the property at every call and keeps nothing, so a changed look shows at the next repaint.
// What polish() derived from the old look stays until the widget is polished again.
Look look_of(const QWidget* widget) {
    if (!widget)
        return Look::None;
    const QVariant look = widget->property("look");
    if (look.isValid())
        return look_named(look.toString());
    return Look::None;
}

// A null widget or a property that was never set counts as false, since an invalid QVariant
// converts to false.
bool flag_of(const QWidget* widget, const char* name) {
    return widget && widget->property(name).toBool();
}

// A button's look: its "look" wins over its variant, as a Cancel made from a secondary button
// shows; a variant outside the four is "secondary".
Look button_look(const QWidget* button) {
    if (!button)
        return Look::None;
    // A "look" with an unknown name comes back as None too, so such a button is still judged by
    // its variant below.
    const Look look = look_of(button);
    if (look != Look::None)
        return look;
    // A button with neither property gives None, and drawControl() then leaves it to Fusion.
    const QVariant variant = button->property("variant");
    if (!variant.isValid())
        return Look::None;
    const Look named = look_named(variant.toString());
    // The name table also holds frames and other widgets, so only button variants may pass here. A
    // variant of "card", for example, becomes Secondary rather than a look that no button can be
    // painted with.
    switch (named) {
    case Look::Primary:
    case Look::Ghost:
    case Look::Success:
        return named;
    default:
        return Look::Secondary;
    }
}

// The outline of a box with rounded corners, as its fill is clipped: the path runs along the
// middle of the border (`border` wide), so the fill reaches under half of it.
QPainterPath rounded_path(const QRect& box, int radius, int border) {
    // With a 100 by 40 box at the origin, radius 8 and border 1, the edges lie at 0.5 and 99.5
    // across and 0.5 and 39.5 down, and d is 15. The top right arc then has its centre at (92, 8)
    // and a radius of 7.5, so it starts just where the top edge ends. With border 0 the path
    // follows the box's own edge.
    const QRectF r(box);
    const qreal b = border;
    QPainterPath path;
    const qreal top = r.y() + b / 2, bottom = r.y() + r.height() - b / 2;
    const qreal left = r.x() + b / 2, right = r.x() + r.width() - b / 2;
    const qreal d = 2 * radius - b; // the corner's diameter on that middle line
    path.moveTo(r.x() + radius, top);
    path.lineTo(r.x() + r.width() - radius, top);
    // Angles are in degrees, counter-clockwise from three o'clock, so a sweep of -90 turns
    // clockwise. The path runs clockwise from the top left, and each arc begins where the line
    // before it stopped; otherwise arcTo would add a joining line.
    path.arcTo(right - d, top, d, d, 90, -90);
    path.lineTo(right, r.y() + r.height() - radius);
    path.arcTo(right - d, bottom - d, d, d, 0, -90);
    path.lineTo(r.x() + radius, bottom);
    path.arcTo(left, bottom - d, d, d, 270, -90);
    path.lineTo(left, r.y() + radius);
    path.arcTo(left, top, d, d, 180, -90);
    path.closeSubpath();
    return path;
}

// Corners only where they fit: a box too small for two of them is square.
int fitting_radius(const QRect& box, int radius) {
    // A radius that does not fit is dropped, not reduced. In a box 10 high a radius of 5 still
    // fits, as 10 is not more than 10, while 6 gives 0.
    return 2 * radius > box.width() || 2 * radius > box.height() ? 0 : radius;
}

// Fills `box` with rounded corners (anti-aliased), or square.
void fill_box(QPainter* painter, const QRect& box, int radius, const QColor& fill) {
    // A fully transparent fill is how a look says it has no background, so nothing is painted for
    // it.
    if (fill.alpha() == 0 || box.isEmpty())
        return;
    radius = fitting_radius(box, radius);
    if (radius == 0) {
        painter->fillRect(box, fill);
        return;
    }
    // The caller goes on using the painter, so the antialiasing hint must not outlast this fill.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(rounded_path(box, radius, 0), fill);
    painter->restore();
}

// A 1-pixel border round `box`: straight edges as filled pixel rows and columns, each corner as
// two eighth arcs meeting at its middle, anti-aliased; corners that do not fit are square.
void draw_border(QPainter* painter, const QRect& box, int radius, const QColor& color) {
    // For a 100 by 40 box with radius 8, the top edge is a filled row from x 8, 84 pixels wide,
    // and the arcs cover the 8 pixels at either end. With radius 0 the four strips run the full
    // length of the sides and form the corners themselves.
    const qreal x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const qreal r = fitting_radius(box, radius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The edges are filled rectangles one pixel thick; a pen would stroke round them as well and
    // make them thicker.
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRect(QRectF(x + r, y + h - 1, w - 2 * r, 1));
    painter->drawRect(QRectF(x + w - 1, y + r, 1, h - 2 * r));
    painter->drawRect(QRectF(x, y + r, 1, h - 2 * r));
    painter->drawRect(QRectF(x + r, y, w - 2 * r, 1));
    if (r > 0) {
        // The square cap carries each arc half a pixel past its ends, which closes the seams to
        // the straight edges and between the two halves of a corner.
        QPen pen(color, 1);
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The arcs run along the middle of the 1-pixel line, half a pixel inside the box. Radius 8
        // gives a diameter of 15, and the top right circle spans 84.5 to 99.5 in a box 100 wide.
        const qreal d = 2 * r - 1;
        const QRectF top_left(x + 0.5, y + 0.5, d, d);
        const QRectF top_right(x + w - 2 * r + 0.5, y + 0.5, d, d);
        const QRectF bottom_left(x + 0.5, y + h - 2 * r + 0.5, d, d);
        const QRectF bottom_right(x + w - 2 * r + 0.5, y + h - 2 * r + 0.5, d, d);
        // In sixteenths of a degree, counter-clockwise from three o'clock.
        painter->drawArc(bottom_left, -90 * 16, -45 * 16);
        painter->drawArc(bottom_right, -90 * 16, 45 * 16);
        painter->drawArc(top_right, 45 * 16, -45 * 16);
        painter->drawArc(bottom_right, 315 * 16, 45 * 16);
        painter->drawArc(top_left, 135 * 16, 45 * 16);
        painter->drawArc(bottom_left, 180 * 16, 45 * 16);
        painter->drawArc(top_left, 135 * 16, -45 * 16);
        painter->drawArc(top_right, 45 * 16, 45 * 16);
    }
    painter->restore();
}

// A box with a 1-pixel border: the fill, reaching under half the border, then the border.
void bordered_box(QPainter* painter, const QRect& box, int radius, const QColor& fill,
                  const QColor& border) {
    if (box.isEmpty())
        return;
    // With a transparent fill only the border is drawn, and what lies behind the widget shows
    // inside it.
    if (fill.alpha() > 0) {
        const int fitting = fitting_radius(box, radius);
        // A square box is filled to its edge, as the border drawn afterwards covers the outermost
        // pixels completely.
        if (fitting == 0) {
            painter->fillRect(box, fill);
        } else {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(rounded_path(box, fitting, 1), fill);
            painter->restore();
        }
    }
    // Drawn after the fill so that it covers the fill's edge. It takes the radius as given and
    // applies the same fitting test itself, so fill and border agree on whether the corners are
    // round.
    draw_border(painter, box, radius, border);
}

// What a frame of each look paints behind its content: fill, corner radius, border (none when
// transparent).
struct FrameLook {
    QColor fill;
    int radius = 0;
    QColor border = Qt::transparent;
};

// Gives no value for looks that are not plain frames, which tells drawPrimitive() to let Fusion
// paint. The widget is needed only for the banner, whose colour depends on its "forced" property.
std::optional<FrameLook> frame_look(Look look, const QWidget* widget) {
    switch (look) {
    case Look::Card:
        return FrameLook{T::BG_SURFACE, T::CARD_CORNER, T::BORDER_SUBTLE};
    case Look::Sidebar:
    case Look::PageList:
        return FrameLook{T::SIDEBAR_BG};
    case Look::Rule:
        return FrameLook{T::BORDER_SUBTLE};
    case Look::PrimaryBg:
        return FrameLook{T::BG_PRIMARY};
    case Look::Surface:
        return FrameLook{T::BG_SURFACE};
    case Look::Banner:
        return FrameLook{flag_of(widget, "forced") ? T::ACCENT_RED : T::ACCENT_BLUE};
    case Look::BadgeOk:
        return FrameLook{T::BADGE_GREEN_BG, 12};
    case Look::BadgeExpired:
        return FrameLook{T::BADGE_RED_BG, 12};
    case Look::BadgeNeutral:
        return FrameLook{T::BTN_SECONDARY_BG, 12};
    case Look::LogBar:
        return FrameLook{T::BG_SURFACE, T::CARD_CORNER};
    case Look::LogHeader:
        return FrameLook{T::BG_SURFACE, 8};
    default:
        return std::nullopt;
    }
}

// A flat button: fill, hover fill, text colour, corner radius and an optional 1-pixel border.
struct ButtonLook {
    QColor fill;
    // Used only while the button is enabled and under the mouse.
    QColor hover;
    QColor text;
    int radius = T::BTN_CORNER;
    QColor border = Qt::transparent;
};

// Shared by painting, measuring and the focus ring, so a change of radius or border here reaches
// all three. No value means that the button is Fusion's to draw and size.
std::optional<ButtonLook> look_of_button(Look look, const QWidget* widget) {
    // Takes the three colours from the theme's variant; radius and border keep the defaults of
    // ButtonLook.
    const auto variant = [](const char* name) {
        const ButtonVariant v = button_variant(QString::fromLatin1(name));
        return ButtonLook{v.fill, v.hover, v.text};
    };
    switch (look) {
    case Look::Primary:
        return variant("primary");
    case Look::Secondary:
        return variant("secondary");
    case Look::Ghost:
        return variant("ghost");
    case Look::Success:
        return variant("success");
    case Look::AddPage:
        return ButtonLook{T::BTN_PRIMARY_BG, T::BTN_PRIMARY_HOVER, T::WHITE};
    // Has a border, which also makes the button 2 pixels wider and higher than a borderless one
    // with the same text.
    case Look::RemovePage:
        return ButtonLook{Qt::transparent, T::BTN_GHOST_HOVER, T::TEXT_TERTIARY, T::BTN_CORNER,
                          T::BORDER_SUBTLE};
    case Look::Reconnect:
        return ButtonLook{T::ACCENT_ORANGE, T::RECONNECT_HOVER, T::WHITE};
    case Look::AddTime:
        return ButtonLook{T::BTN_SECONDARY_BG, T::BTN_SECONDARY_HOVER, T::TEXT_PRIMARY};
    case Look::RemoveTime:
        return ButtonLook{Qt::transparent, T::ACCENT_RED, T::TEXT_TERTIARY, 6};
    case Look::Cancel:
        // Idle: quiet; while its task runs: red, with white text.
        if (flag_of(widget, "running"))
            return ButtonLook{T::ACCENT_RED, T::ACCENT_RED_HOVER, T::WHITE};
        // Even when idle it turns red under the mouse; only the resting fill and the text colour
        // differ from the running state.
        return ButtonLook{T::BTN_SECONDARY_BG, T::ACCENT_RED_HOVER, T::TEXT_TERTIARY};
    case Look::BannerDownload:
        // Its text in the banner's colour.
        return ButtonLook{T::WHITE, T::BANNER_BUTTON_HOVER,
                          flag_of(widget, "forced") ? T::ACCENT_RED : T::ACCENT_BLUE, 6};
    case Look::BannerDismiss:
        return ButtonLook{Qt::transparent, T::BANNER_DISMISS_HOVER, T::BANNER_DISMISS_TEXT, 6};
    default:
        return std::nullopt;
    }
}

// The sides of a flat button's text: its border and 6 pixels of padding.
constexpr int BUTTON_PAD_X = 6;

// Both the text rectangle and the size hint use this width. If they differed, a button at its
// hinted size could cut off its text.
int button_border(const ButtonLook& look) {
    return look.border.alpha() > 0 ? 1 : 0;
}

// Corner radius of a button, for its focus ring.
qreal button_corner(const QWidget* button) {
    // Takes the radius from the same look that painted the button, so the ring follows its
    // corners; a button without a look gets the theme's common radius.
    if (const auto look = look_of_button(button_look(button), button))
        return look->radius;
    return T::BTN_CORNER;
}

// Entries: a 1-pixel border and 8 pixels of padding at each side.
constexpr int ENTRY_PAD_X = 8;

// Lists of posts: a 1-pixel border and 4 pixels of padding all round.
constexpr int POST_LIST_INSET = 5;

// Segmented tabs: 16 pixels of padding at each side, 6 above and below.
constexpr int SEGMENT_PAD_X = 16;
constexpr int SEGMENT_PAD_Y = 6;

// Scroll bars: 12 wide, 2 of margin all round, no arrow buttons.
constexpr int SCROLLBAR_EXTENT = 12;
constexpr int SCROLLBAR_MARGIN = 2;
// The shortest handle, in pixels along the bar. A groove shorter than this limits the handle
// further.
constexpr int SCROLLBAR_HANDLE_MIN = 30;

bool in_combo_popup(const QWidget* widget) {
    // The opened list of an option menu: a view in a popup frame that belongs to the menu.
    const QWidget* frame = widget ? widget->parentWidget() : nullptr;
    // Recognised by the chain of parents: the view sits in a frame and the frame's parent is the
    // combo box. A null widget fails the first cast and gives false.
    return qobject_cast<const QAbstractItemView*>(widget) && frame &&
           qobject_cast<const QComboBox*>(frame->parentWidget());
}

// The popup frame of an option menu's opened list, which holds the list.
bool is_combo_popup_frame(const QWidget* widget) {
    // The isWindow() test keeps out a combo box's ordinary children, such as its line edit, which
    // have the same parent but are no popup.
    return widget && widget->isWindow() && qobject_cast<const QComboBox*>(widget->parentWidget());
}

// Matches QScrollArea and its subclasses only. Item views scroll too but derive from
// QAbstractScrollArea directly, so they keep their own frame rules.
bool is_scroll_area(const QWidget* widget) {
    return qobject_cast<const QScrollArea*>(widget) != nullptr;
}

QRect scrollbar_groove(const QStyleOptionSlider* bar) {
    return bar->rect.adjusted(SCROLLBAR_MARGIN, SCROLLBAR_MARGIN, -SCROLLBAR_MARGIN,
                              -SCROLLBAR_MARGIN);
}

// Works out the handle for both painting and mouse handling. With a groove 200 long, a range of 0
// to 300 and a page step of 100, the handle is 100 * 200 / 400 = 50 long. At position 150 it
// starts 75 into the 150 pixels it can travel.
QRect scrollbar_handle(const QStyleOptionSlider* bar) {
    const QRect groove = scrollbar_groove(bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int room = horizontal ? groove.width() : groove.height();
    // When minimum and maximum are equal there is nothing to scroll, and the handle fills the
    // groove.
    int length = room;
    if (bar->maximum != bar->minimum) {
        // Computed in 64 bits, since the difference of two ints, and the product with the room
        // below, can exceed an int.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        length = int(qint64(bar->pageStep) * room / (range + bar->pageStep));
        if (length < SCROLLBAR_HANDLE_MIN || range > INT_MAX / 2)
            length = SCROLLBAR_HANDLE_MIN;
        // The minimum length may be more than a very short bar has, and a longer handle would
        // stick out of the groove and make its travel negative.
        length = std::min(length, room);
    }
    // The span passed is the free travel, not the whole groove, so at the maximum the handle's end
    // meets the groove's end.
    const int start = QStyle::sliderPositionFromValue(
        bar->minimum, bar->maximum, bar->sliderPosition, room - length, bar->upsideDown);
    return horizontal ? QRect(groove.left() + start, groove.top(), length, groove.height())
                      : QRect(groove.left(), groove.top() + start, groove.width(), length);
}

// Draws check boxes and radio buttons in all four combinations of on and hover; hovering changes
// only an indicator that is off. The focus ring is drawn here too, because the focus rectangle
// step skips these two kinds of button.
void draw_indicator(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                    const QWidget* widget) {
    const bool on = option->state & QStyle::State_On;
    const bool hover = option->state & QStyle::State_MouseOver;
    const bool radio = element == QStyle::PE_IndicatorRadioButton;
    // A widget may name its own hover colour (the connect dialog's list uses BG_HOVER).
    QColor hover_color = T::ACCENT_BLUE;
    if (widget && widget->property("hover_color").isValid())
        hover_color = widget->property("hover_color").value<QColor>();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 16-pixel box in the middle of the indicator's 20, the focus ring round its edge.
    const QRectF cell(option->rect);
    // In a 20 by 20 cell at the origin the box runs from 2 to 18 both ways, which leaves 2 pixels
    // on each side for the focus ring.
    const QRectF box = QRectF(cell.center() - QPointF(8, 8), QSizeF(16, 16));
    if (radio) {
        if (on) {
            // The pen is 5 wide and the ellipse inset by half of that, so the stroke reaches
            // exactly to the 16-pixel edge and leaves a dot 6 pixels wide in the middle.
            painter->setPen(QPen(T::ACCENT_BLUE, 5));
            painter->setBrush(T::BG_SURFACE);
            painter->drawEllipse(box.adjusted(2.5, 2.5, -2.5, -2.5));
        } else {
            // Inset by half the pen again, so the ring has the same outer size as when it is on
            // and does not jump when toggled.
            painter->setPen(QPen(hover ? hover_color : T::BORDER_CONTROL, 2.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box.adjusted(1.25, 1.25, -1.25, -1.25));
        }
    } else {
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(T::ACCENT_BLUE);
            painter->drawRoundedRect(box, 4, 4);
            QPen mark(T::WHITE, 2);
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            painter->setPen(mark);
            // The tick's points are fractions of the box, so it scales with it. For 16 pixels they
            // lie at about (4, 8.3), (6.9, 11.2) and (12.2, 5.1) from the box's corner.
            const qreal x = box.left(), y = box.top(), s = box.width();
            const QPointF pts[3] = {{x + s * 0.25, y + s * 0.52},
                                    {x + s * 0.43, y + s * 0.70},
                                    {x + s * 0.76, y + s * 0.32}};
            painter->drawPolyline(pts, 3);
        } else {
            painter->setPen(QPen(T::BORDER_CONTROL, 2));
            // Unlike a radio button, which colours its ring, a check box that is off fills its
            // inside under the mouse.
            painter->setBrush(hover ? hover_color : QColor(Qt::transparent));
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }
    if (widget && shows_focus_ring(widget)) {
        const QRectF ring = box.adjusted(-2, -2, 2, 2);
        // Half the ring's width turns the rounded rectangle into a circle for a radio button.
        const qreal radius = radio ? ring.width() / 2 : 6;
        painter->setPen(QPen(T::ACCENT_BLUE, 1));
        painter->setBrush(Qt::NoBrush);
        // Pulled in by half a pixel so that the 1-pixel line falls on whole pixels and stays
        // inside the indicator's rectangle; the radius shrinks by the same half.
        painter->drawRoundedRect(ring.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter->restore();
}

// Paints the whole button in one go: fill, border, text and focus ring, in that order, so the ring
// lies on top. Icons are not drawn.
void draw_flat_button(const QStyleOptionButton* option, QPainter* painter, const QWidget* widget,
                      const ButtonLook& look, Look kind) {
    const bool enabled = option->state & QStyle::State_Enabled;
    // A disabled button takes no hover fill, even with the mouse over it.
    const bool hover = enabled && (option->state & QStyle::State_MouseOver);
    QColor fill = hover ? look.hover : look.fill;
    // A primary or success button that cannot be pressed loses its colour.
    if (!enabled && (kind == Look::Primary || kind == Look::Success))
        fill = T::BTN_SECONDARY_BG;
    if (look.border.alpha() > 0)
        bordered_box(painter, option->rect, look.radius, fill, look.border);
    else
        fill_box(painter, option->rect, look.radius, fill);

    // Mirrors the padding added in sizeFromContents(). A borderless button 80 wide leaves 68
    // pixels for its text, one with a border 66.
    const int border = button_border(look);
    const QRect text_rect =
        option->rect.adjusted(border + BUTTON_PAD_X, border, -border - BUTTON_PAD_X, -border);
    painter->save();
    painter->setPen(enabled ? look.text : T::TEXT_TERTIARY);
    painter->setFont(widget ? widget->font() : painter->font());
    // With the mnemonic flag an ampersand in the text underlines the next letter; a literal one
    // must be doubled.
    painter->drawText(text_rect, Qt::AlignCenter | Qt::TextShowMnemonic, option->text);
    painter->restore();

    if (widget && shows_focus_ring(widget))
        draw_focus_ring(painter, QRectF(option->rect), look.radius);
}

} // namespace

// The proxy style takes ownership of the Fusion style created here.
TandrelStyle::TandrelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Qt calls this when a widget is about to be shown or its style changes. The look must be set by
// then for the palette, hover and frame settings below to apply; setting it later changes only
// what is read while painting or measuring.
void TandrelStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Scroll areas and what they scroll let the background behind them show through.
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        // The viewport is a widget of its own, and its fill would cover the background even if the
        // area itself painted nothing.
        area->viewport()->setAutoFillBackground(false);
    } else if (QWidget* parent = widget->parentWidget();
               parent && is_scroll_area(parent->parentWidget()) &&
               static_cast<QScrollArea*>(parent->parentWidget())->widget() == widget) {
        // QScrollArea::setWidget() turns automatic filling on for the content, so it has to be
        // turned off again. The content is recognised by being the area's widget() and a child of
        // its viewport.
        widget->setAutoFillBackground(false);
    }
    const Look look = look_of(widget);
    if (look == Look::Segments)
        widget->setAttribute(Qt::WA_Hover); // its tabs light up under the mouse
    // Setting the same frame style again looks idle, but it makes QFrame work out its contents
    // rectangle anew, now through subElementRect() with the card's 1-pixel inset.
    if (auto* frame = qobject_cast<QFrame*>(widget); frame && look == Look::Card) {
        // The card's border is part of its frame: what it holds sits inside it.
        frame->setFrameStyle(frame->frameStyle());
    }
    if (look == Look::SideList) {
        // The sidebar's list: its rows paint on the sidebar's colour.
        QPalette p = widget->palette();
        // Item views fill their viewport with the Base colour, so this alone blends the list into
        // the sidebar.
        p.setColor(QPalette::Base, T::SIDEBAR_BG);
        widget->setPalette(p);
    }
    if (look == Look::PostList || in_combo_popup(widget)) {
        // The frame paints the list's fill behind the rows; its width is worked out anew.
        auto* view = static_cast<QAbstractItemView*>(widget);
        // A filled viewport would paint its own square background over the frame's fill.
        view->viewport()->setAutoFillBackground(false);
        view->setFrameStyle(view->frameStyle());
    }
    // The opened list's rows are left to other painting code, so their colours are given through
    // the palette. Highlighted text keeps the normal text colour because the highlight is only a
    // hover shade.
    if (in_combo_popup(widget)) {
        QPalette p = widget->palette();
        p.setColor(QPalette::Base, T::BG_SURFACE);
        p.setColor(QPalette::Window, T::BG_SURFACE);
        p.setColor(QPalette::Text, T::TEXT_PRIMARY);
        p.setColor(QPalette::WindowText, T::TEXT_PRIMARY);
        p.setColor(QPalette::ButtonText, T::TEXT_PRIMARY);
        p.setColor(QPalette::Highlight, T::BG_HOVER);
        p.setColor(QPalette::HighlightedText, T::TEXT_PRIMARY);
        widget->setPalette(p);
    }
}

// Each case either paints and returns, or breaks out to Fusion at the end. A return without
// painting is deliberate: it keeps Fusion from adding its own frame or focus mark.
void TandrelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    switch (element) {
    // Qt asks for this by itself for a widget with WA_StyledBackground set; another widget has to
    // ask for it in its own paint event.
    case PE_Widget:
        if (const auto look = frame_look(look_of(widget), widget)) {
            if (look->border.alpha() > 0)
                bordered_box(painter, option->rect, look->radius, look->fill, look->border);
            else
                fill_box(painter, option->rect, look->radius, look->fill);
            return;
        }
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
        draw_indicator(element, option, painter, widget);
        return;
    case PE_FrameFocusRect:
        if (qobject_cast<const QAbstractButton*>(widget)) {
            // Check boxes and radio buttons ring their indicator; other buttons their shape.
            if (!qobject_cast<const QCheckBox*>(widget) &&
                !qobject_cast<const QRadioButton*>(widget) && shows_focus_ring(widget))
                draw_focus_ring(painter, QRectF(widget->rect()), button_corner(widget));
            // Returns for every button, ring or not, so that Fusion's focus rectangle never
            // appears beside this style's.
            return;
        }
        if (look_of(widget) == Look::PostList || in_combo_popup(widget))
            return; // the rows show where the focus is
        break;
    case PE_PanelLineEdit:
        if (look_of(widget) == Look::Entry) {
            // A focused entry's border is its focus ring.
            const bool focus = option->state & State_HasFocus;
            // Fill and border are painted together here, which is why the separate frame elements
            // below paint nothing for an entry.
            bordered_box(painter, option->rect, T::INPUT_CORNER, T::BG_INPUT,
                         focus ? T::ACCENT_BLUE : T::BORDER_SUBTLE);
            return;
        }
        break;
    case PE_Frame:
    case PE_FrameLineEdit:
        if (look_of(widget) == Look::Entry)
            return;
        break;
    case PE_PanelMenu:
    case PE_FrameMenu:
        // The widget here is the popup frame, so its list is looked up and tested. A frame without
        // a list gives null, which counts as no combo popup.
        if (widget && in_combo_popup(widget->findChild<QAbstractItemView*>())) {
            if (element == PE_PanelMenu)
                painter->fillRect(option->rect, T::BG_SURFACE);
            // The frame element paints nothing, as the list inside draws its own 1-pixel border in
            // drawControl().
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TandrelStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case CE_PushButton:
    case CE_PushButtonBevel:
    case CE_PushButtonLabel: {
        // The three push button elements share one test, so a button is drawn either wholly here
        // or wholly by Fusion.
        const Look kind = button_look(widget);
        const auto look = look_of_button(kind, widget);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!look || !button)
            break;
        // The bevel and label are parts of the full button. Asked for on their own they paint
        // nothing, as the whole is painted with CE_PushButton.
        if (element == CE_PushButton)
            draw_flat_button(button, painter, widget, *look, kind);
        return;
    }
    case CE_ShapedFrame: {
        const Look look = look_of(widget);
        if (look == Look::PostList) {
            // Fills the whole frame; the rows start 5 pixels further in, so they stay clear of the
            // rounded corners' border.
            bordered_box(painter, option->rect, 8, T::BG_SURFACE, T::BORDER_SUBTLE);
            return;
        }
        if (look == Look::SideList)
            return; // no frame: its rows fill it
        if (in_combo_popup(widget)) {
            bordered_box(painter, option->rect, 0, T::BG_SURFACE, T::BORDER_SUBTLE);
            return;
        }
        if (is_scroll_area(widget))
            return; // no frame
        break;
    }
    // Progress bars need no look: each one drawn through this style gets these colours.
    case CE_ProgressBarGroove:
        fill_box(painter, option->rect, T::PROGRESS_CORNER, T::PROGRESS_BG);
        return;
    case CE_ProgressBarContents:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            // An equal minimum and maximum is Qt's busy state. It shows the bare groove, and
            // leaving here also avoids a division by zero.
            if (range <= 0)
                return;
            const double ratio = double(qint64(bar->progress) - bar->minimum) / double(range);
            // A bar 300 wide at 25 of 0 to 100 fills 75 pixels. Progress below the minimum, as
            // after QProgressBar::reset(), is clamped to 0 and draws nothing. A fill too narrow
            // for two corners comes out square.
            const int width = int(bar->rect.width() * std::clamp(ratio, 0.0, 1.0));
            if (width > 0)
                fill_box(painter,
                         QRect(bar->rect.left(), bar->rect.top(), width, bar->rect.height()),
                         T::PROGRESS_CORNER, T::PROGRESS_FILL);
        }
        return;
    case CE_ProgressBarLabel:
        return;
    case CE_TabBarTabShape:
        if (look_of(widget) == Look::Segments) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                // A single tab counts as both first and last, so it is round at both ends.
                const bool first = tab->position == QStyleOptionTab::Beginning ||
                                   tab->position == QStyleOptionTab::OnlyOneTab;
                const bool last = tab->position == QStyleOptionTab::End ||
                                  tab->position == QStyleOptionTab::OnlyOneTab;
                const QColor fill = (tab->state & State_Selected)    ? T::ACCENT_BLUE
                                    : (tab->state & State_MouseOver) ? T::BTN_SECONDARY_HOVER
                                                                     : T::BTN_SECONDARY_BG;
                // Round at the outer ends of the row only.
                const QRect r = tab->rect;
                const int radius = T::BTN_CORNER;
                painter->save();
                // An inner side is stretched by twice the radius below, which pushes its round
                // corners out of the tab; the clip cuts them off and leaves a straight edge
                // against the next tab.
                painter->setClipRect(r);
                const QRect rounded =
                    r.adjusted(first ? 0 : -2 * radius, 0, last ? 0 : 2 * radius, 0);
                fill_box(painter, rounded, radius, fill);
                painter->restore();
            }
            return;
        }
        break;
    case CE_TabBarTabLabel:
        if (look_of(widget) == Look::Segments) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                const QColor text = (tab->state & State_Selected)    ? T::WHITE
                                    : (tab->state & State_MouseOver) ? T::TEXT_PRIMARY
                                                                     : T::TEXT_SECONDARY;
                painter->save();
                painter->setPen(text);
                // The same padding that pixelMetric() adds to the tab's size is taken off here, so
                // text that was measured to fit still does.
                painter->drawText(tab->rect.adjusted(SEGMENT_PAD_X, SEGMENT_PAD_Y, -SEGMENT_PAD_X,
                                                     -SEGMENT_PAD_Y),
                                  Qt::AlignCenter | Qt::TextShowMnemonic, tab->text);
                painter->restore();
            }
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Replaces the scroll bar's painting altogether: the groove is left unpainted, so what lies behind
// the bar shows through.
void TandrelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // Only the handle shows, lighter under the mouse.
            const bool hover =
                (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
            // Uses the same rectangle that subControlRect() reports, so the visible handle is the
            // part that can be dragged.
            fill_box(painter, scrollbar_handle(bar), 4, hover ? T::BG_HOVER : T::BORDER_SUBTLE);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int TandrelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 20; // the 16-pixel box or ring, and room around it for the focus ring
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 8;
    case PM_ScrollBarExtent:
        return SCROLLBAR_EXTENT;
    case PM_ScrollBarSliderMin:
        return SCROLLBAR_HANDLE_MIN;
    // The total for both sides, so a tab is 32 pixels wider than its text.
    case PM_TabBarTabHSpace:
        if (look_of(widget) == Look::Segments)
            return 2 * SEGMENT_PAD_X;
        break;
    case PM_TabBarTabVSpace:
        if (look_of(widget) == Look::Segments)
            return 2 * SEGMENT_PAD_Y;
        break;
    // Without overlap or shift the segments sit side by side, and the selected one's text does not
    // move.
    case PM_TabBarTabOverlap:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
        if (look_of(widget) == Look::Segments)
            return 0;
        break;
    case PM_DefaultFrameWidth:
        // Matches the contents rectangle given in subElementRect(), which must change together
        // with the widths here.
        if (is_scroll_area(widget) || is_combo_popup_frame(widget))
            return 0;
        if (look_of(widget) == Look::Entry || in_combo_popup(widget))
            return 1;
        if (look_of(widget) == Look::PostList)
            return POST_LIST_INSET;
        if (look_of(widget) == Look::SideList)
            return 0;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// Adds this style's padding and border to the size of the content. For flat buttons Fusion's own
// margins and minimum size are left out, so any further height must come from the caller.
QSize TandrelStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    switch (type) {
    case CT_PushButton:
        if (const auto look = look_of_button(button_look(widget), widget)) {
            const int border = button_border(*look);
            // Text of 40 by 16 gives a button of 52 by 16 without a border and 54 by 18 with one.
            return size + QSize(2 * (BUTTON_PAD_X + border), 2 * border);
        }
        break;
    case CT_LineEdit:
        // Adds 9 pixels at each side and 1 above and below, just what subElementRect() takes off
        // again for the text.
        if (look_of(widget) == Look::Entry)
            return size + QSize(2 * (1 + ENTRY_PAD_X), 2);
        break;
    case CT_TabBarTab:
        // QTabBar has already added the tab spacing from pixelMetric() to this size; adding
        // padding here would count it twice.
        if (look_of(widget) == Look::Segments)
            return size;
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// Says where the content of a widget goes inside its frame, the counterpart of the sizes and frame
// widths given above.
QRect TandrelStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    switch (element) {
    case SE_LineEditContents:
        if (look_of(widget) == Look::Entry)
            return visualRect(option->direction, option->rect,
                              option->rect.adjusted(1 + ENTRY_PAD_X, 1, -1 - ENTRY_PAD_X, -1));
        break;
    case SE_ShapedFrameContents:
    case SE_FrameContents: {
        if (is_scroll_area(widget) || look_of(widget) == Look::SideList)
            return option->rect;
        if (look_of(widget) == Look::PostList)
            return option->rect.adjusted(POST_LIST_INSET, POST_LIST_INSET, -POST_LIST_INSET,
                                         -POST_LIST_INSET);
        if (in_combo_popup(widget) || look_of(widget) == Look::Card)
            return option->rect.adjusted(1, 1, -1, -1);
        break;
    }
    // Groove and fill both take the whole bar, since no room is kept for a label; the fill is then
    // narrowed while painting.
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
        return option->rect;
    case SE_ProgressBarLabel:
        return {};
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Tells Qt which part of the scroll bar lies under the mouse, from the same groove and handle that
// are used for painting.
QRect TandrelStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl sub, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QRect groove = scrollbar_groove(bar);
            const QRect handle = scrollbar_handle(bar);
            const bool horizontal = bar->orientation == Qt::Horizontal;
            switch (sub) {
            case SC_ScrollBarGroove:
                return groove;
            case SC_ScrollBarSlider:
                return handle;
            // QRect built from two points includes both, hence the 1 taken off here and added
            // below. With a groove from 2 to 201 and a handle from 77 to 126, this part covers 2
            // to 76 and the other 127 to 201. With the handle at the very start it is empty.
            case SC_ScrollBarSubPage:
                return horizontal
                           ? QRect(groove.topLeft(), QPoint(handle.left() - 1, groove.bottom()))
                           : QRect(groove.topLeft(), QPoint(groove.right(), handle.top() - 1));
            case SC_ScrollBarAddPage:
                return horizontal
                           ? QRect(QPoint(handle.right() + 1, groove.top()), groove.bottomRight())
                           : QRect(QPoint(groove.left(), handle.bottom() + 1),
                                   groove.bottomRight());
            // Empty rectangles mean that no click can land on an arrow button, and that the groove
            // has the full length to itself.
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
            case SC_ScrollBarFirst:
            case SC_ScrollBarLast:
                return {};
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

} // namespace ui

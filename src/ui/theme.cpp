#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace ui {
namespace {

QString hex(const QColor& c) {
    // Eight digits (#rrggbbaa) only where the colour is see-through; the sheet takes rgba().
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// A flat button rule: fill, hover fill, text colour, corner, optional border.
QString button_rule(const QString& selector, const QColor& fill, const QColor& hover,
                    const QColor& text, int corner,
                    const QString& border = QStringLiteral("none")) {
    const QString bg = fill.alpha() == 0 ? QStringLiteral("transparent") : hex(fill);
    return QStringLiteral("%1 { background: %2; color: %3; border: %4; border-radius: %5px; "
                          "padding: 0 6px; }\n"
                          "%1:hover { background: %6; }\n"
                          "%1:disabled { color: %7; }\n")
        .arg(selector, bg, hex(text), border)
        .arg(corner)
        .arg(hex(hover), hex(Theme::TEXT_TERTIARY));
}

// Fusion with the check boxes and radio buttons drawn in the theme's colours.
class TandrelStyle final : public QProxyStyle {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TandrelStyle)
public:
    TandrelStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    void draw_indicator(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const;
};

// Corner radius of a button, for its focus ring: the radius its look gives it in the sheet.
qreal button_corner(const QWidget* button) {
    const QString look = button->property("look").toString();
    if (look == QLatin1String("remove_time") || look.startsWith(QLatin1String("banner_")))
        return 6;
    return Theme::BTN_CORNER;
}

TandrelStyle::TandrelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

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
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void TandrelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
        draw_indicator(element, option, painter, widget);
        return;
    }
    if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton*>(widget)) {
        // Check boxes and radio buttons ring their indicator (above); other buttons their shape.
        if (!qobject_cast<const QCheckBox*>(widget) && !qobject_cast<const QRadioButton*>(widget) &&
            shows_focus_ring(widget))
            draw_focus_ring(painter, QRectF(widget->rect()), button_corner(widget));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TandrelStyle::draw_indicator(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    const bool on = option->state & State_On;
    const bool hover = option->state & State_MouseOver;
    const bool radio = element == PE_IndicatorRadioButton;
    // A widget may name its own hover colour (the connect dialog's list uses BG_HOVER).
    QColor hover_color = Theme::ACCENT_BLUE;
    if (widget && widget->property("hover_color").isValid())
        hover_color = widget->property("hover_color").value<QColor>();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 16-pixel box in the middle of the indicator's 20, the focus ring round its edge.
    const QRectF cell(option->rect);
    const QRectF box = QRectF(cell.center() - QPointF(8, 8), QSizeF(16, 16));
    if (radio) {
        if (on) {
            painter->setPen(QPen(Theme::ACCENT_BLUE, 5));
            painter->setBrush(Theme::BG_SURFACE);
            painter->drawEllipse(box.adjusted(2.5, 2.5, -2.5, -2.5));
        } else {
            painter->setPen(QPen(hover ? hover_color : Theme::BORDER_CONTROL, 2.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box.adjusted(1.25, 1.25, -1.25, -1.25));
        }
    } else {
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::ACCENT_BLUE);
            painter->drawRoundedRect(box, 4, 4);
            QPen mark(Theme::WHITE, 2);
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            painter->setPen(mark);
            const qreal x = box.left(), y = box.top(), s = box.width();
            const QPointF pts[3] = {{x + s * 0.25, y + s * 0.52},
                                    {x + s * 0.43, y + s * 0.70},
                                    {x + s * 0.76, y + s * 0.32}};
            painter->drawPolyline(pts, 3);
        } else {
            painter->setPen(QPen(Theme::BORDER_CONTROL, 2));
            painter->setBrush(hover ? hover_color : QColor(Qt::transparent));
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }
    if (widget && shows_focus_ring(widget)) {
        const QRectF ring = box.adjusted(-2, -2, 2, 2);
        const qreal radius = radio ? ring.width() / 2 : 6;
        painter->setPen(QPen(Theme::ACCENT_BLUE, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(ring.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter->restore();
}

} // namespace

void draw_focus_ring(QPainter* painter, const QRectF& outline, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Theme::ACCENT_BLUE, 1));
    painter->drawRoundedRect(outline.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter->setPen(QPen(Theme::BG_PRIMARY, 1));
    painter->drawRoundedRect(outline.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    painter->restore();
}

bool shows_focus_ring(const QWidget* widget) {
    if (!widget->hasFocus())
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget))
        return true;
    return widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QFont Theme::font(int pixel_size, bool bold) {
    QFont f(FONT_FAMILY);
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QFont Theme::FONT_MONO_SM() {
    QFont f(FONT_FAMILY_MONO);
    f.setPixelSize(11);
    f.setStyleHint(QFont::Monospace);
    return f;
}

ButtonVariant button_variant(const QString& name) {
    if (name == QLatin1String("primary"))
        return {name, Theme::BTN_PRIMARY_BG, Theme::BTN_PRIMARY_HOVER, Theme::WHITE,
                Theme::font(13, true)};
    if (name == QLatin1String("ghost"))
        return {name, QColor(Qt::transparent), Theme::BTN_GHOST_HOVER, Theme::TEXT_TERTIARY,
                Theme::FONT_CAPTION()};
    if (name == QLatin1String("success"))
        return {name, Theme::ACCENT_GREEN_DIM, Theme::SUCCESS_HOVER, Theme::WHITE,
                Theme::font(13, true)};
    return {QStringLiteral("secondary"), Theme::BTN_SECONDARY_BG, Theme::BTN_SECONDARY_HOVER,
            Theme::TEXT_PRIMARY, Theme::FONT_BODY()};
}

QString app_style_sheet() {
    using T = Theme;
    QString s;
    // Frames with a fill of their own.
    s += QStringLiteral("QFrame[look=\"card\"] { background: %1; border: %2px solid %3; "
                        "border-radius: %4px; }\n")
             .arg(hex(T::BG_SURFACE))
             .arg(T::CARD_BORDER_WIDTH)
             .arg(hex(T::BORDER_SUBTLE))
             .arg(T::CARD_CORNER);
    s += QStringLiteral("QFrame[look=\"sidebar\"], QWidget[look=\"page_list\"] { background: %1; "
                        "border: none; }\n")
             .arg(hex(T::SIDEBAR_BG));
    s += QStringLiteral("QFrame[look=\"rule\"] { background: %1; border: none; }\n")
             .arg(hex(T::BORDER_SUBTLE));
    s += QStringLiteral("QWidget[look=\"primary_bg\"] { background: %1; border: none; }\n")
             .arg(hex(T::BG_PRIMARY));
    s += QStringLiteral("QWidget[look=\"surface\"] { background: %1; border: none; }\n")
             .arg(hex(T::BG_SURFACE));
    s += QStringLiteral("QFrame[look=\"banner\"] { background: %1; border: none; }\n"
                        "QFrame[look=\"banner\"][forced=\"true\"] { background: %2; }\n")
             .arg(hex(T::ACCENT_BLUE), hex(T::ACCENT_RED));
    // badge_neutral: "Checking…" and "Locked", which say nothing about the token itself.
    s += QStringLiteral("QFrame[look=\"badge_ok\"] { background: %1; border-radius: 12px; }\n"
                        "QFrame[look=\"badge_expired\"] { background: %2; border-radius: 12px; }\n"
                        "QFrame[look=\"badge_neutral\"] { background: %3; border-radius: 12px; }\n")
             .arg(hex(T::BADGE_GREEN_BG), hex(T::BADGE_RED_BG), hex(T::BTN_SECONDARY_BG));
    // Post log window.
    s += QStringLiteral("QFrame[look=\"log_bar\"] { background: %1; border-radius: %2px; }\n"
                        "QFrame[look=\"log_header\"] { background: %1; border-radius: 8px; }\n")
             .arg(hex(T::BG_SURFACE))
             .arg(T::CARD_CORNER);

    // Tabs drawn as a segmented switch (the log window's two views).
    s +=
        QStringLiteral("QTabBar[look=\"segments\"]::tab { background: %1; color: %2; border: none; "
                       "padding: 6px 16px; margin: 0; }\n"
                       "QTabBar[look=\"segments\"]::tab:first { border-top-left-radius: %5px; "
                       "border-bottom-left-radius: %5px; }\n"
                       "QTabBar[look=\"segments\"]::tab:last { border-top-right-radius: %5px; "
                       "border-bottom-right-radius: %5px; }\n"
                       "QTabBar[look=\"segments\"]::tab:hover { background: %3; color: %6; }\n"
                       "QTabBar[look=\"segments\"]::tab:selected { background: %4; color: %7; }\n")
            .arg(hex(T::BTN_SECONDARY_BG), hex(T::TEXT_SECONDARY), hex(T::BTN_SECONDARY_HOVER),
                 hex(T::ACCENT_BLUE))
            .arg(T::BTN_CORNER)
            .arg(hex(T::TEXT_PRIMARY), hex(T::WHITE));
    // Lists of posts (batch confirmation, upcoming posts); their rows paint themselves.
    s += QStringLiteral("QListView[look=\"post_list\"] { background: %1; border: 1px solid %2; "
                        "border-radius: 8px; outline: none; padding: 4px; }\n")
             .arg(hex(T::BG_SURFACE), hex(T::BORDER_SUBTLE));
    // Entries; a focused one's border is its focus ring.
    s += QStringLiteral("QLineEdit[look=\"entry\"] { background: %1; border: 1px solid %2; "
                        "border-radius: %3px; color: %4; padding: 0 8px; "
                        "selection-background-color: %5; }\n"
                        "QLineEdit[look=\"entry\"]:focus { border-color: %5; }\n")
             .arg(hex(T::BG_INPUT), hex(T::BORDER_SUBTLE))
             .arg(T::INPUT_CORNER)
             .arg(hex(T::TEXT_PRIMARY), hex(T::ACCENT_BLUE));

    // Opened option-menu lists.
    s +=
        QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px "
                       "solid %3; outline: none; selection-background-color: %4; "
                       "selection-color: %2; }\n"
                       "QComboBox QAbstractItemView::item:hover { background: %4; }\n")
            .arg(hex(T::BG_SURFACE), hex(T::TEXT_PRIMARY), hex(T::BORDER_SUBTLE), hex(T::BG_HOVER));

    // Buttons made by _styled_button.
    for (const QString& v : {QStringLiteral("primary"), QStringLiteral("secondary"),
                             QStringLiteral("ghost"), QStringLiteral("success")}) {
        const ButtonVariant look = button_variant(v);
        s += button_rule(QStringLiteral("QPushButton[variant=\"%1\"]").arg(v), look.fill,
                         look.hover, look.text, T::BTN_CORNER);
    }
    s += QStringLiteral("QPushButton[variant=\"primary\"]:disabled, "
                        "QPushButton[variant=\"success\"]:disabled { background: %1; }\n")
             .arg(hex(T::BTN_SECONDARY_BG));

    // Buttons with a look of their own.
    s += button_rule(QStringLiteral("QPushButton[look=\"add_page\"]"), T::BTN_PRIMARY_BG,
                     T::BTN_PRIMARY_HOVER, T::WHITE, T::BTN_CORNER);
    s += button_rule(QStringLiteral("QPushButton[look=\"remove_page\"]"), QColor(Qt::transparent),
                     T::BTN_GHOST_HOVER, T::TEXT_TERTIARY, T::BTN_CORNER,
                     QStringLiteral("1px solid %1").arg(hex(T::BORDER_SUBTLE)));
    s += button_rule(QStringLiteral("QPushButton[look=\"reconnect\"]"), T::ACCENT_ORANGE,
                     T::RECONNECT_HOVER, T::WHITE, T::BTN_CORNER);
    s += button_rule(QStringLiteral("QPushButton[look=\"add_time\"]"), T::BTN_SECONDARY_BG,
                     T::BTN_SECONDARY_HOVER, T::TEXT_PRIMARY, T::BTN_CORNER);
    s += button_rule(QStringLiteral("QPushButton[look=\"remove_time\"]"), QColor(Qt::transparent),
                     T::ACCENT_RED, T::TEXT_TERTIARY, 6);
    // A Cancel button of a task: idle, or red while the task runs.
    s += button_rule(QStringLiteral("QPushButton[look=\"cancel\"]"), T::BTN_SECONDARY_BG,
                     T::ACCENT_RED_HOVER, T::TEXT_TERTIARY, T::BTN_CORNER);
    s +=
        QStringLiteral("QPushButton[look=\"cancel\"][running=\"true\"] { background: %1; "
                       "color: %2; }\n"
                       "QPushButton[look=\"cancel\"][running=\"true\"]:hover { background: %3; }\n")
            .arg(hex(T::ACCENT_RED), hex(T::WHITE), hex(T::ACCENT_RED_HOVER));
    // Update banner buttons: Download shows its text in the banner colour.
    s += QStringLiteral("QPushButton[look=\"banner_download\"] { background: %1; color: %2; "
                        "border: none; border-radius: 6px; }\n"
                        "QPushButton[look=\"banner_download\"]:hover { background: %3; }\n"
                        "QPushButton[look=\"banner_download\"][forced=\"true\"] { color: %4; }\n")
             .arg(hex(T::WHITE), hex(T::ACCENT_BLUE), hex(T::BANNER_BUTTON_HOVER),
                  hex(T::ACCENT_RED));
    s += QStringLiteral("QPushButton[look=\"banner_dismiss\"] { background: transparent; "
                        "color: %1; border: none; border-radius: 6px; }\n"
                        "QPushButton[look=\"banner_dismiss\"]:hover { background: %2; }\n")
             .arg(hex(T::BANNER_DISMISS_TEXT), hex(T::BANNER_DISMISS_HOVER));

    // Progress bars.
    s += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %2px; }\n"
                        "QProgressBar::chunk { background: %3; border-radius: %2px; }\n")
             .arg(hex(T::PROGRESS_BG))
             .arg(T::PROGRESS_CORNER)
             .arg(hex(T::PROGRESS_FILL));

    // Scroll areas: transparent frames; the right panel's scrollbar in the theme's colours.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }\n"
             "QScrollBar::handle:vertical { background: %1; border-radius: 4px; "
             "min-height: 30px; }\n"
             "QScrollBar::handle:vertical:hover { background: %2; }\n"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n"
             "QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }\n"
             "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; "
             "min-width: 30px; }\n"
             "QScrollBar::handle:horizontal:hover { background: %2; }\n"
             "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }\n"
             "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; "
             "}\n")
             .arg(hex(T::BORDER_SUBTLE), hex(T::BG_HOVER));
    return s;
}

void apply_dark_appearance(QApplication& app) {
    using T = Theme;
    app.setStyle(new TandrelStyle);
    QPalette p;
    p.setColor(QPalette::Window, T::BG_PRIMARY);
    p.setColor(QPalette::WindowText, T::TEXT_PRIMARY);
    p.setColor(QPalette::Base, T::BG_INPUT);
    p.setColor(QPalette::AlternateBase, T::BG_SURFACE_ALT);
    p.setColor(QPalette::Text, T::TEXT_PRIMARY);
    p.setColor(QPalette::PlaceholderText, T::TEXT_TERTIARY);
    p.setColor(QPalette::Button, T::BTN_SECONDARY_BG);
    p.setColor(QPalette::ButtonText, T::TEXT_PRIMARY);
    p.setColor(QPalette::BrightText, T::WHITE);
    p.setColor(QPalette::Highlight, T::ACCENT_BLUE);
    p.setColor(QPalette::HighlightedText, T::WHITE);
    p.setColor(QPalette::ToolTipBase, T::BG_SURFACE);
    p.setColor(QPalette::ToolTipText, T::TEXT_PRIMARY);
    p.setColor(QPalette::Link, T::ACCENT_BLUE);
    p.setColor(QPalette::Light, T::BG_HOVER);
    p.setColor(QPalette::Midlight, T::BG_HOVER);
    p.setColor(QPalette::Mid, T::BORDER_SUBTLE);
    p.setColor(QPalette::Dark, T::SIDEBAR_BG);
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, T::TEXT_TERTIARY);
    app.setPalette(p);
    app.setFont(T::FONT_BODY());
    app.setStyleSheet(app_style_sheet());
}

} // namespace ui

#include "theme.moc"

#pragma once

#include <QProxyStyle>

namespace ui {

// The look of every window, painted from Theme's tokens: Fusion underneath, with Tandrel's own
// fills, borders, corners and text colours on top. A widget picks its look with the dynamic
// property "look" (and "variant" for buttons made by _styled_button); the state properties
// "forced" (the update banner and its Download button) and "running" (a task's Cancel) refine
// it. Properties are read at paint time, so changing one needs only a repaint.
//
// Looks of frames (painted as the widget's background, so the widget needs
// Qt::WA_StyledBackground): "card", "sidebar", "page_list", "rule", "primary_bg", "surface",
// "banner", "badge_ok", "badge_expired", "badge_neutral", "log_bar", "log_header".
// Looks of buttons: the four variants, "add_page", "remove_page", "reconnect", "add_time",
// "remove_time", "cancel", "banner_download", "banner_dismiss". Others: "entry" (a QLineEdit),
// "post_list" (a QListView), "segments" (a QTabBar drawn as a segmented switch), "side_list"
// (the sidebar's list view, which paints its own rows). Every progress bar, scroll bar, scroll
// area and option menu's opened list has the theme's look without a property.
//
// Check boxes and radio buttons are drawn in the theme's colours: a BORDER_CONTROL ring, an
// ACCENT_BLUE fill when checked, a white check mark; a widget may name its own hover colour with
// the property "hover_color". Every button, check box and radio button draws the focus ring.
class TandrelStyle final : public QProxyStyle {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TandrelStyle)
public:
    TandrelStyle();

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
};

} // namespace ui

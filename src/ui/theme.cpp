/*
 * Turns the constants of Theme into fonts, button variants, the focus ring and the
 * application-wide style, palette and default font. apply_dark_appearance sets the defaults for
 * the whole process and needs a QApplication, while the other functions serve single controls. The
 * ring is split in two: shows_focus_ring decides from the widget's state, and draw_focus_ring
 * paints without checking it.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

#include "ui/style.h"

namespace ui {

void draw_focus_ring(QPainter* painter, const QRectF& outline, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Theme::ACCENT_BLUE, 1));
    // A 1 px pen is centred on its path, so an inset of 0.5 fills exactly the outermost pixel and
    // 1.5 the next one in. The radius shrinks by the same amount to keep the curves concentric: a
    // corner of 8 gives 7.5 and 6.5.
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
    // Qt keeps this attribute on the top-level window, not on the focused control.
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
    // Lets Qt fall back to another fixed-width font where the named family is not installed.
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
    // The result carries the name "secondary" rather than the one passed in, so callers should go
    // by the returned name.
    return {QStringLiteral("secondary"), Theme::BTN_SECONDARY_BG, Theme::BTN_SECONDARY_HOVER,
            Theme::TEXT_PRIMARY, Theme::FONT_BODY()};
}

void apply_dark_appearance(QApplication& app) {
    using T = Theme;
    // The application takes ownership of the style.
    app.setStyle(new TandrelStyle);
    QPalette p;
    p.setColor(QPalette::Window, T::BG_PRIMARY);
    p.setColor(QPalette::WindowText, T::TEXT_PRIMARY);
    p.setColor(QPalette::Base, T::BG_INPUT);
    p.setColor(QPalette::AlternateBase, T::BG_SURFACE_ALT);
    p.setColor(QPalette::Text, T::TEXT_PRIMARY);
    p.setColor(QPalette::PlaceholderText, T::TEXT_PLACEHOLDER);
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
    // The calls above name no colour group and so set all of them, Disabled included. This loop
    // must come after them, or they would overwrite its dimmer text.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, T::TEXT_TERTIARY);
    app.setPalette(p);
    app.setFont(T::FONT_BODY());
}

} // namespace ui

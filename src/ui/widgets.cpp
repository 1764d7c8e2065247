#include "ui/widgets.h"

#include <cmath>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QWheelEvent>

#include "ui/kit.h"
#include "ui/theme.h"

namespace ui {

// --- StringVar -------------------------------------------------------------------------------

StringVar::StringVar(const QString& value, QObject* parent) : QObject(parent), m_value(value) {}

void StringVar::set(const QString& value) {
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed(m_value);
}

void StringVar::bind_radio(QRadioButton* button, const QString& value) {
    button->setAutoExclusive(false); // the variable keeps the group exclusive
    button->setChecked(m_value == value);
    connect(button, &QRadioButton::clicked, this, [this, button, value] {
        button->setChecked(true); // a click on the checked button keeps it checked
        set(value);
    });
    connect(this, &StringVar::changed, button,
            [button, value](const QString& now) { button->setChecked(now == value); });
}

// --- ElidedLabel -----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_full_text(text) {
    setTextFormat(Qt::PlainText);
    setToolTip(tooltip_text(text));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up: a width rounded to the nearest pixel may be a fraction short, and cut the text.
    const QMargins m = contentsMargins();
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full_text)));
    return {text + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + m.left() + m.right() +
                2 * margin(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() {
    // Measured to the fraction of a pixel, as sizeHint() is: a text given its whole width shows
    // whole.
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = QFontMetricsF(font()).horizontalAdvance(m_full_text) <= room
                              ? m_full_text
                              : fontMetrics().elidedText(m_full_text, Qt::ElideRight, room);
    if (shown != text())
        setText(shown);
}

// --- OptionMenu ------------------------------------------------------------------------------

OptionMenu::OptionMenu(const QStringList& values, const MenuLook& look, QWidget* parent)
    : QComboBox(parent), m_look(look) {
    // The font first: set once the list holds items, it is handed down to every part of the
    // combo box's popup, which made this the costliest step of building a page panel.
    setFont(Theme::FONT_BODY());
    addItems(values);
    setFixedHeight(look.height);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus); // a combo box's default also takes focus from the wheel
    setMaxVisibleItems(12);
    setProperty("look", QStringLiteral("menu"));
    if (!values.isEmpty())
        m_value = values.first();
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_value = itemText(index);
        update();
        Q_EMIT value_changed(m_value);
    });
}

void OptionMenu::set_value(const QString& value) {
    m_value = value;
    const int index = findText(value);
    // An index of -1 leaves the opened list without a marked row for a value outside it.
    setCurrentIndex(index);
    update();
}

void OptionMenu::choose(const QString& value) {
    const int index = findText(value);
    if (index < 0)
        return;
    setCurrentIndex(index);
    Q_EMIT activated(index);
}

QRect OptionMenu::button_rect() const {
    const int w = std::min(28, width() / 3);
    return QRect(width() - w, 0, w, height());
}

void OptionMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = m_look.corner;

    QPainterPath body;
    body.addRoundedRect(all, r, r);
    p.fillPath(body, m_look.fill);

    // The drop-down button: the right end of the rounded body.
    const QRect br = button_rect();
    p.save();
    p.setClipRect(br);
    p.fillPath(body, m_button_hover ? m_look.button_hover : m_look.button);
    p.restore();

    // Chevron.
    QPen pen(m_look.text, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF c = QRectF(br).center();
    p.drawLine(QPointF(c.x() - 4, c.y() - 2), QPointF(c.x(), c.y() + 2));
    p.drawLine(QPointF(c.x(), c.y() + 2), QPointF(c.x() + 4, c.y() - 2));

    p.setPen(isEnabled() ? m_look.text : Theme::TEXT_TERTIARY);
    p.setFont(font());
    const QRect text_rect(10, 0, br.left() - 14, height());
    p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(m_value, Qt::ElideRight, text_rect.width()));

    if (shows_focus_ring(this))
        draw_focus_ring(&p, QRectF(rect()), r);
}

void OptionMenu::mouseMoveEvent(QMouseEvent* event) {
    const bool hover = button_rect().contains(event->position().toPoint());
    if (hover != m_button_hover) {
        m_button_hover = hover;
        update();
    }
    QComboBox::mouseMoveEvent(event);
}

void OptionMenu::leaveEvent(QEvent* event) {
    if (m_button_hover) {
        m_button_hover = false;
        update();
    }
    QComboBox::leaveEvent(event);
}

void OptionMenu::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore(); // on to the scroll area around the menu
        return;
    }
    QComboBox::wheelEvent(event);
}

void lay_out_now(QScrollArea* area) {
    if (QWidget* content = area->widget(); content && content->layout())
        content->layout()->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &request); // the area fits its content and scroll range
}

// --- SidebarItem -----------------------------------------------------------------------------

SidebarItem::SidebarItem(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAttribute(Qt::WA_Hover);
    // As wide as its place, whatever its text asks for: the text is cut to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    set_active(false);
}

void SidebarItem::set_active(bool active) {
    m_active = active;
    setProperty("active", active);
    setFont(active ? Theme::font(12, true) : Theme::FONT_BODY_SM());
    update();
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Read as a button reads its text: "&&" is one "&".
    paint_sidebar_item(&p, rect(), text(), font(),
                       {m_active, underMouse(), shows_focus_ring(this), Qt::TextShowMnemonic});
}

void paint_sidebar_item(QPainter* painter, const QRect& item, const QString& text,
                        const QFont& font, const SidebarItemState& state) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (state.active || state.hover) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(state.active ? Theme::SIDEBAR_ITEM_ACTIVE : Theme::SIDEBAR_ITEM_HOVER);
        painter->drawRoundedRect(QRectF(item), 6, 6);
    }
    painter->setFont(font);
    painter->setPen(state.active ? Theme::ACCENT_BLUE : Theme::TEXT_SECONDARY);
    const QRect text_rect = item.adjusted(10, 0, -10, 0);
    painter->drawText(
        text_rect, Qt::AlignLeft | Qt::AlignVCenter | state.text_flags,
        QFontMetrics(font).elidedText(text, Qt::ElideRight, text_rect.width(), state.text_flags));
    if (state.focus_ring)
        draw_focus_ring(painter, QRectF(item), 6);
    painter->restore();
}

// --- FocusGroup ------------------------------------------------------------------------------

FocusGroup::FocusGroup(QObject* parent) : QObject(parent) {}

void FocusGroup::set_buttons(const QList<QAbstractButton*>& buttons) {
    m_buttons.clear();
    for (QAbstractButton* button : buttons) {
        m_buttons.append(button);
        button->installEventFilter(this);
    }
    set_current(buttons.contains(m_current.data())
                    ? m_current.data()
                    : (buttons.isEmpty() ? nullptr : buttons.first()));
}

void FocusGroup::set_current(QAbstractButton* button) {
    m_current = button;
    // Tab stops only at the current button; a click still gives any of them focus.
    for (const QPointer<QAbstractButton>& b : std::as_const(m_buttons))
        if (b)
            b->setFocusPolicy(b == button ? Qt::StrongFocus : Qt::ClickFocus);
}

bool FocusGroup::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !m_buttons.contains(button))
        return false;
    if (event->type() == QEvent::FocusIn) {
        if (button != m_current)
            set_current(button);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        button->click();
        return true;
    }
    QList<QAbstractButton*> order;
    for (const QPointer<QAbstractButton>& b : std::as_const(m_buttons))
        if (b && b->isVisible() && b->isEnabled())
            order.append(b);
    const qsizetype at = order.indexOf(button);
    qsizetype to = at;
    switch (key->key()) {
    case Qt::Key_Up:
        to = at - 1;
        break;
    case Qt::Key_Down:
        to = at + 1;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = order.size() - 1;
        break;
    default:
        return false;
    }
    if (at >= 0 && to >= 0 && to < order.size() && to != at) {
        // Moving by the keyboard: the focus ring shows, as it does after Tab.
        order[to]->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        order[to]->setFocus(Qt::TabFocusReason);
        Q_EMIT moved(order[to]);
    }
    return true; // the ends of the list stop the arrows; the list does not scroll on them
}

} // namespace ui

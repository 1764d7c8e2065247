#include "ui/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QWheelEvent>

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
    setToolTip(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_full_text) + m.left() + m.right() + 2 * margin(),
            QLabel::sizeHint().height()};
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
    const QString shown = fontMetrics().elidedText(m_full_text, Qt::ElideRight,
                                                   contentsRect().width() - 2 * margin());
    if (shown != text())
        setText(shown);
}

// --- OptionMenu ------------------------------------------------------------------------------

OptionMenu::OptionMenu(const QStringList& values, const MenuLook& look, QWidget* parent)
    : QComboBox(parent), m_look(look) {
    addItems(values);
    setFixedHeight(look.height);
    setFont(Theme::FONT_BODY());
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

// --- SidebarItem -----------------------------------------------------------------------------

SidebarItem::SidebarItem(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAttribute(Qt::WA_Hover);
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
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_active       ? Theme::SIDEBAR_ITEM_ACTIVE
                        : underMouse() ? Theme::SIDEBAR_ITEM_HOVER
                                       : QColor(Qt::transparent);
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(font());
    p.setPen(m_active ? Theme::ACCENT_BLUE : Theme::TEXT_SECONDARY);
    const QRect text_rect = rect().adjusted(10, 0, -10, 0);
    // Read as a button reads its text: "&&" is one "&".
    p.drawText(
        text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
        fontMetrics().elidedText(text(), Qt::ElideRight, text_rect.width(), Qt::TextShowMnemonic));
}

} // namespace ui

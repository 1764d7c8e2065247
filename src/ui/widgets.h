#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

class QAbstractButton;
class QRadioButton;
class QPainter;

namespace ui {

// A text value shared by several widgets, like a group of radio buttons that each stand for one
// value. Setting it checks the matching button; checking a button sets it.
class StringVar final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StringVar)
public:
    explicit StringVar(const QString& value, QObject* parent = nullptr);

    QString get() const { return m_value; }
    void set(const QString& value);

    // Binds a radio button that stands for `value`: it is checked exactly while the variable
    // holds that value.
    void bind_radio(QRadioButton* button, const QString& value);

Q_SIGNALS:
    void changed(const QString& value);

private:
    QString m_value;
};

// A one-line label for a text that may not fit the room it gets (a Page's name in a header): it
// shows as much as fits and ends with "…" where it is cut, again at every resize, and carries the
// whole text in its tooltip. It asks for the whole text's width but takes any width, so a long
// text never makes its row wider than the window. Plain text.
class ElidedLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString full_text() const { return m_full_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full_text;
};

// Colours and sizes of an option menu.
struct MenuLook {
    QColor fill;
    QColor button;       // the drop-down button at the right end
    QColor button_hover; // its colour under the mouse
    QColor text;
    int corner = 8;
    int height = 36;
};

// An option menu: a closed menu shows its current value and a drop-down button; opening it lists
// the choices. Unlike a plain combo box it can show a value that is not among its choices (a
// stored minute of 7 shows "07") until the user picks another one. It takes the mouse wheel only
// while it has keyboard focus (given by a click or Tab, never by the wheel itself): a wheel
// turned over a menu the user is not working with scrolls the panel around it instead.
class OptionMenu final : public QComboBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionMenu)
public:
    OptionMenu(const QStringList& values, const MenuLook& look, QWidget* parent = nullptr);

    QString value() const { return m_value; }
    void set_value(const QString& value);

    // The choice that the user picks, as if picked from the opened list (tests).
    void choose(const QString& value);

Q_SIGNALS:
    void value_changed(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRect button_rect() const;

    MenuLook m_look;
    QString m_value;
    bool m_button_hover = false;
};

// Lays out the content of a scroll area at once, scroll range included, rather than at the next
// turn of the event loop: a widget just shown or added is then found where it will stand.
void lay_out_now(QScrollArea* area);

// A sidebar item (a tool button): full width, text at the left, rounded fill when
// active or under the mouse. Painted by itself, so its font and colours follow `active` at once,
// wherever it sits. It takes the width it is given and cuts its text to it with "…" (the whole
// text belongs in its tooltip).
class SidebarItem final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarItem)
public:
    explicit SidebarItem(const QString& text, QWidget* parent = nullptr);

    bool is_active() const { return m_active; }
    void set_active(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
};

// How a sidebar item is drawn: active (its panel is shown), under the mouse, ringed for the
// keyboard; `text_flags` adds Qt::TextShowMnemonic for a button's text.
struct SidebarItemState {
    bool active = false;
    bool hover = false;
    bool focus_ring = false;
    int text_flags = 0;
};
// Paints a sidebar item into `item`: a rounded fill when active or under the mouse, its text 10
// in from each side and cut to fit with "…", ACCENT_BLUE when active, else TEXT_SECONDARY.
void paint_sidebar_item(QPainter* painter, const QRect& item, const QString& text,
                        const QFont& font, const SidebarItemState& state);

// Makes a set of buttons one stop of the Tab key: Tab reaches only the current one (the one that
// had focus last, or the one named current), Up and Down (Home and End) move focus between them
// in their order, and Enter presses the focused one as Space does.
class FocusGroup final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusGroup)
public:
    explicit FocusGroup(QObject* parent = nullptr);

    void set_buttons(const QList<QAbstractButton*>& buttons);
    void set_current(QAbstractButton* button);
    QAbstractButton* current() const { return m_current; }

Q_SIGNALS:
    // Focus moved to `button` by an arrow key.
    void moved(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QAbstractButton>> m_buttons;
    QPointer<QAbstractButton> m_current;
};

} // namespace ui

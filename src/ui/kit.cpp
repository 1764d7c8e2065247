/*
 * Builds preconfigured widgets, message boxes and layouts, and changes their state later. Layout
 * rests on stack(), which wraps a child in a holder with its own margins and appends that holder
 * to the parent's vertical layout; rows and cards are made through it. Looks and states such as
 * "running" are stored as dynamic properties, while fonts, sizes and label colours are set
 * directly on the widget. Nothing is kept here between calls: label_color and fraction_of read
 * back what the widget itself holds.
 */
#include "ui/kit.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {
namespace {

template <typename Box> Box* borderless(Box* box) {
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

// Reusing the layout makes repeated stack() calls append in call order. The parent must have no
// layout or a QVBoxLayout, since Qt does not replace an existing layout of another kind.
QVBoxLayout* vbox_of(QWidget* parent) {
    if (auto* box = qobject_cast<QVBoxLayout*>(parent->layout()))
        return box;
    return borderless_vbox(parent);
}

// Labels, check boxes and radio buttons draw their text in the palette's WindowText, in every
// state: a disabled one keeps its colour.
void set_text_color(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    // Without a colour group, setColor writes the active, inactive and disabled groups alike,
    // which is what keeps the colour on a disabled widget.
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

} // namespace

QString button_text(const QString& outside) {
    QString text = outside;
    return text.replace(u'&', QStringLiteral("&&"));
}

QString window_title(const QString& outside) {
    QString text = outside;
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString tooltip_text(const QString& outside) {
    // The result is itself rich text with signs such as "<" escaped, so the tooltip parses it and
    // ends up showing the original characters.
    return Qt::convertFromPlainText(outside, Qt::WhiteSpaceNoWrap);
}

namespace {

QMessageBox::StandardButton plain_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton default_answer) {
    // The title is escaped here, so callers pass it raw; escaping it beforehand would double the
    // marks.
    QMessageBox box(icon, window_title(title), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_answer != QMessageBox::NoButton)
        box.setDefaultButton(default_answer);
    box.exec();
    // Escape or the close button also yields an answer: in a Yes/No box Qt takes No, the one
    // button with a rejecting role.
    return box.standardButton(box.clickedButton());
}

} // namespace

QMessageBox::StandardButton ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButton default_answer) {
    return plain_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                     default_answer);
}

void show_warning(QWidget* parent, const QString& title, const QString& text) {
    plain_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void set_label_color(QLabel* label, const QColor& color) {
    set_text_color(label, color);
}

QColor label_color(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    set_label_color(label, color);
    return label;
}

void set_status(QLabel* label, const QString& text, const QColor& color) {
    // Only null is caught, so a caller whose label may be deleted first needs a pointer that turns
    // null, such as QPointer.
    if (!label)
        return;
    label->setText(text);
    set_label_color(label, color);
}

void style_toggle(QAbstractButton* button) {
    button->setFont(Theme::FONT_BODY());
    set_text_color(button, Theme::TEXT_PRIMARY);
}

void set_style_property(QWidget* widget, const char* name, const QVariant& value) {
    widget->setProperty(name, value);
    // update() schedules a repaint but does not polish the widget again, so this suits properties
    // the style reads while painting.
    widget->update();
}

QVBoxLayout* borderless_vbox(QWidget* owner) {
    return borderless(new QVBoxLayout(owner));
}

QHBoxLayout* borderless_hbox(QWidget* owner) {
    return borderless(new QHBoxLayout(owner));
}

QWidget* stack(QWidget* parent, QWidget* child, const QMargins& margins, Qt::Alignment align) {
    // The holder carries the margins, so each child can have different ones although the parent's
    // layout has no spacing. It also becomes the child's owner: deleting the holder deletes the
    // child.
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(margins);
    box->setSpacing(0);
    child->setParent(holder);
    // Only horizontal flags count; a purely vertical one such as Qt::AlignTop ends in the last
    // branch, where the child stretches across.
    if (align & Qt::AlignHCenter) {
        box->addStretch();
        box->addWidget(child);
        box->addStretch();
    } else if (align & Qt::AlignRight) {
        box->addStretch();
        box->addWidget(child);
    } else if (align & Qt::AlignLeft) {
        box->addWidget(child);
        box->addStretch();
    } else {
        box->addWidget(child);
    }
    vbox_of(parent)->addWidget(holder);
    // The holder, not the child, is the item in the parent's layout, so a stretch factor must be
    // set on it, as LogWindow does for its pages.
    return holder;
}

QWidget* stack_row(QWidget* parent, const QMargins& margins) {
    auto* row = new QWidget;
    borderless_hbox(row);
    stack(parent, row, margins);
    // Returns the row for row_add to fill, not its holder; hiding the row alone leaves the
    // holder's margins taking up space.
    return row;
}

void row_add(QWidget* row, QWidget* widget, int left, int right) {
    // The row must have a QHBoxLayout, as one from stack_row does.
    auto* box = qobject_cast<QHBoxLayout*>(row->layout());
    // Gaps are separate fixed items and add up: a widget added with right 4, then one with left 8,
    // sit 12 apart.
    if (left > 0)
        box->addSpacing(left);
    box->addWidget(widget);
    if (right > 0)
        box->addSpacing(right);
}

void row_add_stretch(QWidget* row) {
    qobject_cast<QHBoxLayout*>(row->layout())->addStretch();
}

std::pair<QFrame*, QWidget*> _make_card(QWidget* parent, const QString& title) {
    auto* card = new QFrame;
    card->setProperty("look", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    stack(parent, card,
          QMargins(Theme::CARD_PAD_OUTER, 0, Theme::CARD_PAD_OUTER, Theme::SECTION_GAP));
    if (!title.isEmpty()) {
        auto* heading = make_label(nullptr, title, Theme::FONT_HEADING_MD(), Theme::TEXT_PRIMARY);
        heading->setObjectName(QStringLiteral("card_title"));
        stack(
            card, heading,
            QMargins(Theme::CARD_PAD_INNER_X, Theme::CARD_PAD_INNER_Y, Theme::CARD_PAD_INNER_X, 4));
    }
    auto* content = new QWidget;
    // With a title, the heading's holder already gives the upper padding, so the content starts at
    // 0; without one the content supplies it.
    stack(card, content,
          QMargins(Theme::CARD_PAD_INNER_X, title.isEmpty() ? Theme::CARD_PAD_INNER_Y : 0,
                   Theme::CARD_PAD_INNER_X, Theme::CARD_PAD_INNER_Y));
    vbox_of(content);
    return {card, content};
}

QLineEdit* _styled_entry(QWidget* parent, const QString& text, const QString& placeholder,
                         int width) {
    auto* entry = new QLineEdit(text, parent);
    entry->setPlaceholderText(placeholder);
    entry->setProperty("look", QStringLiteral("entry"));
    entry->setFont(Theme::FONT_BODY());
    entry->setFixedHeight(Theme::INPUT_HEIGHT);
    if (width > 0)
        entry->setFixedWidth(width);
    return entry;
}

// The text is used as given: text from outside has to go through button_text first, or its "&"
// marks a mnemonic.
QPushButton* _styled_button(QWidget* parent, const QString& text, const QString& variant, int width,
                            std::function<void()> command, const ButtonOptions& options) {
    const ButtonVariant look = button_variant(variant);
    auto* button = new QPushButton(text, parent);
    // Takes the name from the looked-up variant, not the caller's string, so the property and the
    // font come from the same entry.
    button->setProperty("variant", look.name);
    button->setCursor(Qt::PointingHandCursor);
    // Three layers, the later winning: base metrics, the variant, the caller's options.
    button->setFixedHeight(options.height.value_or(Theme::BTN_HEIGHT));
    button->setFont(options.font.value_or(look.font));
    if (width > 0)
        button->setFixedWidth(width);
    // An empty std::function would throw when called, so none is connected. The button keeps its
    // own copy of the command, and whatever that refers to must live as long as the button can be
    // clicked.
    if (command)
        QObject::connect(button, &QPushButton::clicked, button, [command] { command(); });
    return button;
}

MenuLook dropdown_style() {
    // Values are matched by position, so their order must follow MenuLook; two swapped colours
    // would still compile.
    return MenuLook{Theme::BG_INPUT,     Theme::BG_HOVER,     Theme::ACCENT_BLUE,
                    Theme::TEXT_PRIMARY, Theme::INPUT_CORNER, Theme::INPUT_HEIGHT};
}

OptionMenu* _styled_dropdown(QWidget* parent, const QStringList& values, int width) {
    auto* menu = new OptionMenu(values, dropdown_style(), parent);
    if (width > 0)
        menu->setFixedWidth(width);
    return menu;
}

std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                     const QString& current) {
    const QString start = current.trimmed().isEmpty() ? QDir::homePath() : current.trimmed();
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, start);
    if (chosen.isEmpty())
        return std::nullopt;
    // Qt returns forward slashes; on Windows they become backslashes, elsewhere the path is
    // unchanged.
    return QDir::toNativeSeparators(chosen);
}

void scroll_into_view(QScrollArea* area, QWidget* widget) {
    // ensureWidgetVisible works from current geometry, so a widget just added would otherwise be
    // sought at an outdated position.
    lay_out_now(area);
    area->ensureWidgetVisible(widget, 0, Theme::SECTION_GAP);
}

QProgressBar* make_progress_bar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(Theme::PROGRESS_HEIGHT);
    return bar;
}

void set_fraction(QProgressBar* bar, double fraction) {
    // Stored in thousandths, matching the range in make_progress_bar: 0.3337 becomes 334 and reads
    // back as 0.334, while 1.2 is clamped to 1000.
    bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
}

double fraction_of(const QProgressBar* bar) {
    return bar->value() / 1000.0;
}

void set_cancel_running(QPushButton* button, bool running) {
    // Set before "running", so the repaint requested by set_style_property shows both.
    if (button->property("look").toString() != QLatin1String("cancel"))
        button->setProperty("look", QStringLiteral("cancel"));
    set_style_property(button, "running", running);
}

void disable_in_place(QWidget* widget, QWidget* heir) {
    if (!widget)
        return;
    // Asks for the window's remembered focus widget, which is also known while the window is
    // inactive, when hasFocus() would be false.
    if (widget->window()->focusWidget() != widget) {
        widget->setEnabled(false);
        return;
    }
    // An heir that fails one of these tests could not take the focus now, so the scroll-restoring
    // path below is used instead.
    if (heir && heir->isEnabled() && heir->isVisible() && heir->focusPolicy() != Qt::NoFocus) {
        heir->setFocus(Qt::OtherFocusReason); // setFocus scrolls nothing
        widget->setEnabled(false);
        return;
    }
    // Scroll areas can be nested, so both bars of every one up the parent chain are recorded.
    QList<QPair<QScrollBar*, int>> kept;
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                kept.append({bar, bar->value()});
    // Qt moves the focus on inside this call, and any scrolling to the new focus widget happens
    // here too, so the values must be read before it and put back after.
    widget->setEnabled(false);
    for (const auto& [bar, value] : kept)
        bar->setValue(value);
}

} // namespace ui

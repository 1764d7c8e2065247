#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ui {

class OptionMenu;
struct MenuLook;

// The styled widgets and layout helpers every window is built from, in the look of theme.h. The
// kit's own widget classes (OptionMenu, StringVar, SidebarItem) are in widgets.h. Every function
// here runs on the GUI thread; widgets it makes and does not place belong to the caller.

// --- text ------------------------------------------------------------------------------------

// Text from outside (Page names, file names, error texts, titles, typed folders) shows exactly as
// it is: labels made here never read it as rich text ("<h1>" stays "<h1>"), and the functions
// below keep the other widgets from reading signs of their own in it.

// For a button or check box: "&" shows as itself instead of marking a keyboard mnemonic.
QString button_text(const QString& outside);
// For a window title: "[*]" shows as itself instead of marking unsaved changes.
QString window_title(const QString& outside);
// For a tooltip, which reads anything that looks like markup as rich text.
QString tooltip_text(const QString& outside);

// A question box with Yes and No (and the given default answer) and a warning box with OK, their
// texts shown as plain text. Modal; they return once answered.
QMessageBox::StandardButton ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButton default_answer);
void show_warning(QWidget* parent, const QString& title, const QString& text);

// Text colour of a label (its palette's WindowText).
void set_label_color(QLabel* label, const QColor& color);
QColor label_color(const QLabel* label);

// A label with text, font and colour; its text is plain text.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color);

// A status or progress line: text and colour in one step. A label that is gone is left alone.
void set_status(QLabel* label, const QString& text, const QColor& color);

// A check box or radio button with its text in FONT_BODY and TEXT_PRIMARY; the theme draws its
// indicator.
void style_toggle(QAbstractButton* button);

// Sets a dynamic property that the style reads (a look or a state such as "running") and repaints
// the widget.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);

// --- layout ----------------------------------------------------------------------------------

// A layout for `owner` with no margins and no spacing: its widgets sit edge to edge.
QVBoxLayout* borderless_vbox(QWidget* owner);
QHBoxLayout* borderless_hbox(QWidget* owner);

// Places `child` at the bottom of `parent`'s vertical stack (a borderless QVBoxLayout is created
// when the parent has none), inside a transparent holder with the given outer margins. `align`
// (e.g. Qt::AlignLeft, Qt::AlignHCenter) keeps the child at its own width; without it the child
// stretches across. Returns the holder.
QWidget* stack(QWidget* parent, QWidget* child, const QMargins& margins, Qt::Alignment align = {});

// A horizontal row (no margins, no spacing) stacked into `parent`; widgets go in with
// row_add(row, widget, left, right).
QWidget* stack_row(QWidget* parent, const QMargins& margins);
void row_add(QWidget* row, QWidget* widget, int left = 0, int right = 0);
void row_add_stretch(QWidget* row);

// --- cards, entries, buttons, menus ------------------------------------------------------------

// A card: a frame of BG_SURFACE with a rounded BORDER_SUBTLE border, stacked into `parent` at
// once (side margins CARD_PAD_OUTER, SECTION_GAP below), with an optional title. Returns the card
// and its content area, into which the caller stacks the card's rows.
std::pair<QFrame*, QWidget*> _make_card(QWidget* parent, const QString& title = {});

// A one-line entry in the input look, not yet placed. Width 0 keeps the toolkit's default width.
QLineEdit* _styled_entry(QWidget* parent, const QString& text, const QString& placeholder,
                         int width = 0);

// What a caller may give a styled button on top of its variant's look.
struct ButtonOptions {
    std::optional<int> height;
    std::optional<QFont> font;
};

// A button of variant "primary", "secondary", "ghost" or "success" (any other name looks like
// "secondary"), not yet placed. The command runs on a click.
QPushButton* _styled_button(QWidget* parent, const QString& text,
                            const QString& variant = QStringLiteral("secondary"), int width = 130,
                            std::function<void()> command = {}, const ButtonOptions& options = {});

// The common look of option menus, and the menu itself with its values and width.
MenuLook dropdown_style();
OptionMenu* _styled_dropdown(QWidget* parent, const QStringList& values, int width);

// The platform's folder chooser, opened at `current` (at the home folder while `current` is
// blank). The chosen folder with the platform's separators, or nothing when the user cancels.
std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& current);

// Scrolls `area` just enough to show `widget` (its top, when it is taller than the area), once
// the area is laid out with it.
void scroll_into_view(QScrollArea* area, QWidget* widget);

// --- progress ----------------------------------------------------------------------------------

// A progress bar in the one look every bar shares; value from 0 to 1 with set_fraction.
QProgressBar* make_progress_bar(QWidget* parent);
void set_fraction(QProgressBar* bar, double fraction);
double fraction_of(const QProgressBar* bar);

// The look of a Cancel button of a running task (red fill, white text) or an idle one.
void set_cancel_running(QPushButton* button, bool running);

// Disables `widget` in place. When it has focus, focus passes to `heir` if that can take it (a
// task's Cancel when its start button goes, enabled first for that reason), otherwise to the
// next widget in the Tab order; either way the scroll areas around stay where they are, where
// Qt would scroll to show the new focus and move the buttons from under the pointer.
void disable_in_place(QWidget* widget, QWidget* heir = nullptr);

} // namespace ui

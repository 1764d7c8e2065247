#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QString>
#include <QStringList>

class QApplication;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ui {

class OptionMenu;
struct MenuLook;

// The one place where the look of every window is defined. Colours are opaque RGB; widgets that
// have no fill of their own let their parent's background show through. Every style rule of the
// application (the palette and the style sheet made by apply_dark_appearance) is generated from
// these constants.
struct Theme {
    // --- colours ---
    static inline const QColor BG_PRIMARY{0x0f, 0x0f, 0x18};
    static inline const QColor BG_SURFACE{0x14, 0x14, 0x20};
    static inline const QColor BG_SURFACE_ALT{0x11, 0x11, 0x18};
    static inline const QColor BG_HOVER{0x1c, 0x1c, 0x30};
    static inline const QColor BG_INPUT{0x0d, 0x0d, 0x16};
    static inline const QColor BORDER_SUBTLE{0x1e, 0x1e, 0x30};
    static inline const QColor TEXT_PRIMARY{0xf0, 0xf0, 0xf5};
    static inline const QColor TEXT_SECONDARY{0x98, 0x98, 0xb0};
    static inline const QColor TEXT_TERTIARY{0x5e, 0x5e, 0x78};
    static inline const QColor ACCENT_BLUE{0x4f, 0x7d, 0xf9};
    static inline const QColor ACCENT_GREEN{0x34, 0xd3, 0x99};
    static inline const QColor ACCENT_GREEN_DIM{0x1a, 0x6b, 0x4a};
    static inline const QColor ACCENT_ORANGE{0xfb, 0x92, 0x3c};
    static inline const QColor ACCENT_RED{0xef, 0x44, 0x44};
    static inline const QColor ACCENT_RED_HOVER{0xdc, 0x26, 0x26};
    static inline const QColor BADGE_GREEN_BG{0x0d, 0x28, 0x18};
    static inline const QColor BADGE_RED_BG{0x2a, 0x0f, 0x0f};
    static inline const QColor SIDEBAR_BG{0x0a, 0x0a, 0x12};
    static inline const QColor SIDEBAR_ITEM_HOVER{0x1a, 0x1a, 0x2a};
    static inline const QColor SIDEBAR_ITEM_ACTIVE{0x1c, 0x1c, 0x30};
    static inline const QColor BTN_PRIMARY_BG{0x4f, 0x7d, 0xf9};
    static inline const QColor BTN_PRIMARY_HOVER{0x6b, 0x93, 0xff};
    static inline const QColor BTN_SECONDARY_BG{0x1c, 0x1c, 0x30};
    static inline const QColor BTN_SECONDARY_HOVER{0x25, 0x25, 0x40};
    // Ghost buttons have no fill of their own (BTN_GHOST_BG is "none").
    static inline const QColor BTN_GHOST_HOVER{0x1a, 0x1a, 0x2a};
    static inline const QColor PROGRESS_BG{0x14, 0x14, 0x20};
    static inline const QColor PROGRESS_FILL{0x4f, 0x7d, 0xf9};
    // The fixed colours outside the table.
    static inline const QColor WHITE{0xff, 0xff, 0xff};
    static inline const QColor SUCCESS_HOVER{0x14, 0x55, 0x3a};
    static inline const QColor RECONNECT_HOVER{0xe0, 0x7b, 0x1a};
    static inline const QColor BANNER_BUTTON_HOVER{0xe0, 0xe0, 0xe0};
    static inline const QColor BANNER_DISMISS_TEXT{0xff, 0xff, 0xff, 0xcc};
    static inline const QColor BANNER_DISMISS_HOVER{0xff, 0xff, 0xff, 0x20};

    // --- font families, fixed per platform ---
#if defined(Q_OS_MACOS)
    static inline const QString FONT_FAMILY = QStringLiteral("Helvetica Neue");
    static inline const QString FONT_FAMILY_MONO = QStringLiteral("SF Mono");
#else
    static inline const QString FONT_FAMILY = QStringLiteral("Segoe UI");
    static inline const QString FONT_FAMILY_MONO = QStringLiteral("Consolas");
#endif

    // --- fonts (sizes in pixels); functions because a QFont needs the application first ---
    static QFont font(int pixel_size, bool bold = false);
    static QFont FONT_HEADING_XL() {
        return font(24, true);
    }
    static QFont FONT_HEADING_LG() {
        return font(18, true);
    }
    static QFont FONT_HEADING_MD() {
        return font(14, true);
    }
    static QFont FONT_HEADING_SM() {
        return font(11, true);
    }
    static QFont FONT_BODY() {
        return font(13);
    }
    static QFont FONT_BODY_SM() {
        return font(12);
    }
    static QFont FONT_CAPTION() {
        return font(11);
    }
    static QFont FONT_MONO_SM();

    // --- metrics ---
    static constexpr int SIDEBAR_WIDTH = 220;
    static constexpr int SIDEBAR_PAD_X = 12;
    static constexpr int CARD_PAD_OUTER = 16;
    static constexpr int CARD_PAD_INNER_X = 20;
    static constexpr int CARD_PAD_INNER_Y = 16;
    static constexpr int CARD_CORNER = 12;
    static constexpr int CARD_BORDER_WIDTH = 1;
    static constexpr int SECTION_GAP = 12;
    static constexpr int ELEMENT_GAP = 8;
    static constexpr int INPUT_HEIGHT = 36;
    static constexpr int INPUT_CORNER = 8;
    static constexpr int BTN_HEIGHT = 36;
    static constexpr int BTN_CORNER = 8;
    static constexpr int PROGRESS_HEIGHT = 10;
    static constexpr int PROGRESS_CORNER = 5;
};

// Fusion, one dark palette and one style sheet generated from Theme, for the whole process.
// Widgets choose a rule of the sheet with the dynamic property "look" (and "variant" for buttons).
void apply_dark_appearance(QApplication& app);
QString app_style_sheet();

// Text colour of a label (its palette's WindowText; the style sheet never sets label colours).
void set_label_color(QLabel* label, const QColor& color);
QColor label_color(const QLabel* label);

// A label with text, font and colour.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color);

// Sets a dynamic style property and re-applies the style sheet to the widget.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);

// Places `child` at the bottom of `parent`'s vertical stack (a QVBoxLayout is created when the
// parent has none), inside a transparent holder with the given outer margins. `align` (e.g.
// Qt::AlignLeft, Qt::AlignHCenter) keeps the child at its own width; without it the child
// stretches across. Returns the holder.
QWidget* stack(QWidget* parent, QWidget* child, const QMargins& margins, Qt::Alignment align = {});

// A horizontal row (no margins, no spacing) stacked into `parent`; widgets go in with
// row_add(row, widget, left, right).
QWidget* stack_row(QWidget* parent, const QMargins& margins);
void row_add(QWidget* row, QWidget* widget, int left = 0, int right = 0);
void row_add_stretch(QWidget* row);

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

// A progress bar in the one look every bar shares; value from 0 to 1 with set_fraction.
QProgressBar* make_progress_bar(QWidget* parent);
void set_fraction(QProgressBar* bar, double fraction);
double fraction_of(const QProgressBar* bar);

// The look of a Cancel button of a running task (red fill, white text) or an idle one.
void set_cancel_running(QPushButton* button, bool running);

// --- logo and icon -------------------------------------------------------------------------

// assets/logo.jpg beside the program.
QString logo_path();

// The logo with its near-white background made transparent (a pixel whose red, green and blue
// are all above 220), shrunk with a Lanczos-3 filter to fit inside the box, never enlarged.
// Nothing when the asset is missing (silently) or cannot be read ("[warn] Icon load failed: {e}"
// on standard output).
std::optional<QImage> _load_logo(int box_width, int box_height);

// Gives `window` (that window only) the logo as its title-bar icon, resized to exactly 64 x 64,
// and returns the image the window keeps; a null image when the asset is missing (silently) or
// cannot be used ("[warn] Window icon failed: {e}").
QImage _set_window_icon(QWidget* window);

// Lanczos-3 resampling to exactly width x height (premultiplied alpha while filtering, so
// transparent pixels lend no colour to their neighbours). Returns Format_RGBA8888.
QImage lanczos_resize(const QImage& source, int width, int height);

// The size of `size` shrunk to fit inside the box with its aspect kept, each side at least 1;
// a size that fits is returned unchanged.
QSize fit_inside(QSize size, QSize box);

// One console line on standard output, flushed at once.
void console_line(const QString& text);

} // namespace ui

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace ui {

// The one place where the look of every window is defined. Colours are opaque RGB; widgets that
// have no fill of their own let their parent's background show through. Every style rule of the
// application (the palette and the style that apply_dark_appearance installs) comes from these
// constants.
struct Theme {
    // --- colours ---
    static inline const QColor BG_PRIMARY{0x0f, 0x0f, 0x18};
    static inline const QColor BG_SURFACE{0x14, 0x14, 0x20};
    // Odd rows of the post log: told apart from BG_PRIMARY at a glance (1.11:1), calm enough for
    // the text on them.
    static inline const QColor BG_SURFACE_ALT{0x1a, 0x1a, 0x2a};
    static inline const QColor BG_HOVER{0x1c, 0x1c, 0x30};
    static inline const QColor BG_INPUT{0x0d, 0x0d, 0x16};
    static inline const QColor BORDER_SUBTLE{0x1e, 0x1e, 0x30};
    // Rings of unticked check boxes and radio buttons: BORDER_SUBTLE's hue, light enough to stand
    // 3:1 against the cards they sit on, as a control's outline must.
    static inline const QColor BORDER_CONTROL{0x62, 0x62, 0x9c};
    static inline const QColor TEXT_PRIMARY{0xf0, 0xf0, 0xf5};
    static inline const QColor TEXT_SECONDARY{0x98, 0x98, 0xb0};
    static inline const QColor TEXT_TERTIARY{0x5e, 0x5e, 0x78};
    // Entry placeholders: TEXT_PRIMARY at half strength, 4.8:1 on an entry's fill, where
    // TEXT_TERTIARY would read at 3.1:1.
    static inline const QColor TEXT_PLACEHOLDER{0xf0, 0xf0, 0xf5, 0x80};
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
    // An empty bar's track stands 3:1 against the card, in the card's hue.
    static inline const QColor PROGRESS_BG{0x62, 0x62, 0x9c};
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

// What makes a styled button's variant: its name ("primary", "secondary", "ghost" or "success";
// any other name gives "secondary"), its colours and its font.
struct ButtonVariant {
    QString name;
    QColor fill;
    QColor hover;
    QColor text;
    QFont font;
};
ButtonVariant button_variant(const QString& name);

// The focus ring every focusable control shows: 1 px of ACCENT_BLUE on the control's outline
// (`outline`, rounded with the control's own corner radius) and a 1 px gap of BG_PRIMARY inside
// it, so that it shows on a blue fill too. Buttons, check boxes, radio buttons and sidebar items
// show it once the window is worked with the keyboard (Tab or the arrows), as Qt's own focus
// frames do; entries and option menus whenever they have focus, since that is where typing and
// the wheel go.
void draw_focus_ring(QPainter* painter, const QRectF& outline, qreal radius);
bool shows_focus_ring(const QWidget* widget);

// The look of the whole process: TandrelStyle (style.h), one dark palette and FONT_BODY as the
// default font. No style sheet: widgets choose their look with the dynamic property "look" (and
// "variant" for buttons), which the style reads as it paints.
void apply_dark_appearance(QApplication& app);

} // namespace ui

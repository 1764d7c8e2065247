/*
 * Checks the theme's colours by calculation and its fonts by their requested properties, without
 * opening a window. Each row of the contrast table names two colours and the least ratio they may
 * have; the ratio comes from the luminance of both. Luminance ignores alpha, so a see-through
 * colour must go through over() first.
 */
#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFont>
#include <QTest>

#include "ui/theme.h"

using namespace ui;

namespace {

// Contrast of two opaque colours as WCAG 2 defines it, from their relative luminance.
double luminance(const QColor& c) {
    // Undoes the sRGB curve, since the weights below apply to linear light: near-black values are
    // divided, the rest follow a power curve.
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// A see-through colour as it shows on an opaque one.
QColor over(const QColor& front, const QColor& back) {
    const double a = front.alphaF();
    // fromRgbF leaves alpha at 1, so the result is opaque. With an alpha of 0.5 each channel lands
    // halfway between front and back.
    return QColor::fromRgbF(float(front.redF() * a + back.redF() * (1 - a)),
                            float(front.greenF() * a + back.greenF() * (1 - a)),
                            float(front.blueF() * a + back.blueF() * (1 - a)));
}
// The lighter colour goes on top, so the order of arguments does not matter and the result is
// never below 1. White on black gives 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What must stay visible whatever the palette becomes: a control's outline and a state shown
    // by colour alone stand 3:1 against what is around them (WCAG's figure for graphical
    // objects); the post log's stripes are told apart without drowning the text on them.
    void contrast_holds_data() {
        QTest::addColumn<QColor>("front");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<double>("least");
        QTest::newRow("unticked ring on a card")
            << Theme::BORDER_CONTROL << Theme::BG_SURFACE << 3.0;
        QTest::newRow("unticked ring on the window")
            << Theme::BORDER_CONTROL << Theme::BG_PRIMARY << 3.0;
        QTest::newRow("ticked box on a card") << Theme::ACCENT_BLUE << Theme::BG_SURFACE << 3.0;
        QTest::newRow("empty progress track on a card")
            << Theme::PROGRESS_BG << Theme::BG_SURFACE << 3.0;
        QTest::newRow("progress fill on a card")
            << Theme::PROGRESS_FILL << Theme::BG_SURFACE << 3.0;
        // A lower bar than 3:1 is enough here, as track and fill are each held to 3:1 against the
        // card.
        QTest::newRow("progress fill on its track")
            << Theme::PROGRESS_FILL << Theme::PROGRESS_BG << 1.4;
        QTest::newRow("focus ring on a card") << Theme::ACCENT_BLUE << Theme::BG_SURFACE << 3.0;
        QTest::newRow("focus ring on the sidebar")
            << Theme::ACCENT_BLUE << Theme::SIDEBAR_BG << 3.0;
        QTest::newRow("focus ring on an active sidebar item")
            << Theme::ACCENT_BLUE << Theme::SIDEBAR_ITEM_ACTIVE << 3.0;
        QTest::newRow("post log stripes") << Theme::BG_SURFACE_ALT << Theme::BG_PRIMARY << 1.1;
        // Text needs more than shapes do: 4.5:1 is WCAG's AA figure for normal text.
        QTest::newRow("failed status on a stripe")
            << Theme::ACCENT_RED << Theme::BG_SURFACE_ALT << 4.5;
        QTest::newRow("caption text on a stripe")
            << Theme::TEXT_SECONDARY << Theme::BG_SURFACE_ALT << 4.5;
        QTest::newRow("placeholder in an entry")
            << over(Theme::TEXT_PLACEHOLDER, Theme::BG_INPUT) << Theme::BG_INPUT << 4.5;
    }
    void contrast_holds() {
        QFETCH(QColor, front);
        QFETCH(QColor, back);
        QFETCH(double, least);
        const double ratio = contrast(front, back);
        // The unrounded ratio is compared, but the message shows two decimals, so 2.996 fails
        // while reading "3.00:1".
        QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                .arg(front.name(), back.name())
                                                .arg(ratio, 0, 'f', 2)));
    }

    // family() returns the name asked for, not the font the system found, so this passes where the
    // font is not installed.
    void fonts_follow_the_platform() {
#if defined(Q_OS_MACOS)
        QCOMPARE(Theme::FONT_BODY().family(), QStringLiteral("Helvetica Neue"));
        QCOMPARE(Theme::FONT_MONO_SM().family(), QStringLiteral("SF Mono"));
#else
        QCOMPARE(Theme::FONT_BODY().family(), QStringLiteral("Segoe UI"));
        QCOMPARE(Theme::FONT_MONO_SM().family(), QStringLiteral("Consolas"));
#endif
        // pixelSize() is -1 for a font sized in points, so this also holds the theme to pixel
        // sizes.
        QCOMPARE(Theme::FONT_HEADING_XL().pixelSize(), 24);
        QVERIFY(Theme::FONT_HEADING_XL().bold());
        QVERIFY(!Theme::FONT_CAPTION().bold());
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"

#include <QFont>
#include <QTest>

#include "ui/theme.h"

using namespace ui;

class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fonts_follow_the_platform() {
#if defined(Q_OS_MACOS)
        QCOMPARE(Theme::FONT_BODY().family(), QStringLiteral("Helvetica Neue"));
        QCOMPARE(Theme::FONT_MONO_SM().family(), QStringLiteral("SF Mono"));
#else
        QCOMPARE(Theme::FONT_BODY().family(), QStringLiteral("Segoe UI"));
        QCOMPARE(Theme::FONT_MONO_SM().family(), QStringLiteral("Consolas"));
#endif
        QCOMPARE(Theme::FONT_HEADING_XL().pixelSize(), 24);
        QVERIFY(Theme::FONT_HEADING_XL().bold());
        QVERIFY(!Theme::FONT_CAPTION().bold());
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"

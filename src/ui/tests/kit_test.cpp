#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/widgets.h"

using namespace ui;

class KitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { apply_dark_appearance(*qApp); }

    void focus_ring_shows_in_accent_blue_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"primary button", "secondary button", "entry", "option menu",
                                 "sidebar item", "check box", "radio button"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void focus_ring_shows_in_accent_blue() {
        QFETCH(QString, kind);
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        QWidget* control = nullptr;
        if (kind == QLatin1String("primary button"))
            control = _styled_button(nullptr, QStringLiteral("Go"), QStringLiteral("primary"));
        else if (kind == QLatin1String("secondary button"))
            control = _styled_button(nullptr, QStringLiteral("Go"));
        else if (kind == QLatin1String("entry"))
            control = _styled_entry(nullptr, QStringLiteral("text"), QString(), 200);
        else if (kind == QLatin1String("option menu"))
            control = _styled_dropdown(nullptr, {"AM", "PM"}, 65);
        else if (kind == QLatin1String("sidebar item"))
            control = new SidebarItem(QStringLiteral("Cats"));
        else if (kind == QLatin1String("check box"))
            control = new QCheckBox(QStringLiteral("Save titles"));
        else
            control = new QRadioButton(QStringLiteral("Photos"));
        auto* other = new QPushButton(QStringLiteral("Elsewhere"));
        box->addWidget(control);
        box->addWidget(other);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Worked with the keyboard, as after a Tab.
        window.setAttribute(Qt::WA_KeyboardFocusChange);

        other->setFocus();
        const QImage without = control->grab().toImage();
        control->setFocus();
        QVERIFY(control->hasFocus());
        const QImage with = control->grab().toImage();
        QVERIFY(with != without);
        // The left edge of the outline (check boxes and radio buttons: of their indicator's).
        const QColor edge = with.pixelColor(0, with.height() / 2);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
        QVERIFY2(near(edge.red(), Theme::ACCENT_BLUE.red()) &&
                     near(edge.green(), Theme::ACCENT_BLUE.green()) &&
                     near(edge.blue(), Theme::ACCENT_BLUE.blue()),
                 qPrintable(edge.name()));
    }

    void each_button_variant_has_its_look_height_and_font_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("pixel_size");
        QTest::newRow("unknown variant is secondary") << "fancy" << 0 << "secondary" << false << 13;
        QTest::newRow("primary with height 40") << "primary" << 40 << "primary" << true << 13;
        QTest::newRow("ghost") << "ghost" << 0 << "ghost" << false << 11;
        QTest::newRow("success") << "success" << 0 << "success" << true << 13;
    }
    void each_button_variant_has_its_look_height_and_font() {
        QFETCH(QString, variant);
        QFETCH(int, height);
        QFETCH(QString, look);
        QFETCH(bool, bold);
        QFETCH(int, pixel_size);
        ButtonOptions options;
        if (height)
            options.height = height;
        QPushButton* b = _styled_button(nullptr, QStringLiteral("Go"), variant, 130, {}, options);
        QCOMPARE(b->property("variant").toString(), look);
        QCOMPARE(b->height(), height ? height : Theme::BTN_HEIGHT);
        QCOMPARE(b->font().bold(), bold);
        QCOMPARE(b->font().pixelSize(), pixel_size);
        delete b;
    }

    void a_plain_button_is_secondary_and_runs_its_command() {
        int clicks = 0;
        QPushButton* b = _styled_button(nullptr, QStringLiteral("Go"));
        QCOMPARE(b->property("variant").toString(), QStringLiteral("secondary"));
        QCOMPARE(b->width(), 130);
        delete b;
        b = _styled_button(nullptr, QStringLiteral("Go"), QStringLiteral("primary"), 80,
                           [&clicks] { ++clicks; });
        b->click();
        QCOMPARE(clicks, 1);
        delete b;
    }

    void option_menu_shows_a_value_outside_its_choices() {
        OptionMenu* m = _styled_dropdown(nullptr, {"00", "05", "10"}, 65);
        m->set_value(QStringLiteral("07"));
        QCOMPARE(m->value(), QStringLiteral("07"));
        QCOMPARE(m->count(), 3); // the choices are unchanged
        m->choose(QStringLiteral("10"));
        QCOMPARE(m->value(), QStringLiteral("10"));
        QCOMPARE(m->height(), Theme::INPUT_HEIGHT);
        delete m;
    }
};

QTEST_MAIN(KitTest)
#include "kit_test.moc"

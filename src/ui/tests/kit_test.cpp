/*
 * Builds real controls with the kit's factory functions, shows them in a window and checks either
 * their properties (variant, size, font, value) or single pixels of a grabbed picture. The tests
 * with a matching _data function run once per row of that table, while looks_paint_their_tokens
 * loops over its own table of closures. The dark appearance is applied once before any test, and
 * the colour checks depend on it. The pixel tests need an active window before they set focus,
 * then grab. Controls made without a parent are either handed to a layout or deleted by the test
 * itself.
 */
#include <functional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/widgets.h"

using namespace ui;

class KitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, when the macro at the end has already created
    // the application, so qApp is valid here.
    void initTestCase() { apply_dark_appearance(*qApp); }

    void focus_ring_shows_in_accent_blue_data() {
        QTest::addColumn<QString>("kind");
        // "radio button" has no comparison of its own in the test: it is what the final else
        // builds. A kind added here without its own branch would be tested as a radio button.
        for (const char* kind : {"primary button", "secondary button", "entry", "option menu",
                                 "sidebar item", "check box", "radio button"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    // Takes one picture of the control without focus and one with it. The two must differ, and the
    // focused one must have the accent colour at its left edge.
    void focus_ring_shows_in_accent_blue() {
        QFETCH(QString, kind);
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        // The factories get a null parent here; adding the control to the layout makes it a child
        // of the window, which destroys it at the end of the test.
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
        // A second control that can hold the focus, so that the first picture shows the tested
        // control without it.
        auto* other = new QPushButton(QStringLiteral("Elsewhere"));
        box->addWidget(control);
        box->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus reaches a control only in an active window, so without this wait hasFocus() below
        // could be false.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Worked with the keyboard, as after a Tab.
        window.setAttribute(Qt::WA_KeyboardFocusChange);

        other->setFocus();
        const QImage without = control->grab().toImage();
        control->setFocus();
        QVERIFY(control->hasFocus());
        const QImage with = control->grab().toImage();
        // Rules out a control that has a blue edge all the time: the focus itself must change the
        // picture.
        QVERIFY(with != without);
        // The left edge of the outline (check boxes and radio buttons: of their indicator's).
        const QColor edge = with.pixelColor(0, with.height() / 2);
        // Allows each channel to be up to 24 away, so an expected 100 accepts 76 to 124; a blended
        // outline pixel still counts.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
        QVERIFY2(near(edge.red(), Theme::ACCENT_BLUE.red()) &&
                     near(edge.green(), Theme::ACCENT_BLUE.green()) &&
                     near(edge.blue(), Theme::ACCENT_BLUE.blue()),
                 qPrintable(edge.name()));
    }

    void each_button_variant_has_its_look_height_and_font_data() {
        // A height of 0 in a row means that no height is requested, in which case the test expects
        // Theme::BTN_HEIGHT.
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("pixel_size");
        // "fancy" is no known variant, and the button's own property must then read "secondary",
        // not the text that was passed in.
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
        // Stays as constructed when the row gives no height, so the default path is tested and not
        // an explicit 0.
        ButtonOptions options;
        if (height)
            options.height = height;
        QPushButton* b = _styled_button(nullptr, QStringLiteral("Go"), variant, 130, {}, options);
        QCOMPARE(b->property("variant").toString(), look);
        QCOMPARE(b->height(), height ? height : Theme::BTN_HEIGHT);
        QCOMPARE(b->font().bold(), bold);
        QCOMPARE(b->font().pixelSize(), pixel_size);
        // The button was made without a parent, so nothing else would delete it.
        delete b;
    }

    void a_plain_button_is_secondary_and_runs_its_command() {
        int clicks = 0;
        QPushButton* b = _styled_button(nullptr, QStringLiteral("Go"));
        QCOMPARE(b->property("variant").toString(), QStringLiteral("secondary"));
        // No width was passed in, so 130 is the factory's default.
        QCOMPARE(b->width(), 130);
        delete b;
        b = _styled_button(nullptr, QStringLiteral("Go"), QStringLiteral("primary"), 80,
                           [&clicks] { ++clicks; });
        // click() runs the connected command before it returns, so the counter can be read on the
        // next line without an event loop.
        b->click();
        QCOMPARE(clicks, 1);
        delete b;
    }

    // The style paints each look from the theme's tokens: fills, borders and the colours that
    // carry a state (a running Cancel, a forced banner, a disabled primary button, a focused
    // entry). Sampled away from any text.
    void looks_paint_their_tokens() {
        // One row of the table: how to build the widget, which point of it to sample and the
        // colour expected there. The builder and the sampler are closures because the widget
        // exists, and has its final size, only once the loop has shown it.
        struct Case {
            const char* name;
            std::function<QWidget*(QWidget* holder)> make;
            std::function<QPoint(QWidget*)> at;
            QColor expected;
            // Defaults to false, so rows may leave it out; the one row that sets it compares a
            // focused entry with the same entry at rest.
            bool focused = false;
        };
        const auto centre = [](QWidget* w) { return w->rect().center(); };
        const auto left_edge = [](QWidget* w) { return QPoint(0, w->height() / 2); };
        const auto top_edge = [](QWidget* w) { return QPoint(w->width() / 2, 0); };
        // Returns a builder for the given variant. It keeps just the pointer, which is fine for
        // string literals as they live as long as the program. The empty label leaves the centre
        // free of letters.
        const auto button = [](const char* variant) {
            return [variant](QWidget* holder) -> QWidget* {
                return _styled_button(holder, QString(), QString::fromLatin1(variant));
            };
        };
        // Builds a bare frame whose "look" property selects its painting; the optional flag names
        // a second property that is set to true, such as "forced" on a banner.
        const auto looked = [](const char* look, const char* flag = nullptr) {
            return [look, flag](QWidget* holder) -> QWidget* {
                auto* frame = new QFrame(holder);
                frame->setProperty("look", QString::fromLatin1(look));
                if (flag)
                    frame->setProperty(flag, true);
                frame->setAttribute(Qt::WA_StyledBackground);
                frame->setFixedSize(120, 40);
                return frame;
            };
        };
        // At 0.5 a bar 200 wide is filled up to about x = 100. The table samples it at a quarter
        // (50, in the fill) and at three quarters (150, in the track).
        const auto bar = [](double fraction) {
            return [fraction](QWidget* holder) -> QWidget* {
                QProgressBar* b = make_progress_bar(holder);
                b->setFixedWidth(200);
                set_fraction(b, fraction);
                return b;
            };
        };
        const std::vector<Case> cases = {
            {"card fill", looked("card"), centre, Theme::BG_SURFACE},
            {"card border", looked("card"), top_edge, Theme::BORDER_SUBTLE},
            {"sidebar", looked("sidebar"), centre, Theme::SIDEBAR_BG},
            {"banner", looked("banner"), centre, Theme::ACCENT_BLUE},
            {"forced banner", looked("banner", "forced"), centre, Theme::ACCENT_RED},
            {"expired badge", looked("badge_expired"), centre, Theme::BADGE_RED_BG},
            {"primary button", button("primary"), centre, Theme::BTN_PRIMARY_BG},
            {"secondary button", button("secondary"), centre, Theme::BTN_SECONDARY_BG},
            {"success button", button("success"), centre, Theme::ACCENT_GREEN_DIM},
            {"ghost button shows what is behind", button("ghost"), centre, Theme::BG_PRIMARY},
            {"disabled primary button",
             [](QWidget* holder) -> QWidget* {
                 // A disabled primary button must fall back to the secondary fill, so the expected
                 // colour differs from that of the enabled one above.
                 QPushButton* b = _styled_button(holder, QString(), QStringLiteral("primary"));
                 b->setEnabled(false);
                 return b;
             },
             centre, Theme::BTN_SECONDARY_BG},
            {"idle cancel",
             [](QWidget* holder) -> QWidget* {
                 QPushButton* b = _styled_button(holder, QString());
                 set_cancel_running(b, false);
                 return b;
             },
             centre, Theme::BTN_SECONDARY_BG},
            {"running cancel",
             [](QWidget* holder) -> QWidget* {
                 QPushButton* b = _styled_button(holder, QString());
                 set_cancel_running(b, true);
                 return b;
             },
             centre, Theme::ACCENT_RED},
            {"entry fill",
             [](QWidget* holder) -> QWidget* {
                 return _styled_entry(holder, QString(), QString(), 200);
             },
             [](QWidget*) { return QPoint(100, 4); }, Theme::BG_INPUT},
            {"entry border",
             [](QWidget* holder) -> QWidget* {
                 return _styled_entry(holder, QString(), QString(), 200);
             },
             left_edge, Theme::BORDER_SUBTLE},
            {"focused entry border",
             [](QWidget* holder) -> QWidget* {
                 return _styled_entry(holder, QString(), QString(), 200);
             },
             left_edge, Theme::ACCENT_BLUE, true},
            {"progress fill", bar(0.5), [](QWidget* w) { return QPoint(w->width() / 4, 5); },
             Theme::PROGRESS_FILL},
            {"progress track", bar(0.5), [](QWidget* w) { return QPoint(w->width() * 3 / 4, 5); },
             Theme::PROGRESS_BG},
            {"segmented tabs: the current one",
             [](QWidget* holder) -> QWidget* {
                 // The first tab added to an empty bar becomes the current one, so a point 3
                 // pixels from the left lies in the current segment, before its text.
                 auto* tabs = new QTabBar(holder);
                 tabs->setProperty("look", QStringLiteral("segments"));
                 tabs->setDrawBase(false);
                 tabs->addTab(QStringLiteral("Log"));
                 tabs->addTab(QStringLiteral("Upcoming"));
                 return tabs;
             },
             [](QWidget* w) { return QPoint(3, w->height() / 2); }, Theme::ACCENT_BLUE},
        };
        // Every case gets a fresh holder, which owns the layout and the widget and takes them
        // along at the end of the round.
        for (const Case& c : cases) {
            QWidget holder;
            // Gives the holder a known background, which is the colour the ghost button's row
            // expects to see through the button.
            holder.setProperty("look", QStringLiteral("primary_bg"));
            holder.setAttribute(Qt::WA_StyledBackground);
            auto* box = new QVBoxLayout(&holder);
            QWidget* widget = c.make(&holder);
            box->addWidget(widget);
            holder.show();
            holder.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&holder));
            if (c.focused)
                widget->setFocus();
            else
                widget->clearFocus(); // an activated window focuses its first control
            // The holder is grabbed rather than the widget, so that a see-through widget shows
            // what lies behind it. The sample point is therefore mapped from the widget's
            // coordinates to the holder's.
            const QImage shot = holder.grab().toImage();
            const QPoint at = widget->mapTo(&holder, c.at(widget));
            // Colours must match exactly here, with none of the tolerance that the focus ring
            // gets.
            QVERIFY2(shot.pixelColor(at) == c.expected,
                     qPrintable(QStringLiteral("%1: %2 instead of %3")
                                    .arg(QString::fromLatin1(c.name), shot.pixelColor(at).name(),
                                         c.expected.name())));
        }
    }

    void option_menu_shows_a_value_outside_its_choices() {
        OptionMenu* m = _styled_dropdown(nullptr, {"00", "05", "10"}, 65);
        // "07" is not among the three choices, yet set_value must show it without adding it to the
        // list; choose() then goes back to a listed one.
        m->set_value(QStringLiteral("07"));
        QCOMPARE(m->value(), QStringLiteral("07"));
        QCOMPARE(m->count(), 3); // the choices are unchanged
        m->choose(QStringLiteral("10"));
        QCOMPARE(m->value(), QStringLiteral("10"));
        QCOMPARE(m->height(), Theme::INPUT_HEIGHT);
        delete m;
    }
};

// The class has Q_OBJECT and is defined in this .cpp, so its generated moc code has to be included
// below, after the class.
QTEST_MAIN(KitTest)
#include "kit_test.moc"

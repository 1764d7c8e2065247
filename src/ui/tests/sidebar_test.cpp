/*
 * Drives the real application window through an AppFixture and checks what the sidebar then shows:
 * its logo, tool buttons, Page list and the panel that a selection opens. Pages stored before
 * f.open() are in the list from the start, while those stored later appear once
 * app._on_page_added() is called. After a click the tests compare app.selected_page with the
 * widgets, the drawn pixels and the database, so state and screen cannot drift apart unnoticed.
 * Rows are looked up again by id after steps that may rebuild the list. Message boxes block, so
 * their answer is arranged before the click that raises them.
 */
#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include "app_fixture.h"
#include "records/page.h"
#include "ui/theme.h"
#include "ui_test_support.h"

using ui::Theme;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table for the slot of the same name, which then runs once per row. Each test holds its
// AppFixture as a local, so one window is gone before the next is made.
class SidebarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void first_start_shows_the_empty_state() {
        AppFixture f;
        ui::App& app = f.open();
        QCOMPARE(app.windowTitle(), QStringLiteral("Tandrel"));
        QCOMPARE(app.size(), QSize(960, 700));
        QCOMPARE(app.minimumSize(), QSize(850, 600));
        QCOMPARE(f.part<QWidget>(QStringLiteral("sidebar"))->width(), Theme::SIDEBAR_WIDTH);
        QVERIFY(f.page_buttons().isEmpty());
        auto* empty = f.find<QLabel>(QStringLiteral("empty_state"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("Connect your Facebook account\nto get started"));
        QVERIFY(!app.selected_page);
        // A dynamic property that was never set also reads as false here, so this accepts both an
        // unset and a cleared flag.
        for (QPushButton* tool : {app._scraper_btn.data(), app._kym_btn.data(), app._yt_btn.data()})
            QCOMPARE(tool->property("active").toBool(), false);
        // isHidden() asks about the banner's own flag. !isVisible() would also hold when just a
        // parent is not shown, and so prove less.
        QVERIFY(app._update_banner->isHidden());
        // The look is the style's: no style sheet, which Qt would apply to every widget.
        QVERIFY(qApp->styleSheet().isEmpty());
        for (const QWidget* w : app.findChildren<QWidget*>())
            QVERIFY2(w->styleSheet().isEmpty(), qPrintable(w->objectName()));
        // Without a logo asset the sidebar shows the text logo.
        auto* logo = f.part<QWidget>(QStringLiteral("sidebar"))
                         ->findChild<QLabel*>(QStringLiteral("logo_text"));
        QVERIFY(logo);
        QCOMPARE(logo->text(), QStringLiteral("Tandrel"));
    }

    void wide_logo_is_centred_and_cut_evenly() {
        // Red left half, green right half: 448 x 112 shrinks to 224 x 56, four wider than the
        // sidebar, so two columns are lost on each side and the halves meet at the middle.
        AppFixture f;
        const QString assets = f.home.filePath(QStringLiteral("assets"));
        QVERIFY(QDir().mkpath(assets));
        QImage image(448, 112, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 0));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 224; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor(0, 255, 0));
        // The content is PNG despite the .jpg name. PNG is lossless, so the pure colours and the
        // sharp edge at column 224 survive for the exact comparisons below.
        QVERIFY(image.save(QDir(assets).filePath(QStringLiteral("logo.jpg")), "PNG"));
        // This has to come before f.open(), because the test expects the logo in the window as
        // first built.
        common::set_assets_dir(assets);
        f.open();
        QWidget* sidebar = f.part<QWidget>(QStringLiteral("sidebar"));
        QVERIFY(sidebar->findChild<QLabel*>(QStringLiteral("logo_image")));
        const QImage shown = sidebar->grab().toImage();
        // The logo begins 16 pixels down and is 56 high, so this is row 44.
        const int middle_row = 16 + 56 / 2;
        // Stays -1 when no green is found, which fails the comparison below. Asking for more green
        // than red, not pure green, tolerates a column blended by the scaling. With 224 columns
        // cut to 220, the edge moves from 112 to 112 - 2 = 110, half the sidebar.
        int first_green = -1;
        for (int x = 0; x < shown.width() && first_green < 0; ++x) {
            const QColor c = shown.pixelColor(x, middle_row);
            if (c.green() > c.red())
                first_green = x;
        }
        QCOMPARE(first_green, Theme::SIDEBAR_WIDTH / 2);
        QCOMPARE(shown.pixelColor(0, middle_row), QColor(255, 0, 0));
        QCOMPARE(shown.pixelColor(Theme::SIDEBAR_WIDTH - 1, middle_row), QColor(0, 255, 0));
    }

    // Each row pairs a stored name with the text its button should show. The limit is 22
    // characters; a longer name keeps its first 20 and gains three dots.
    void page_list_is_ordered_by_name_and_cuts_long_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("22 characters show whole") << "abcdefghijklmnopqrstuv"
                                                  << "abcdefghijklmnopqrstuv";
        QTest::newRow("23 characters are cut to 20 and dots") << "abcdefghijklmnopqrstuvw"
                                                              << "abcdefghijklmnopqrst...";
        // Characters outside the Basic Multilingual Plane count as one each.
        const QString cat = QString::fromUtf8("\xF0\x9F\x98\xBA");
        // Each emoji takes two UTF-16 units in a QString, so this name has 22 characters but a
        // size() of 43. Cutting by units would shorten it wrongly. The leading "a" also puts the
        // pairs at odd offsets, so a cut after 20 units would split an emoji in half.
        QTest::newRow("22 characters with emoji show whole")
            << QStringLiteral("a") + cat.repeated(21) << QStringLiteral("a") + cat.repeated(21);
        QTest::newRow("23 characters with emoji are cut to 20 and dots")
            << QStringLiteral("a") + cat.repeated(22)
            << QStringLiteral("a") + cat.repeated(19) + QStringLiteral("...");
        QTest::newRow("short") << "Cats"
                               << "Cats";
    }
    // The names are stored out of order, so the expected order can only come from sorting.
    void page_list_is_ordered_by_name_and_cuts_long_names() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        AppFixture f;
        AppFixture::add(QStringLiteral("zebra"));
        AppFixture::add(name);
        AppFixture::add(QStringLiteral("Zoo")); // capitals sort before lower case
        f.open();
        const auto buttons = f.page_buttons();
        QCOMPARE(buttons.size(), 3);
        QStringList texts;
        for (const auto& b : buttons)
            texts << b.text();
        QStringList expected = {QStringLiteral("Zoo"), shown, QStringLiteral("zebra")};
        // The other names in the table begin with a lower-case "a" and fall between "Zoo" and
        // "zebra". "Cats" begins with a capital that comes before "Z", so it moves to the front.
        if (name == QLatin1String("Cats"))
            expected = {shown, QStringLiteral("Zoo"), QStringLiteral("zebra")};
        QCOMPARE(texts, expected);
        for (const auto& b : buttons)
            QVERIFY(!b.active());
        // Having Pages is not enough to leave the empty state: nothing is selected until a click.
        QVERIFY(f.find<QLabel>(QStringLiteral("empty_state")));
    }

    // A screen reader must get the stored name, not the button's text. This name is over 22
    // characters, so its button text would be cut, and its tags and ampersand would change if
    // anything treated them as markup or a shortcut.
    void page_rows_are_read_out_by_their_whole_name() {
        AppFixture f;
        const QString name = QStringLiteral("A <b>long</b> page name & more, cut on screen");
        AppFixture::add(name);
        ui::App& app = f.open();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(app.page_listbox);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Pages"));
        QCOMPARE(list->childCount(), 1);
        QAccessibleInterface* row = list->child(0);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), name); // as it stands: no markup, not cut
        QVERIFY(row->text(QAccessible::Description).isEmpty());
    }

    void the_page_list_keeps_its_place_through_rebuilds() {
        AppFixture f;
        // The number is padded to two digits, "Page 01" to "Page 30", so that sorting by text
        // gives the numeric order.
        for (int i = 1; i <= 30; ++i)
            AppFixture::add(QStringLiteral("Page %1").arg(i, 2, 10, QLatin1Char('0')));
        // At 22 letters this name escapes the cut by length, so fitting it is purely a matter of
        // width. "W" sorts after "Page", which makes it the last row.
        const qint64 wide = AppFixture::add(QString(22, u'W'));
        ui::App& app = f.open();
        app.activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the focus checks below
        // would fail.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        ui::PageListView* list = app.page_listbox;
        QWidget* viewport = list->viewport();
        QScrollBar* vertical = list->verticalScrollBar();
        // The scroll range is known only once the list has been laid out, so this waits for it.
        QTRY_VERIFY(vertical->maximum() > 0);
        // True only when the whole row is inside the viewport, sideways too; a partly visible row
        // does not count.
        auto in_view = [viewport](const AppFixture::PageButton& b) {
            return viewport->rect().contains(b.rect());
        };

        // A click on a Page half-way down: nothing moves, sideways or up and down, and the list
        // keeps the focus on that Page.
        vertical->setValue(vertical->maximum() / 2);
        const int position = vertical->value();
        std::optional<AppFixture::PageButton> clicked;
        // Takes the first fully visible row that starts more than 100 pixels down, well clear of
        // the top edge. If there is none, clicked stays empty and the check below fails.
        for (const auto& b : f.page_buttons())
            if (!clicked && in_view(b) && b.rect().y() > 100)
                clicked = b;
        QVERIFY(clicked);
        const qint64 id = clicked->id;
        clicked->click();
        QCOMPARE(app.selected_page->id, id);
        QCOMPARE(vertical->value(), position);
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
        QVERIFY(in_view(*f.page_button(id)));
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex(), f.page_button(id)->index());
        // The next click at the same spot selects the same Page again.
        f.page_button(id)->click();
        QCOMPARE(vertical->value(), position);

        // Pages added above push the selected one down: the list follows it just enough.
        for (int i = 0; i < 8; ++i)
            AppFixture::add(QStringLiteral("A%1").arg(i));
        // Storing the Pages does not tell the window; this call makes it read them. "A0" to "A7"
        // sort before "Page 01", so the selected row moves down by eight places and would leave
        // the view at the old scroll position.
        app._on_page_added();
        QVERIFY(in_view(*f.page_button(id)));
        QVERIFY(vertical->value() > position);
        QCOMPARE(list->currentIndex(), f.page_button(id)->index());

        // A name of 22 wide letters fits the list's width, cut where it has to be, and shows
        // whole in its tooltip.
        vertical->setValue(vertical->maximum());
        // Looked up after scrolling, because the row's rectangle is in viewport coordinates and
        // changes with the scroll position.
        const auto wide_button = *f.page_button(wide);
        QVERIFY(in_view(wide_button));
        QCOMPARE(wide_button.rect().width(), viewport->width());
        QCOMPARE(wide_button.tooltip(), QString(22, u'W'));
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // The list as a whole takes one place in the Tab order, and the arrows move inside it. Going
    // back with Shift+Tab must land on the row left before, not on the first or last.
    void the_page_list_is_one_tab_stop() {
        AppFixture f;
        const qint64 a = AppFixture::add(QStringLiteral("Alpha"));
        const qint64 b = AppFixture::add(QStringLiteral("Beta"));
        const qint64 c = AppFixture::add(QStringLiteral("Gamma"));
        ui::App& app = f.open();
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        ui::PageListView* list = app.page_listbox;
        f.page_button(b)->click();
        // Both halves matter: the list itself holds the keyboard focus, and its current index says
        // which row that means. The row is looked up at each call, so a rebuild in between does no
        // harm.
        const auto at = [&f, list](qint64 id) {
            return QApplication::focusWidget() == list &&
                   list->currentIndex() == f.page_button(id)->index();
        };

        // Tab from the tools reaches the selected Page, and the next Tab leaves the list.
        app._yt_btn->setFocus(Qt::TabFocusReason);
        // Keys go to whatever widget has the focus at that moment, as real typing would, so a
        // wrong Tab order shows up in the next check.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(at(b));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.part<QPushButton>(QStringLiteral("add_page_btn")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(at(b));

        // The arrows move within the list; Enter selects, and focus stays on that Page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(at(c));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // the end stops it
        QVERIFY(at(c));
        QCOMPARE(app.selected_page->id, b); // moving selects nothing
        QVERIFY(f.page_button(b)->active());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(app.selected_page->id, c);
        QVERIFY(at(c));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QVERIFY(at(a));
        // Space must select just as Enter did above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(app.selected_page->id, a);
        QVERIFY(at(a));
        // The row the keyboard is at is ringed in ACCENT_BLUE.
        const QImage shown = list->viewport()->grab().toImage();
        // Samples the row's leftmost pixel at half height, where the ring runs. This row is also
        // the selected one, so finding ACCENT_BLUE shows that the ring is drawn over the active
        // fill.
        const QRect row = f.page_button(a)->rect().adjusted(0, 2, 0, -2);
        QCOMPARE(shown.pixelColor(row.left(), row.center().y()), Theme::ACCENT_BLUE);
    }

    void selecting_a_page_makes_its_button_active_and_shows_its_panel() {
        AppFixture f;
        const qint64 a = AppFixture::add(QStringLiteral("Alpha"));
        const qint64 b = AppFixture::add(QStringLiteral("Beta"));
        ui::App& app = f.open();
        f.page_button(b)->click();
        QCOMPARE(app.selected_page->id, b);
        QCOMPARE(f.find<QLabel>(QStringLiteral("page_name"))->text(), QStringLiteral("Beta"));
        QVERIFY(!f.find<QLabel>(QStringLiteral("empty_state")));
        QVERIFY(f.page_button(b)->active());
        QVERIFY(!f.page_button(a)->active());
        // Drawn as such: the active row has its fill, the other none.
        const QImage shown = app.page_listbox->viewport()->grab().toImage();
        // Four pixels in from the left, at half height: the point has to miss both the focus ring
        // at the edge and the text, since the fill is compared exactly.
        const auto fill_of = [&shown, &f](qint64 id) {
            const QRect row = f.page_button(id)->rect();
            return shown.pixelColor(row.left() + 4, row.center().y());
        };
        QCOMPARE(fill_of(b), Theme::SIDEBAR_ITEM_ACTIVE);
        QCOMPARE(fill_of(a), Theme::SIDEBAR_BG);

        // A tool panel clears the selection, and Remove Page then asks nothing.
        app._kym_btn->click();
        QVERIFY(!app.selected_page);
        QVERIFY(app._kym_active && !app._scraper_active && !app._yt_active);
        QCOMPARE(app._kym_btn->property("active").toBool(), true);
        QCOMPARE(app._kym_btn->font().bold(), true); // a shown button changes its font too
        QCOMPARE(app._kym_btn->font().pixelSize(), 12);
        QVERIFY(!f.page_button(b)->active());
        QVERIFY(f.find<QLabel>(QStringLiteral("kym_title")));
        QVERIFY(!app.status_label); // the page panel's handles are gone with it
        f.part<QPushButton>(QStringLiteral("remove_page_btn"))
            ->click(); // a question would block here
        QCOMPARE(database::get_all_pages().size(), 2);

        app._scraper_btn->click();
        QVERIFY(app._scraper_active && !app._kym_active);
        QCOMPARE(app._kym_btn->property("active").toBool(), false);

        // Back to a Page: every tool flag drops.
        f.page_button(a)->click();
        // The flags and selected_page exclude each other: choosing a tool empties the selection,
        // and choosing a Page drops the flags.
        QVERIFY(!app._scraper_active && !app._kym_active && !app._yt_active);
        QCOMPARE(app.selected_page->id, a);
    }

    void a_click_reads_the_page_afresh() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("Alpha"));
        ui::App& app = f.open();
        // Changed after the window has read its list, so the new folder can only appear if the
        // click goes back to the database.
        database::update_page(id, {{QStringLiteral("image_folder"), QStringLiteral("/tmp/new")}});
        f.page_button(id)->click();
        QCOMPARE(app.selected_page->image_folder, QStringLiteral("/tmp/new"));
        QCOMPARE(app.folder_var->text(), QStringLiteral("/tmp/new"));
        // A Page deleted behind the window's back: the click does nothing.
        app._yt_btn->click();
        // The tool panel opened just before has cleared the selection. An empty selected_page with
        // that panel still showing therefore proves that the click had no effect.
        database::delete_page(id);
        // The window was not told of the deletion, so the row must still be listed; otherwise
        // there would be nothing stale to click.
        const auto stale = f.page_button(id);
        QVERIFY(stale);
        stale->click();
        QVERIFY(!app.selected_page);
        QVERIFY(f.find<QLabel>(QStringLiteral("yt_title")));
    }

    void remove_page_asks_and_honours_the_answer_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes removes") << true;
        QTest::newRow("no keeps") << false;
    }
    void remove_page_asks_and_honours_the_answer() {
        QFETCH(bool, yes);
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("A <b>long</b> page name & more"));
        AppFixture::add(QStringLiteral("Other"));
        // Gives the Page a log entry, so that "yes" can be seen to delete the log as well and "no"
        // to keep it.
        database::log_post(id, QStringLiteral("a.jpg"), QString(),
                           QStringLiteral("2024-05-01T11:45:00-04:00"), QStringLiteral("1_2"));
        ui::App& app = f.open();
        f.page_button(id)->click();

        ui_test::QuestionAnswer seen;
        // Must come before the click: the question blocks inside click() until it is answered.
        ui_test::answer_next_question(yes ? QMessageBox::Yes : QMessageBox::No, &seen);
        f.part<QPushButton>(QStringLiteral("remove_page_btn"))->click();
        QVERIFY(seen.seen);
        QCOMPARE(seen.title, QStringLiteral("Remove Page"));
        // As rich text, the tags in the name would be rendered instead of shown.
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, QStringLiteral("Remove 'A <b>long</b> page name & more'?\n"
                                           "This deletes the page config and all post logs."));
        if (yes) {
            QVERIFY(!database::get_page(id));
            QVERIFY(database::get_post_log(id).isEmpty());
            QVERIFY(!app.selected_page);
            QCOMPARE(f.page_buttons().size(), 1);
            QVERIFY(f.find<QLabel>(QStringLiteral("empty_state")));
        } else {
            QVERIFY(database::get_page(id));
            QCOMPARE(database::get_post_log(id).size(), 1);
            QCOMPARE(app.selected_page->id, id);
            QCOMPARE(f.page_buttons().size(), 2);
            QVERIFY(f.find<QLabel>(QStringLiteral("page_name")));
        }
    }

    void adding_pages_keeps_the_selection_and_panel() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("Beta"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        QLabel* panel_title = f.find<QLabel>(QStringLiteral("page_name"));
        AppFixture::add(QStringLiteral("Alpha"));
        app._on_page_added();
        QCOMPARE(f.page_buttons().size(), 2);
        // "Alpha" takes the first place and pushes the selected "Beta" to the second, so the
        // active mark has to follow the Page's id, not its row number.
        QCOMPARE(f.page_buttons().first().text(), QStringLiteral("Alpha"));
        QVERIFY(f.page_button(id)->active());
        QCOMPARE(f.find<QLabel>(QStringLiteral("page_name")), panel_title); // not rebuilt
    }

    void storage_failure_is_shown_and_the_window_goes_on() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("Alpha"));
        ui::App& app = f.open();
        // The database file turns into something that is not a database.
        const QString path = database::db_path();
        database::set_db_path(f.home.filePath(QStringLiteral("broken.db")));
        // The path now names a new file of 4096 "x" bytes, so the next read fails. The real
        // database is not touched and can be brought back by restoring the path.
        test_support::write_file(database::db_path(), QByteArray(4096, 'x'));
        ui_test::QuestionAnswer seen;
        ui_test::answer_next_question(QMessageBox::Ok, &seen);
        f.page_button(id)->click();
        QVERIFY(seen.seen);
        // Only the prefix is compared, because the rest depends on the storage error.
        QVERIFY(seen.text.startsWith(QLatin1String("Database error: ")));
        QVERIFY(!app.selected_page);
        QVERIFY(f.find<QLabel>(QStringLiteral("empty_state")));
        // Once storage works again, so does the window.
        database::set_db_path(path);
        // The row is still there to click, so the failed click must not have emptied the list.
        f.page_button(id)->click();
        QCOMPARE(app.selected_page->id, id);
    }

    void a_selection_that_fails_in_storage_leaves_no_other_pages_panel() {
        // Alpha's panel is shown; selecting Beta then fails while the list is re-read. Alpha's
        // panel must not stay on screen as if it were Beta's: saving it would write Alpha's
        // settings into Beta.
        AppFixture f;
        database::NewPageOptions alpha_options;
        alpha_options.image_folder = f.home.filePath(QStringLiteral("alpha-media"));
        const qint64 alpha = AppFixture::add(QStringLiteral("Alpha"), {}, alpha_options);
        const qint64 beta = AppFixture::add(QStringLiteral("Beta"));
        ui::App& app = f.open();
        f.page_button(alpha)->click();
        // Read while storage still works; once the path is switched, this read would fail.
        const records::Page beta_record = *database::get_page(beta);

        const QString path = database::db_path();
        database::set_db_path(f.home.filePath(QStringLiteral("broken.db")));
        test_support::write_file(database::db_path(), QByteArray(4096, 'x'));
        ui_test::QuestionAnswer seen;
        ui_test::answer_next_question(QMessageBox::Ok, &seen);
        // Calls _select_page with a record already in hand. A click would first read the Page
        // afresh and fail there, before reaching the later step this test is about.
        app.storage_step([&] { app._select_page(beta_record); });
        QVERIFY(seen.seen);
        QVERIFY(!app.selected_page);
        QVERIFY(f.find<QLabel>(QStringLiteral("empty_state")));

        database::set_db_path(path);
        // With nothing selected, saving must refuse. Beta was stored without an image folder, so
        // finding "alpha-media" in it would mean that Alpha's settings had leaked across.
        QVERIFY(!app._save_settings());
        QCOMPARE(database::get_page(beta)->image_folder, QString());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(SidebarTest)
#include "sidebar_test.moc"

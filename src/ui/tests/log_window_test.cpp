/*
 * Opens the log window of a Page through the application's main window and checks what it shows.
 * Each test fills the database first, then opens the window, selects the Page with its button and
 * asks for the log, because the log belongs to the selected Page. The rows are there as soon as
 * the window opens, while the upcoming posts and the settling of unconfirmed rows arrive later
 * from workers, so those checks wait or retry. The helpers read header titles, row texts and open
 * windows so that the tests can compare plain lists.
 */
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app_fixture.h"
#include "common/seams.h"
#include "ui/log_window.h"
#include "ui/theme.h"
#include "ui/upcoming.h"
#include "ui_test_support.h"

using ui::Theme;

namespace {

QList<QLabel*> header_cells(QWidget* row) {
    // Direct children only, so labels nested deeper in the row do not count as columns.
    QList<QLabel*> out = row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // findChildren does not go by screen position, so the labels are sorted by x to read from left
    // to right. That means something only once the layout has placed them.
    std::sort(out.begin(), out.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    return out;
}

// The cells' texts as the row holds them, already cut to length, in column order.
QStringList texts(const ui::LogRow* row) {
    QStringList out;
    for (const auto& c : row->cells())
        out << c.text;
    return out;
}

QList<ui::LogWindow*> open_log_windows(const ui::App& app) {
    // Searches below the main window by object name, so it finds log windows only as long as they
    // are children of that window and carry this name.
    return app.findChildren<ui::LogWindow*>(QStringLiteral("log_window"));
}

} // namespace

class LogWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void empty_log_shows_the_count_and_headers_only() {
        AppFixture f;
        // Stored before the window opens, so that the Page has a button to click. The "[*]" in the
        // name matters because Qt treats it as a placeholder in window titles.
        const qint64 id = AppFixture::add(QStringLiteral("Quiet [*] Page"));
        ui::App& app = f.open();
        QPixmap icon(16, 16);
        icon.fill(Qt::blue);
        // Gives the main window an icon of its own, which the log window's icon is compared with
        // below.
        app.setWindowIcon(QIcon(icon));
        f.page_button(id)->click();
        f.find<QPushButton>(QStringLiteral("view_log_btn"))->click();
        const auto windows = open_log_windows(app);
        QCOMPARE(windows.size(), 1);
        // Owned by the main window, so the test never deletes it.
        ui::LogWindow* w = windows.first();
        // The title shows the name as it is ("[*]" is no mark of unsaved changes).
        QCOMPARE(w->windowHandle()->title(), QStringLiteral("Post Log - Quiet [*] Page"));
        QCOMPARE(w->size(), QSize(800, 500));
        QVERIFY(w->isVisible());
        // A child window of the main one: transient for it (on Linux the window manager learns
        // this only for dialog windows), with its icon, not modal.
        QVERIFY(w->isWindow() && w->parentWidget() == &app);
        QCOMPARE(w->windowType(), Qt::Dialog);
        // Compares the native windows: being a child widget alone would not prove that the window
        // system knows which window this one belongs to.
        QCOMPARE(w->windowHandle()->transientParent(), app.windowHandle());
        QVERIFY(!w->isModal());
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        // Copies of one icon share a cache key, so equality means it is the same icon and not
        // merely one that looks alike.
        QCOMPARE(w->windowIcon().cacheKey(), app.windowIcon().cacheKey());
        QCOMPARE(w->count_label()->text(), QStringLiteral("0 posts logged"));
        QVERIFY(w->rows().isEmpty());
        QStringList titles;
        for (QLabel* l : header_cells(w->findChild<QWidget*>(QStringLiteral("log_header"))))
            titles << l->text();
        QCOMPARE(titles, (QStringList{"File", "Caption", "Scheduled", "Status", "Post ID"}));

        // Beside the log, the posts still ahead: none.
        QCOMPARE(w->views()->count(), 2);
        QCOMPARE(w->views()->tabText(0), QStringLiteral("Log"));
        QCOMPARE(w->views()->tabText(1), QStringLiteral("Upcoming"));
        QVERIFY(!w->upcoming()->isVisible());
        // Clicks in the middle of the second tab as a user would, rather than setting the index,
        // so the link from the tab bar to the view is tested too.
        QTest::mouseClick(w->views(), Qt::LeftButton, {}, w->views()->tabRect(1).center());
        QVERIFY(w->upcoming()->isVisible());
        // The list is read in the background; before it has loaded, the note's text would say
        // nothing about the result.
        QTRY_VERIFY(w->upcoming()->loaded());
        QVERIFY(w->upcoming()->note()->isVisible());
        QCOMPARE(w->upcoming()->note()->text(), QStringLiteral("Nothing scheduled ahead."));
        QVERIFY(ui_test::workers_ended());
    }

    void the_log_shows_the_newest_500_rows_cut_and_coloured() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("Busy"));
        // 750 rows; the newest (logged last) is a failed one with long texts.
        for (int i = 0; i < 749; ++i)
            database::log_post(id, QStringLiteral("old_%1.jpg").arg(i), QStringLiteral("c"),
                               QStringLiteral("2024-05-01T11:45:00-04:00"),
                               QStringLiteral("123_%1").arg(i));
        // The name has 26 letters and 4 digits before ".jpg" and must be cut to 25 characters,
        // ending in "y"; the caption has 31 and loses its last "!". No post ID is given, so that
        // cell must be empty.
        database::log_post(id, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123.jpg"),
                           QStringLiteral("Caption of thirty-one letters!!"),
                           QStringLiteral("2024-05-01T11:45:00-04:00"), std::nullopt,
                           QStringLiteral("failed"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        app._view_log();
        ui::LogWindow* w = open_log_windows(app).first();
        // The label counts the rows shown, 500, and not the 750 stored.
        QCOMPARE(w->count_label()->text(), QStringLiteral("500 posts logged"));
        QCOMPARE(w->rows().size(), 500);

        // At the first size, with the scroll bar showing, the five columns fit: none is cut.
        auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("log_scroll"));
        // The scroll bar takes width from the viewport, so the fit is measured only once it is
        // visible.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QWidget* post_id_title =
            header_cells(w->findChild<QWidget*>(QStringLiteral("log_header"))).last();
        // A title still at x = 0 has not been laid out yet, and measuring it then would pass for
        // the wrong reason.
        QTRY_VERIFY(post_id_title->x() > 0);
        // Maps the right end of the last title into the viewport, so the two sides of the
        // comparison use the same coordinates.
        QVERIFY(post_id_title->mapTo(scroll->viewport(), QPoint(post_id_title->width(), 0)).x() <=
                scroll->viewport()->width());
        QVERIFY(w->rows().first()->sizeHint().width() <= scroll->viewport()->width());

        const ui::LogRow* first = w->rows()[0];
        QCOMPARE(texts(first), (QStringList{"abcdefghijklmnopqrstuvwxy",      // 25
                                            "Caption of thirty-one letters!", // 30
                                            "2024-05-01T11:45:00",            // no offset
                                            "failed", ""}));
        QCOMPARE(first->cells()[3].color, Theme::ACCENT_RED);

        // The newest successful row, from i = 748. It was logged without a status and must read
        // "scheduled".
        const ui::LogRow* second = w->rows()[1];
        QCOMPARE(texts(second),
                 (QStringList{"old_748.jpg", "c", "2024-05-01T11:45:00", "scheduled", "123_748"}));
        const QList<QColor> colours = {Theme::TEXT_PRIMARY, Theme::TEXT_SECONDARY,
                                       Theme::TEXT_SECONDARY, Theme::ACCENT_GREEN,
                                       Theme::TEXT_TERTIARY};
        // Together 724 pixels, before any spacing, in a window that opens 800 wide; widening a
        // column uses up what is left for the fit checked above.
        const QList<int> widths = {172, 200, 140, 80, 132};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(second->cells()[i].color, colours[i]);
            QCOMPARE(second->cells()[i].width, widths[i]);
        }
        QCOMPARE(second->cells()[4].font.family(), Theme::FONT_FAMILY_MONO);
        QCOMPARE(second->cells()[0].font.pixelSize(), 12);

        // The last shown row is the 500th newest.
        QCOMPARE(w->rows().last()->cells()[0].text, QStringLiteral("old_250.jpg"));

        // Alternating fills: first, third, ... on BG_PRIMARY; second, fourth, ... on
        // BG_SURFACE_ALT.
        for (int i : {0, 1, 2}) {
            const QColor fill = i % 2 ? Theme::BG_SURFACE_ALT : Theme::BG_PRIMARY;
            ui::LogRow* row = w->rows()[i];
            QCOMPARE(row->fill(), fill);
            // Samples 3 pixels from the right end at half height, away from the cells' text, to
            // prove that the row really paints the fill it reports.
            QCOMPARE(row->grab().toImage().pixelColor(row->width() - 3, row->height() / 2), fill);
        }
    }

    void every_click_opens_its_own_snapshot() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        app._view_log();
        // Logged between the two openings, so the first window must still say 0 and the second
        // must say 1.
        database::log_post(id, QStringLiteral("a.jpg"), QString(),
                           QStringLiteral("2024-05-01T11:45:00-04:00"), QStringLiteral("9"));
        app._view_log();
        const auto windows = open_log_windows(app);
        QCOMPARE(windows.size(), 2);
        QStringList counts;
        for (auto* w : windows)
            counts << w->count_label()->text();
        // Sorted because the order in which the windows are found is not what is tested.
        counts.sort();
        QCOMPARE(counts, (QStringList{"0 posts logged", "1 posts logged"}));
        // A row without caption shows an empty Caption cell.
        for (auto* w : windows)
            if (!w->rows().isEmpty())
                QCOMPARE(w->rows()[0]->cells()[1].text, QString());
        // Without a selected Page nothing opens.
        app._scraper_btn->click();
        app._view_log();
        QCOMPARE(open_log_windows(app).size(), 2);
    }

    // A pending row reads "unconfirmed" in its own colour, with what that means as its tooltip;
    // opening the log settles it with Facebook's list of scheduled posts, and the window shows
    // the outcome.
    void unconfirmed_rows_are_settled_when_the_log_opens() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        // The Page's zone must suit the slot below: New York is four hours behind UTC in May, so
        // 11:45 there is 15:45 UTC.
        database::update_page(id,
                              {{QStringLiteral("timezone"), QStringLiteral("America/New_York")}});
        const QDateTime slot(QDate(2099, 5, 1), QTime(11, 45), Qt::OffsetFromUTC, -4 * 3600);
        // Both uploads ended unanswered long enough ago for Facebook's silence to prove
        // something.
        for (const char* name : {"a.jpg", "b.jpg"})
            database::mark_upload_ended(database::log_pending_post(id, QLatin1String(name),
                                                                   name[0] == 'a'
                                                                       ? QStringLiteral("Hi")
                                                                       : QStringLiteral("Gone"),
                                                                   slot.toString(Qt::ISODate)),
                                        common::now().addSecs(-20 * 60));
        // The list holds a post with the text and time of a.jpg and nothing for b.jpg. So a.jpg
        // must become scheduled under the ID FB_1, and the row of b.jpg must go.
        f.server.reply("GET", "/fb-P/scheduled_posts", 200,
                       QStringLiteral("{\"data\": [{\"id\": \"FB_1\", \"message\": \"Hi\", "
                                      "\"scheduled_publish_time\": %1}]}")
                           .arg(slot.toSecsSinceEpoch())
                           .toUtf8());
        ui::App& app = f.open();
        f.page_button(id)->click();
        app._view_log();
        ui::LogWindow* w = open_log_windows(app).first();

        // Checked without waiting: the window first shows both rows as stored, before the answer
        // can be handled.
        QCOMPARE(w->rows().size(), 2);
        for (ui::LogRow* row : w->rows()) {
            QCOMPARE(row->cells()[3].text, QStringLiteral("unconfirmed"));
            QCOMPARE(row->cells()[3].color, Theme::ACCENT_ORANGE);
            QVERIFY2(row->toolTip().startsWith(
                         QStringLiteral("Waiting for Facebook to confirm; checked again at ")),
                     qPrintable(row->toolTip()));
        }

        // Runs the event loop until the answer has been applied and the row of b.jpg is gone.
        QTRY_COMPARE(w->rows().size(), 1);
        QCOMPARE(texts(w->rows()[0]),
                 (QStringList{"a.jpg", "Hi", "2099-05-01T11:45:00", "scheduled", "FB_1"}));
        // The explanation belongs to the unconfirmed state, so it has to go when the row is
        // settled.
        QCOMPARE(w->rows()[0]->toolTip(), QString());
        QCOMPARE(w->count_label()->text(), QStringLiteral("1 posts logged"));
        QVERIFY(ui_test::workers_ended());

        // The upcoming posts were read again with the log: the one post left, now confirmed.
        w->views()->setCurrentIndex(1);
        QVERIFY(w->upcoming()->list()->isVisible());
        const QAbstractItemModel* upcoming = w->upcoming()->list()->model();
        // One post gives two rows: the heading of its day, then the post itself.
        QCOMPARE(upcoming->rowCount(), 2);
        QCOMPARE(upcoming->index(0, 0).data().toString(), QStringLiteral("Friday, May 01"));
        QCOMPARE(upcoming->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("11:45 AM, a.jpg, Hi"));
    }

    // "Retry failed" removes the Page's failed rows after a question that counts them and
    // defaults to No; nothing else goes.
    void retry_failed_asks_first() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        // A second Page with a failed row of its own, to show that the removal stays within the
        // selected Page.
        const qint64 other = AppFixture::add(QStringLiteral("Q"));
        const QString when = QStringLiteral("2024-05-01T11:45:00-04:00");
        database::log_post(id, QStringLiteral("a.jpg"), QString(), when, QStringLiteral("1"));
        for (const char* name : {"b.jpg", "c.jpg"})
            database::log_post(id, QLatin1String(name), QString(), when, std::nullopt,
                               QStringLiteral("failed"));
        database::log_post(other, QStringLiteral("x.jpg"), QString(), when, std::nullopt,
                           QStringLiteral("failed"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        app._view_log();
        ui::LogWindow* w = open_log_windows(app).first();
        // Available because this Page has failed rows; once they are removed it must be disabled.
        QVERIFY(w->retry_button()->isEnabled());

        bool default_no = false;
        // Must be called before the click, because the question box blocks inside click() until it
        // is answered. The timer fires in the box's own event loop, checks the text and presses
        // the given button. A failed check in here only leaves this closure, not the test.
        const auto answer = [&default_no](QMessageBox::StandardButton button) {
            QTimer::singleShot(10, [&default_no, button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                QCOMPARE(box->windowTitle(), QStringLiteral("Retry failed"));
                QCOMPARE(box->text(), QStringLiteral("Remove the 2 failed posts from the log? "
                                                     "Their files will be offered by the next "
                                                     "batch."));
                default_no = box->defaultButton() == box->button(QMessageBox::No);
                box->button(button)->click();
            });
        };
        answer(QMessageBox::No);
        w->retry_button()->click();
        // Starts as false and is set only by the closure, so this also proves that the question
        // was really asked.
        QVERIFY(default_no);
        QVERIFY(ui_test::workers_ended());
        // One successful row and two failed ones: answering No removes nothing.
        QCOMPARE(w->rows().size(), 3);

        answer(QMessageBox::Yes);
        w->retry_button()->click();
        QTRY_COMPARE(w->rows().size(), 1);
        QVERIFY(!w->retry_button()->isEnabled());
        // Failed rows count here too, as x.jpg of the other Page shows. The files b.jpg and c.jpg
        // therefore become available again only because their rows were deleted.
        QCOMPARE(database::get_posted_filenames(id), QSet<QString>{"a.jpg"});
        QCOMPARE(database::get_posted_filenames(other), QSet<QString>{"x.jpg"});
    }
};

// Creates the application and runs the tests; the moc output follows because the class is defined
// in this .cpp.
QTEST_MAIN(LogWindowTest)
#include "log_window_test.moc"

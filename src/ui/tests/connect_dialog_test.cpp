/*
 * Drives the Facebook connect dialog through its whole course against a loopback HTTP server, with
 * the browser replaced and the stored pages read back from the database. A click on the connect
 * button posts the start request from a worker, the login address goes to the browser, and the
 * status is polled until it is final; the pages found become check boxes, and the import button
 * stores the ticked ones. Tests script the backend before clicking and wait with workers_ended()
 * where they need a worker's result. The URL handlers, the sleep function and the database path
 * belong to the whole process and outlast a single test unless undone.
 */
#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app_fixture.h"
#include "ui/connect_dialog.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui_test_support.h"

using ui::ConnectFacebookDialog;
using ui::Theme;

// Takes the browser's place: records every address that would have been opened.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices calls its handler by name through the meta-object system, so this must stay
    // invokable and keep the name and the QUrl parameter that setUrlHandler relies on.
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

namespace {

const QString WAITING =
    QStringLiteral("Waiting for Facebook authorization...\nComplete the login in your browser.");

// A backend whose status replies follow a script; the last reply repeats.
struct Backend {
    test_support::LoopbackServer server;
    // The counters and switches are atomic because the handlers run on the server's side while the
    // test's thread reads and sets them.
    std::atomic<int> start_calls{0};
    std::atomic<int> status_calls{0};
    std::atomic<int> start_failures{0};  // the first n start requests answer 500
    std::atomic<bool> start_held{false}; // a start request waits while this is true
    // Counted on arrival, before the hold, whereas start_calls moves only after it: a held request
    // shows here as 1 while start_calls is still 0.
    std::atomic<int> start_arrived{0};
    // Needs at least one reply before a test lets the dialog reach the status request, as the
    // handler indexes up to size() - 1.
    std::vector<std::string> script;

    Backend() {
        // Both handlers capture this, so a Backend has to stay at its address for as long as its
        // server answers.
        server.on(QStringLiteral("POST"), QStringLiteral("/auth/facebook/start"),
                  [this](const httplib::Request&, httplib::Response& res) {
                      ++start_arrived;
                      while (start_held)
                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      // The old value is compared: with start_failures at 1, the first request
                      // sees 0 < 1 and gets a 500, the second sees 1 < 1 and goes through.
                      if (start_calls++ < start_failures) {
                          res.status = 500;
                          return;
                      }
                      // The session id has to match the "s-1" in the status path registered below,
                      // or the poll would find no handler. The login address lies on this same
                      // server, which lets a test work out what the browser should receive.
                      res.set_content(R"({"session_id":"s-1","auth_url":")" +
                                          server.base_url().toStdString() + R"(/login"})",
                                      "application/json");
                  });
        server.on(QStringLiteral("GET"), QStringLiteral("/auth/facebook/status/s-1"),
                  [this](const httplib::Request&, httplib::Response& res) {
                      // Two scripted replies and three requests give the indexes 0, 1 and 1: past
                      // the end, the index stays on the last reply.
                      const size_t i = size_t(status_calls++);
                      res.set_content(script.at(std::min(i, script.size() - 1)),
                                      "application/json");
                  });
    }
    QString url() const { return server.base_url(); }
};

// The first name carries an ampersand to try the check box text, and 102 is the id that the
// selective import test has already stored.
const std::string THREE_PAGES =
    R"({"status":"completed","pages":[)"
    R"({"page_id":"101","page_name":"Fish & Chips Daily","access_token":"t1"},)"
    R"({"page_id":"102","page_name":"Two","access_token":"t2"},)"
    R"({"page_id":"103","page_name":"Three","access_token":"t3"}]})";

// Follows the order of _page_vars, so tests can pick a box by index: with THREE_PAGES, 0 is page
// 101 and 2 is page 103.
QList<QCheckBox*> boxes(ConnectFacebookDialog* d) {
    QList<QCheckBox*> out;
    for (const auto& [entry, box] : d->_page_vars)
        out.append(box);
    return out;
}

} // namespace

class ConnectDialogTest : public QObject {
    Q_OBJECT

    BrowserStandIn m_browser;
    std::unique_ptr<AppFixture> m_fixture;

    // The callback keeps the pointer to the caller's counter, which must therefore live as long as
    // the dialog may still report a save. No show() is needed afterwards: the dialog is visible
    // once constructed.
    ConnectFacebookDialog* open_dialog(const QString& backend, int* saves) {
        return new ConnectFacebookDialog(
            m_fixture->app.get(), [saves] { ++*saves; }, backend);
    }

private Q_SLOTS:
    void initTestCase() {
        // Handlers are registered per scheme, so both web schemes are covered and no test opens a
        // real browser.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        common::set_sleep_function([](double) {}); // the poll's pauses pass at once
    }
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        common::set_sleep_function({});
    }
    void init() {
        m_browser.opened.clear();
        m_fixture = std::make_unique<AppFixture>();
        m_fixture->open();
    }
    // Runs after the test function has returned, so the app goes later than that function's
    // Backend and counter; this is why tests close a dialog that is still open.
    void cleanup() { m_fixture.reset(); }

    void the_dialog_opens_with_only_the_connect_button() {
        int saves = 0;
        Backend backend;
        // The dialog deletes itself some time after close(). The QPointer turns null at that
        // moment, and QTRY_VERIFY keeps the event loop running until it does.
        QPointer<ConnectFacebookDialog> d = open_dialog(backend.url(), &saves);
        QVERIFY(d->isVisible());
        QVERIFY(d->isModal());
        QCOMPARE(d->windowTitle(), QStringLiteral("Connect Facebook Pages"));
        QCOMPARE(d->size(), QSize(500, 500));
        QCOMPARE(d->connect_btn->text(), QStringLiteral("Connect Facebook Account"));
        QVERIFY(d->connect_btn->isEnabled());
        QCOMPARE(d->connect_btn->height(), 40);
        QCOMPARE(d->status_label->text(), QString());
        // isVisibleTo() asks whether the frame itself is hidden within the dialog, whatever the
        // state of the window on screen.
        QVERIFY(!d->pages_frame->isVisibleTo(d));
        QVERIFY(!d->bottom_frame->isVisibleTo(d));
        d->close(); // closing imports nothing and calls nobody
        QTRY_VERIFY(!d);
        QCOMPARE(saves, 0);
        QCOMPARE(backend.start_calls.load(), 0);
    }

    void a_failed_start_can_be_tried_again() {
        int saves = 0;
        Backend backend;
        backend.start_failures = 1;
        // The first click never gets as far as the status request, so both replies are left for
        // the second: one pending round, then the refusal.
        backend.script = {R"({"status":"pending"})",
                          R"({"status":"error","error":"Access denied"})"};
        auto* d = open_dialog(backend.url(), &saves);
        d->connect_btn->click();
        QVERIFY(ui_test::workers_ended());
        QVERIFY(d->status_label->text().startsWith(QLatin1String("Failed to connect to server: ")));
        QCOMPARE(ui::label_color(d->status_label), Theme::ACCENT_RED);
        QCOMPARE(d->connect_btn->text(), QStringLiteral("Connect Facebook Account"));
        QVERIFY(d->connect_btn->isEnabled());
        // The refused start brought no login address, so there was nothing to open.
        QVERIFY(m_browser.opened.isEmpty());

        // A second click starts a new authorisation; it fails at the backend this time.
        d->connect_btn->click();
        // Read before workers_ended(), since the click itself sets the busy state and the worker's
        // result replaces it.
        QCOMPARE(d->connect_btn->text(), QStringLiteral("Connecting..."));
        QVERIFY(!d->connect_btn->isEnabled());
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(backend.start_calls.load(), 2);
        QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(backend.url() + QStringLiteral("/login"))});
        QCOMPARE(d->status_label->text(), QStringLiteral("Access denied"));
        QCOMPARE(ui::label_color(d->status_label), Theme::ACCENT_RED);
        QVERIFY(d->connect_btn->isEnabled());
        QCOMPARE(d->connect_btn->text(), QStringLiteral("Connect Facebook Account"));
        d->close();
    }

    void a_long_error_shows_whole() {
        int saves = 0;
        Backend backend;
        QPointer<ConnectFacebookDialog> d = open_dialog(backend.url(), &saves);
        // Comes to 29 + 4 x 35 = 169 characters, enough to need more than two lines in a dialog
        // 500 pixels wide.
        const QString error = QStringLiteral("Failed to connect to server: ") +
                              QStringLiteral("the backend did not answer in time ").repeated(4);
        // Called directly, as only the layout of the message matters here; the backend gets no
        // request.
        d->_on_oauth_error(error);
        QLabel* status = d->status_label;
        // Wrapped within the dialog, every line in the label's height.
        QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()) &&
                    status->height() > status->fontMetrics().height() * 2);
        // The label's position is relative to its parent, so it is mapped to the dialog's
        // coordinates before the two rectangles are compared.
        const QRect shown(status->mapTo(d, QPoint()), status->size());
        QVERIFY(d->rect().contains(shown));
        QCOMPARE(status->text(), error);
        d->close();
    }

    void only_the_ticked_pages_are_imported() {
        int saves = 0;
        Backend backend;
        backend.script = {R"({"status":"pending"})", THREE_PAGES};
        // One of the three is stored already: its token is renewed, its name kept.
        const qint64 stored = AppFixture::add(QStringLiteral("Stored Two"), QStringLiteral("102"));
        QPointer<ConnectFacebookDialog> d = open_dialog(backend.url(), &saves);
        d->connect_btn->click();
        QVERIFY(ui_test::workers_ended());

        QVERIFY(!d->connect_btn); // removed from the window
        QCOMPARE(d->status_label->text(),
                 QStringLiteral("Found 3 page(s). Select which to import:"));
        QCOMPARE(ui::label_color(d->status_label), Theme::ACCENT_GREEN);
        QVERIFY(d->pages_frame->isVisibleTo(d));
        QVERIFY(d->bottom_frame->isVisibleTo(d));
        // Plain pointers to boxes the dialog owns: they may be used only until the import closes
        // it.
        const auto checks = boxes(d);
        QCOMPARE(checks.size(), 3);
        // A Page's name shows as it is: its "&" is no keyboard mnemonic.
        QCOMPARE(ui_test::shown_text(checks[0]), QStringLiteral("Fish & Chips Daily (ID: 101)"));
        // A button takes its shortcut from a mnemonic in its text, so an empty one shows that the
        // ampersand was not read as such.
        QVERIFY(checks[0]->shortcut().isEmpty());
        QCOMPARE(checks[2]->text(), QStringLiteral("Three (ID: 103)"));
        for (QCheckBox* c : checks)
            QVERIFY(c->isChecked());

        // None ticked: refused, nothing stored, still open.
        for (QCheckBox* c : checks)
            c->setChecked(false);
        d->findChild<QPushButton*>(QStringLiteral("import_btn"))->click();
        QCOMPARE(d->status_label->text(), QStringLiteral("Select at least one page"));
        QCOMPARE(ui::label_color(d->status_label), Theme::ACCENT_ORANGE);
        // The one row is the page stored at the start of the test.
        QCOMPARE(database::get_all_pages().size(), 1);
        // The pointer is tested first, because a dialog that had wrongly closed would leave it
        // null.
        QVERIFY(d && d->isVisible());
        QCOMPARE(saves, 0);

        // Two of three, stored on a worker; meanwhile nothing in the dialog takes a click.
        checks[1]->setChecked(true);
        checks[2]->setChecked(true);
        auto* import = d->findChild<QPushButton*>(QStringLiteral("import_btn"));
        import->click();
        // The click sets this text and disables the controls before it returns, so they are
        // checked before any waiting.
        QCOMPARE(d->status_label->text(), QStringLiteral("Importing pages..."));
        QVERIFY(!import->isEnabled());
        QVERIFY(!d->findChild<QPushButton*>(QStringLiteral("cancel_btn"))->isEnabled());
        QVERIFY(!checks[0]->isEnabled());
        import->click();
        // click() does nothing on a disabled button, so the second one above starts no further
        // import and the callback count stays at 1.
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(saves, 1);
        QTRY_VERIFY(!d); // closed and gone
        const auto pages = database::get_all_pages();
        // Page 102 was updated in place and 103 added, which makes two; 101 was left unticked and
        // is not stored.
        QCOMPARE(pages.size(), 2);
        QCOMPARE(database::get_page(stored)->name, QStringLiteral("Stored Two"));
        QCOMPARE(database::unseal_token(*database::get_page(stored)), QStringLiteral("t2"));
        QStringList names;
        for (const auto& p : pages)
            names << p.name;
        QCOMPARE(names, (QStringList{"Stored Two", "Three"}));
    }

    // The start request runs on a worker: the window stays live while the backend is slow, the
    // busy text shows meanwhile, and clicks made meanwhile do not start a second authorisation.
    void slow_start_leaves_the_window_free() {
        int saves = 0;
        Backend backend;
        // Once released, the request ends in a 500, so this test needs no status script.
        backend.start_failures = 1;
        // Must be set before the click, or the request could pass before the test looks; it is
        // cleared again before workers_ended(), as the worker cannot finish while the reply is
        // held.
        backend.start_held = true;
        auto* d = open_dialog(backend.url(), &saves);
        d->connect_btn->click();
        QCOMPARE(d->status_label->text(), QStringLiteral("Starting authorization..."));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);
        // Five ticks of a 10 ms timer can only arrive if the event loop is running, and
        // start_arrived shows that the request is being held at that time.
        QTRY_VERIFY(ticks >= 5 && backend.start_arrived == 1);
        d->connect_btn->click();
        // A real mouse event takes another route than click(), so both are tried on the disabled
        // button.
        QTest::mouseClick(d->connect_btn, Qt::LeftButton);
        backend.start_held = false;
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(backend.start_arrived.load(), 1);
        QVERIFY(d->status_label->text().startsWith(QLatin1String("Failed to connect to server: ")));
        QVERIFY(d->connect_btn->isEnabled());
        d->close();
    }

    void failed_import_gives_the_buttons_back() {
        int saves = 0;
        Backend backend;
        backend.script = {THREE_PAGES};
        auto* d = open_dialog(backend.url(), &saves);
        d->connect_btn->click();
        QVERIFY(ui_test::workers_ended());
        // A folder where the database file should be: the import cannot store anything.
        const QString db = database::db_path();
        database::set_db_path(m_fixture->home.path());
        auto* import = d->findChild<QPushButton*>(QStringLiteral("import_btn"));
        import->click();
        QVERIFY(ui_test::workers_ended());
        database::set_db_path(db);
        QVERIFY(d->status_label->text().startsWith(QLatin1String("Import failed: ")));
        QCOMPARE(ui::label_color(d->status_label), Theme::ACCENT_RED);
        QVERIFY(import->isEnabled());
        QVERIFY(boxes(d)[0]->isEnabled());
        QVERIFY(d->isVisible());
        // The callback reports stored pages only, so a failed import must not call it.
        QCOMPARE(saves, 0);
        d->close();
    }

    void completed_with_no_pages_keeps_waiting() {
        int saves = 0;
        Backend backend;
        backend.script = {R"({"status":"pending"})", R"({"status":"completed","pages":[]})"};
        auto* d = open_dialog(backend.url(), &saves);
        d->connect_btn->click();
        QVERIFY(ui_test::workers_ended());
        // The last reply would repeat for a third request, so exactly 2 shows that polling ends at
        // "completed" even when the page list is empty.
        QCOMPARE(backend.status_calls.load(), 2);
        QCOMPARE(d->status_label->text(), QStringLiteral("Waiting for Facebook authorization..."));
        QCOMPARE(d->connect_btn->text(), QStringLiteral("Connecting..."));
        // The button stays disabled here, unlike after an error: the dialog offers no second try
        // and can only be closed.
        QVERIFY(!d->connect_btn->isEnabled());
        QVERIFY(!d->pages_frame->isVisibleTo(d));
        d->close();
    }

    void reports_after_closing_are_dropped() {
        int saves = 0;
        Backend backend;
        backend.script = {R"({"status":"pending"})", THREE_PAGES};
        QPointer<ConnectFacebookDialog> d = open_dialog(backend.url(), &saves);
        // The worker is already asking when the dialog closes; its result finds no dialog.
        d->connect_btn->click();
        d->close();
        // Closing does not stop the worker: it still collects both scripted replies, the second of
        // which carries three pages.
        QTRY_COMPARE(backend.status_calls.load(), 2);
        // Gives a result queued for the dialog its chance to be delivered before the test checks
        // that nothing came of it.
        QCoreApplication::processEvents();
        QCOMPARE(saves, 0);
        QVERIFY(database::get_all_pages().isEmpty());
    }

    void add_page_refreshes_the_list_only() {
        Backend backend;
        backend.script = {THREE_PAGES};
        const qint64 id = AppFixture::add(QStringLiteral("Beta"));
        // init() has opened the app without this backend. Only the app is replaced; the page added
        // above stays in the database.
        m_fixture->app.reset();
        ui::App& window = m_fixture->open(backend.url()); // "+ Add Page" asks this backend
        m_fixture->page_button(id)->click();
        // Kept to compare addresses at the end: the same label object means that the panel was not
        // rebuilt.
        QLabel* panel_title = m_fixture->find<QLabel>(QStringLiteral("page_name"));
        m_fixture->part<QPushButton>(QStringLiteral("add_page_btn"))->click();
        auto* d = window.findChild<ConnectFacebookDialog*>();
        QVERIFY(d);
        d->connect_btn->click();
        QVERIFY(ui_test::workers_ended());
        // Leaves 102 and 103 ticked; together with "Beta" the list then has three buttons.
        boxes(d)[0]->setChecked(false);
        d->findChild<QPushButton*>(QStringLiteral("import_btn"))->click();
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(m_fixture->page_buttons().size(), 3);
        QCOMPARE(window.selected_page->id, id); // the selection and its panel stay
        QCOMPARE(m_fixture->page_button(id)->active(), true);
        QCOMPARE(m_fixture->find<QLabel>(QStringLiteral("page_name")), panel_title);
    }

    void reconnect_renews_the_token_and_keeps_the_cached_badge() {
        Backend backend;
        backend.script = {R"({"status":"completed","pages":[)"
                          R"({"page_id":"101","page_name":"Renamed","access_token":"fresh"}]})"};
        const qint64 id = AppFixture::add(QStringLiteral("Mine"), QStringLiteral("101"), {},
                                          QStringLiteral("expired-token"));
        m_fixture->app.reset();
        ui::App& window = m_fixture->open(backend.url());
        m_fixture->page_button(id)->click();
        QVERIFY(ui_test::workers_ended());
        // Selecting the page checked its token once; this is the count that must not have grown at
        // the end.
        QCOMPARE(m_fixture->debug_token_calls.load(), 1);
        // Becomes null when the old panel is destroyed, which is how the rebuild is noticed.
        QPointer<QLabel> old_title = m_fixture->find<QLabel>(QStringLiteral("page_name"));
        m_fixture->find<QPushButton>(QStringLiteral("reconnect_btn"))->click();
        auto* d = window.findChild<ConnectFacebookDialog*>();
        d->connect_btn->click();
        QVERIFY(ui_test::workers_ended());
        d->findChild<QPushButton*>(QStringLiteral("import_btn"))->click();
        QVERIFY(ui_test::workers_ended());

        QCOMPARE(database::unseal_token(*database::get_page(id)), QStringLiteral("fresh"));
        // The window holds its own copy of the selected page, so the new token has to reach it as
        // well as the database.
        QCOMPARE(database::unseal_token(*window.selected_page), QStringLiteral("fresh"));
        // The reply calls the page "Renamed", but a reconnect keeps the stored name.
        QCOMPARE(window.selected_page->name, QStringLiteral("Mine"));
        QVERIFY(!old_title); // the panel was rebuilt
        QVERIFY(m_fixture->find<QLabel>(QStringLiteral("page_name")));
        // Within 300 seconds the badge comes from the cache: still expired, no new check.
        QCOMPARE(m_fixture->find<QLabel>(QStringLiteral("token_badge_text"))->text(),
                 QStringLiteral("  Token Expired  "));
        QCOMPARE(m_fixture->debug_token_calls.load(), 1);
    }
};

// The classes with Q_OBJECT are defined in this source file, so moc's output is included after
// them.
QTEST_MAIN(ConnectDialogTest)
#include "connect_dialog_test.moc"

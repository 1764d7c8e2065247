/*
 * Runs the update check against a local HTTP server and inspects the banner the main window then
 * shows. Most tests call the check directly on the test's thread with the built program as its
 * child, then process events so that the posted banner task can reach the window. One test instead
 * lets the window start the check itself, and another destroys the window while a task is still
 * queued. Addresses opened by the Download button end up in a recording object that stays
 * registered for the whole run.
 */
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include "app_fixture.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/workers.h"

// Takes the browser's place: records every address that would have been opened.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Grows across data rows, since one instance serves the whole test class; a test that compares
    // it must clear it first.
    QList<QUrl> opened;
    // QDesktopServices calls the handler by name through the meta-object system, so this must stay
    // invokable and take a single QUrl.
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The counter keeps a reference, so `count` has to outlive it.
    PaintCounter(QWidget* widget, std::atomic<int>& count) : m_count(count) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_count;
        // Returning false passes the event on, so the widget still paints while being counted.
        return false;
    }

private:
    // Atomic because the server's request handler reads the count while the window is painting.
    std::atomic<int>& m_count;
};

// The version check's child: the built program.
const QString TANDREL = QStringLiteral(TANDREL_EXE);

class BannerTest : public QObject {
    Q_OBJECT

    BrowserStandIn m_browser;

    // Runs the update worker's body against a version endpoint that answers `status` and
    // `body`, then lets the posted banner task (if any) run.
    static std::vector<test_support::ReceivedRequest> check(ui::App& app, int status,
                                                            const QByteArray& body) {
        test_support::LoopbackServer version;
        version.reply(QStringLiteral("GET"), QStringLiteral("/version"), status, body);
        ui::App::_check_updates(TANDREL, version.base_url(), QPointer<ui::App>(&app));
        // The banner changes only when the posted task runs. Without this, the tests that expect
        // no banner would pass whatever the reply was.
        QCoreApplication::processEvents();
        return version.requests();
    }

private Q_SLOTS:
    void initTestCase() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    }
    void cleanupTestCase() {
        // Handlers are registered for the whole process and point at a member of this object, so
        // they are removed before it is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // When `headline` is empty the test stops at the hidden banner, so the last three columns of
    // such rows are only fillers.
    void the_reply_decides_the_banner_and_its_buttons_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("headline"); // empty: no banner
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("dismiss");
        QTest::addColumn<QString>("download"); // empty: no Download button
        const QString site = config::WEBSITE_URL;
        QTest::newRow("newer patch") << QByteArray("{\"latest_version\":\"1.0.1\"}")
                                     << "Update available: v1.0.1" << false << true << site;
        QTest::newRow("shorter start is older") << QByteArray("{\"latest_version\":\"1.0\"}")
                                                << QString() << false << false << QString();
        QTest::newRow("longer with same start is newer")
            << QByteArray("{\"latest_version\":\"1.0.0.0\"}") << "Update available: v1.0.0.0"
            << false << true << site;
        // The blanks do not hinder the comparison, but the headline repeats the text as received,
        // hence the gap after "v".
        QTest::newRow("blanks around") << QByteArray("{\"latest_version\":\" 1.2.0 \"}")
                                       << "Update available: v 1.2.0 " << false << true << site;
        QTest::newRow("leading letter") << QByteArray("{\"latest_version\":\"v1.1\"}") << QString()
                                        << false << false << QString();
        // The minimum version alone forces the banner here, as the latest equals the running one.
        // The headline still names the latest, 1.0.0, and not the minimum, 1.0.1.
        QTest::newRow("forced") << QByteArray(
                                       "{\"latest_version\":\"1.0.0\",\"min_version\":\"1.0.1\"}")
                                << "Critical update required (v1.0.0)" << true << false << site;
        QTest::newRow("message")
            << QByteArray("{\"latest_version\":\"2.0\",\"message\":\"New "
                          "scheduler\",\"download_url\":\"https://example.test/get\"}")
            << QString::fromUtf8("Update available: v2.0 \u2014 New scheduler") << false << true
            << "https://example.test/get";
        // An empty address is not the same as a missing one: without the key the button leads to
        // the website, as in the first row, but with an empty value there is no button.
        QTest::newRow("empty download address")
            << QByteArray("{\"latest_version\":\"2.0\",\"download_url\":\"\"}")
            << "Update available: v2.0" << false << true << QString();
        QTest::newRow("download address not on the web")
            << QByteArray("{\"latest_version\":\"2.0\",\"download_url\":\"file:///etc/passwd\"}")
            << "Update available: v2.0" << false << true << QString();
        QTest::newRow("not json") << QByteArray("<html>") << QString() << false << false
                                  << QString();
        // Valid JSON, but not an object that could hold the keys.
        QTest::newRow("json array")
            << QByteArray("[\"1.0.1\"]") << QString() << false << false << QString();
    }
    void the_reply_decides_the_banner_and_its_buttons() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, headline);
        QFETCH(bool, forced);
        QFETCH(bool, dismiss);
        QFETCH(QString, download);
        AppFixture f;
        ui::App& app = f.open();
        m_browser.opened.clear();
        const auto requests = check(app, 200, reply);
        // Checked before indexing: QCOMPARE leaves the test on a mismatch, so requests[0] exists
        // below.
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].path, QStringLiteral("/version"));
        QVERIFY(requests[0].query.isEmpty());

        QFrame* banner = app._update_banner;
        if (headline.isEmpty()) {
            QVERIFY(banner->isHidden());
            return;
        }
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->property("forced").toBool(), forced);
        // The strip's fill is the banner colour.
        const QColor fill = banner->grab().toImage().pixelColor(2, 2);
        QCOMPARE(fill, forced ? ui::Theme::ACCENT_RED : ui::Theme::ACCENT_BLUE);
        auto* text = banner->findChild<QLabel*>(QStringLiteral("banner_text"));
        QCOMPARE(text->text(), headline);
        QCOMPARE(ui::label_color(text), ui::Theme::WHITE);
        auto* dismiss_btn = banner->findChild<QPushButton*>(QStringLiteral("banner_dismiss"));
        auto* download_btn = banner->findChild<QPushButton*>(QStringLiteral("banner_download"));
        // findChild also finds hidden buttons, so an unwanted button must not exist at all.
        QCOMPARE(bool(dismiss_btn), dismiss);
        QCOMPARE(bool(download_btn), !download.isEmpty());
        // The banner sits above the right panel, across the right side.
        QVERIFY(banner->geometry().bottom() <= app.right_panel->geometry().top());
        QCOMPARE(banner->width(), app.right_panel->width());
        if (download_btn) {
            QVERIFY(download_btn->x() > text->x());
            if (dismiss_btn)
                QVERIFY(dismiss_btn->x() < download_btn->x());
            download_btn->click();
            // Comparing whole lists also proves that one click opens exactly one address.
            QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(download)});
            QVERIFY(banner->isVisible()); // the banner stays
        }
        if (dismiss_btn) {
            // Clicked last because it hides the banner, which the Download checks need visible.
            dismiss_btn->click();
            QVERIFY(banner->isHidden());
        }
    }

    void failures_show_nothing_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("not found") << 404;
    }
    void failures_show_nothing() {
        QFETCH(int, status);
        AppFixture f;
        ui::App& app = f.open();
        // The version is far above the running one, so a check that ignored the status would show
        // a banner.
        check(app, status, "{\"latest_version\":\"9.9.9\"}");
        QVERIFY(app._update_banner->isHidden());
    }

    void no_answer_shows_nothing_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("no backend") << TANDREL;
        // The child cannot start, so this fails before any request, whereas the row above fails at
        // the connection.
        QTest::newRow("no program") << QStringLiteral("/nonexistent/tandrel");
    }
    void no_answer_shows_nothing() {
        QFETCH(QString, program);
        AppFixture f;
        ui::App& app = f.open();
        ui::App::_check_updates(program, QStringLiteral("http://127.0.0.1:1"),
                                QPointer<ui::App>(&app));
        QCoreApplication::processEvents();
        QVERIFY(app._update_banner->isHidden());
    }

    // The window asks by itself, once, and only after its first frame is painted.
    void the_window_starts_its_own_check_after_its_first_paint() {
        AppFixture f;
        std::atomic<int> paints{0};
        // Stays -1 if no request arrives, so the final check fails both for that and for a request
        // sent before any paint.
        std::atomic<int> paints_before_request{-1};
        test_support::LoopbackServer backend;
        backend.on(QStringLiteral("GET"), QStringLiteral("/version"),
                   [&](const httplib::Request&, httplib::Response& res) {
                       // Freezes the count at the moment of the request; later paints cannot alter
                       // the result.
                       paints_before_request = paints.load();
                       res.set_content(R"({"latest_version":"1.0.1"})", "application/json");
                   });
        f.update_check_program = TANDREL;
        ui::App& app = f.open(backend.base_url());
        // Attached before the event loop runs again, so the first paint is counted too.
        PaintCounter counter(app.centralWidget(), paints);
        QCOMPARE(ui::running_workers(), 0); // built and shown, not yet painted
        // Waiting here spins the event loop, which delivers the paint, lets the check start and
        // runs its banner task.
        QTRY_VERIFY(app._update_banner->isVisible());
        QCOMPARE(backend.request_count(), 1);
        QVERIFY(paints_before_request > 0);
    }

    void a_task_for_a_closed_window_is_dropped() {
        AppFixture f;
        ui::App& app = f.open();
        test_support::LoopbackServer version;
        version.reply(QStringLiteral("GET"), QStringLiteral("/version"), 200,
                      "{\"latest_version\":\"1.0.1\"}");
        // The task is queued while the window lives. The QPointer turns null once the window is
        // destroyed, which is how the task can tell; `app` itself dangles after the reset.
        ui::App::_check_updates(TANDREL, version.base_url(), QPointer<ui::App>(&app));
        f.app.reset(); // the window is gone before the posted task runs
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(BannerTest)
#include "banner_test.moc"

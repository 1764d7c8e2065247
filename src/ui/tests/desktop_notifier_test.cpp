// Notifications and task bar progress, received by a fake notification service and a fake task bar
// on the test's session bus. Both count only what this process sends, as tests run side by side on
// one bus.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app_fixture.h"
#include "scheduling/runner.h"
#include "ui/desktop_notifier.h"

using namespace Qt::StringLiterals;

namespace {

// One id serves three checks: the notification's icon, its desktop-entry hint and the address in
// the launcher updates.
const QString APP_ID = QStringLiteral(TANDREL_APP_ID);

// One received Notify call. Notify fills it by position, so the order of the fields has to match
// the list given there.
struct Notification {
    uint id = 0;
    QString app_name;
    QString app_icon;
    QString title;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The freedesktop notification service, on a connection of its own.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Takes a separate connection, so the notifier's calls cross the bus as they would to a real
    // service. The object is registered before the name is claimed, so that whoever finds the name
    // also finds something to answer.
    explicit FakeNotifications(bool markup)
        : m_markup(markup),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-notifications"))) {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                             QDBusConnection::ExportAllSlots);
        // Fails when another connection already owns the name; registered() lets a test see that
        // before it waits for calls in vain.
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Each test that needs the service builds a new one under the same names, so the service name,
    // the object and the named connection are all given up here.
    ~FakeNotifications() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    bool registered() const { return m_registered; }

    // Sends what a desktop sends when the notification's body is clicked: its id with the action
    // key "default".
    void click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        m_bus.send(signal);
    }

    QList<Notification> received; // from this process only

public Q_SLOTS:
    // "body-markup" is the only difference between the two answers, and the escaping test turns on
    // it.
    QStringList GetCapabilities() {
        return m_markup ? QStringList{u"body"_s, u"body-markup"_s, u"actions"_s}
                        : QStringList{u"body"_s, u"actions"_s};
    }
    uint Notify(const QString& app_name, uint, const QString& app_icon, const QString& title,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        // Ids are unique across callers, so a click on one of ours concerns no other process.
        const uint id = ++m_last_id;
        // message().service() is the caller's unique bus name, and baseService() that of this
        // process's shared session connection. Calls from other processes still get an id but are
        // not recorded.
        if (message().service() == QDBusConnection::sessionBus().baseService())
            received.append({id, app_name, app_icon, title, body, actions, hints});
        return id;
    }

private:
    bool m_markup;
    QDBusConnection m_bus;
    bool m_registered = false;
    // Raised before use, so the first id is 1; the notification protocol does not allow 0 as an
    // id.
    uint m_last_id = 0;
};

// A task bar: records this process's launcher entry updates as "progress" or "hidden".
class FakeTaskBar : public QObject {
    Q_OBJECT
public:
    // The sender filter lets through only updates from this process's own connection, and the
    // empty path accepts them from any object.
    FakeTaskBar() {
        QDBusConnection::sessionBus().connect(
            QDBusConnection::sessionBus().baseService(), QString(),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), this,
            SLOT(update(QString, QVariantMap)));
    }

    QStringList seen;

public Q_SLOTS:
    void update(const QString& app_uri, const QVariantMap& properties) {
        // A failed QVERIFY leaves only this slot: the running test is marked as failed and the
        // update is not recorded.
        QVERIFY(app_uri == QStringLiteral("application://%1.desktop").arg(APP_ID));
        // The value counts only while the bar is visible. Numbers are recorded in their shortest
        // form, so 1.0 becomes "1" and 0.25 stays "0.25".
        seen << (properties.value(QStringLiteral("progress-visible")).toBool()
                     ? QString::number(properties.value(QStringLiteral("progress")).toDouble())
                     : QStringLiteral("hidden"));
    }
};

// Makes `window` the inactive one by activating another window.
struct ElsewhereWindow {
    // Lives as long as the struct, so the window under test stays inactive until the end of the
    // scope.
    QWidget other;
    void activate() {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
};

} // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // QSKIP in initTestCase() skips every test of the class, not just this function.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (scripts/test starts one)");
    }

    // Only a run that ends while the window is not active is told; the click on it raises the
    // window again.
    void notifies_when_inactive_and_click_raises() {
        FakeNotifications service(false);
        QVERIFY(service.registered());
        QWidget window;
        ui::DesktopNotifier notifier(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The window is active at this point, so this run must leave no trace; a notification for
        // it would be the first one received below.
        notifier.run_ended(QStringLiteral("scraper"), QStringLiteral("Reddit Image Scraper"),
                           QStringLiteral("Done while watched"));

        ElsewhereWindow elsewhere;
        elsewhere.activate();
        QVERIFY(!window.isActiveWindow());
        notifier.run_ended(QStringLiteral("batch"), QStringLiteral("Batch scheduling"),
                           QStringLiteral("Done! 3 scheduled."));
        // Calls arrive in order: the first run's would have come first.
        QTRY_COMPARE(service.received.size(), 1);
        const Notification n = service.received.first();
        QCOMPARE(n.body, QStringLiteral("Done! 3 scheduled."));
        QCOMPARE(n.title, QStringLiteral("Batch scheduling"));
        QCOMPARE(n.app_name, QStringLiteral("Tandrel"));
        QCOMPARE(n.app_icon, APP_ID);
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), APP_ID);
        // Without this action among those offered, a desktop would have nothing to invoke on a
        // click.
        QVERIFY(n.actions.contains(QStringLiteral("default")));

        service.click(n.id);
        QTRY_VERIFY(window.isActiveWindow());
    }

    void outside_text_is_escaped_for_markup_data() {
        // The same message is sent in both rows; only a server that reads markup must get the
        // angle brackets and the ampersand as entities.
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("server reads markup")
            << true << "Error: &lt;a href=x&gt;1 &amp; 2&lt;/a&gt;";
        QTest::newRow("plain text server") << false << "Error: <a href=x>1 & 2</a>";
    }

    void outside_text_is_escaped_for_markup() {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        // Set up before the notifier, so that its capabilities can be asked for at any time. The
        // window is never shown and so counts as inactive, which lets the notification through.
        FakeNotifications service(markup);
        QWidget window;
        ui::DesktopNotifier notifier(&window);
        notifier.run_ended(QStringLiteral("kym"), QStringLiteral("Meme Scraper"),
                           QStringLiteral("Error: <a href=x>1 & 2</a>"));
        QTRY_COMPARE(service.received.size(), 1);
        QCOMPARE(service.received.first().body, body);
    }

    // The task bar follows the runs under way (their mean), and hears nothing once none is.
    void the_task_bar_shows_the_mean_progress_of_the_runs_under_way() {
        FakeTaskBar bar;
        QWidget window;
        ui::DesktopNotifier notifier(&window);
        // No run is under way yet, so ending one sends nothing: the expected list starts with the
        // progress after it.
        notifier.run_ended(QStringLiteral("batch"), QStringLiteral("Batch scheduling"), QString());
        notifier.run_progress(QStringLiteral("batch"), 0.0);
        notifier.run_progress(QStringLiteral("batch"), 0.5);
        notifier.run_progress(QStringLiteral("yt"), 0.0);
        notifier.run_progress(QStringLiteral("yt"), 0.00001); // too small a move to tell
        notifier.run_ended(QStringLiteral("batch"), QStringLiteral("Batch scheduling"), QString());
        notifier.run_progress(QStringLiteral("yt"), 1.0);
        notifier.run_ended(QStringLiteral("yt"), QStringLiteral("YouTube Shorts Scraper"),
                           QString());
        // Traced: batch at 0, then 0.5; with yt at 0 the mean is (0.5 + 0) / 2 = 0.25. The tiny
        // step adds no entry, and when batch ends yt still counts as 0, since 0.00001 would read
        // "1e-05". Then comes yt's 1, and "hidden" when the last run ends.
        const QStringList expected{u"0"_s, u"0.5"_s, u"0.25"_s, u"0"_s, u"1"_s, u"hidden"_s};
        QTRY_COMPARE(bar.seen, expected);
    }

    // The window's runs report through the notifier: a tool run from its panel, and the batch
    // runner's progress and summary.
    void window_reports_its_runs() {
        FakeNotifications service(false);
        FakeTaskBar bar;
        AppFixture f;
        ui::App& app = f.open();
        // The scraper's panel must be on show before its input and start button can be found.
        app._show_scraper();
        // Stands in for the download: it reports 1 of 2, which the task bar shows as 0.5, and
        // returns two saved images and their folder for the notification's text.
        app.set_scrape_run([](const ui::ScrapeRequest&, const scraper::ProgressCallback& progress,
                              const scraper::CancelCheck&) {
            progress(QStringLiteral("Downloading 1/2"), 1, 2, false);
            return scraper::RunResult{QStringLiteral("pics"), QStringLiteral("/media/pics"), 2, 0,
                                      0};
        });
        // Activated before the run starts, since a run that ended with the app's window active
        // would not be notified.
        ElsewhereWindow elsewhere;
        elsewhere.activate();
        f.find<QLineEdit>(QStringLiteral("scraper_input"))->setText(QStringLiteral("pics"));
        f.find<QPushButton>(QStringLiteral("scraper_start"))->click();
        QTRY_COMPARE(service.received.size(), 1);
        QCOMPARE(service.received[0].title, QStringLiteral("Reddit Image Scraper"));
        QCOMPARE(service.received[0].body, QStringLiteral("Done! 2 images saved to /media/pics"));
        QTRY_COMPARE(bar.seen, (QStringList{u"0"_s, u"0.5"_s, u"hidden"_s}));

        // Fed to the window directly, so no batch has to run. The scraper run is over by now, so
        // the mean is this run's 0.25 alone.
        app.show_run_event(scheduling::ProgressEvent{QStringLiteral("1 / 4"), 0.25, u"25%"_s});
        app.show_run_event(scheduling::SummaryEvent{
            {QStringLiteral("Done! 4 scheduled."), scheduling::StatusKind::Green}});
        // Both fakes keep collecting through the test, so the counts and the list include what the
        // scraper run left.
        QTRY_COMPARE(service.received.size(), 2);
        QCOMPARE(service.received[1].title, QStringLiteral("Batch scheduling"));
        QCOMPARE(service.received[1].body, QStringLiteral("Done! 4 scheduled."));
        QTRY_COMPARE(bar.seen,
                     (QStringList{u"0"_s, u"0.5"_s, u"hidden"_s, u"0.25"_s, u"hidden"_s}));
    }
};

QTEST_MAIN(DesktopNotifierTest)
#include "desktop_notifier_test.moc"

#include "ui/desktop_notifier.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "config/config.h"

namespace ui {
namespace {

const QString NOTIFICATIONS_SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString NOTIFICATIONS_PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString NOTIFICATIONS_INTERFACE = QStringLiteral("org.freedesktop.Notifications");
const QString LAUNCHER_INTERFACE = QStringLiteral("com.canonical.Unity.LauncherEntry");
// The action a server invokes when the notification itself is clicked.
const QString DEFAULT_ACTION = QStringLiteral("default");

QString desktop_id() {
    return QStringLiteral(TANDREL_APP_ID);
}

// The bus when it is there; connecting is a local socket, never a wait on another program.
std::optional<QDBusConnection> session_bus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

} // namespace

DesktopNotifier::DesktopNotifier(QWidget* window) : QObject(window), m_window(window) {}

template <typename Done> void DesktopNotifier::on_reply(const QDBusPendingCall& call, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                done(*finished);
                finished->deleteLater();
            });
}

void DesktopNotifier::run_progress(const QString& run, double fraction) {
    m_runs[run] = std::clamp(fraction, 0.0, 1.0);
    send_progress();
}

void DesktopNotifier::run_ended(const QString& run, const QString& title, const QString& summary) {
    m_runs.erase(run);
    send_progress();
    if (!m_window || m_window->isActiveWindow())
        return;
    auto bus = session_bus();
    if (!bus)
        return;
    // Asked afresh each time: a server may have started or been replaced since the last run.
    // Summary lines carry outside text (error messages, folder names), so a server that reads
    // markup gets it escaped.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH,
                                       NOTIFICATIONS_INTERFACE, QStringLiteral("GetCapabilities"));
    on_reply(bus->asyncCall(ask), [this, title, summary](const QDBusPendingCall& call) {
        const QDBusPendingReply<QStringList> reply = call;
        if (reply.isError())
            return; // no notification service: nothing to tell, nothing to report
        notify(title, summary, reply.value().contains(QStringLiteral("body-markup")));
    });
}

void DesktopNotifier::notify(const QString& title, const QString& body, bool markup) {
    auto bus = session_bus();
    if (!bus)
        return;
    if (!m_subscribed) {
        m_subscribed = true;
        bus->connect(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
                     QStringLiteral("ActionInvoked"), this, SLOT(on_action_invoked(uint, QString)));
        bus->connect(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
                     QStringLiteral("NotificationClosed"), this,
                     SLOT(on_notification_closed(uint, uint)));
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH,
                                       NOTIFICATIONS_INTERFACE, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktop_id()}};
    message << config::APP_NAME << uint(0) << desktop_id() << title
            << (markup ? body.toHtmlEscaped() : body)
            << QStringList{DEFAULT_ACTION, QStringLiteral("Show %1").arg(config::APP_NAME)} << hints
            << int(-1);
    on_reply(bus->asyncCall(message), [this](const QDBusPendingCall& call) {
        const QDBusPendingReply<uint> reply = call;
        if (!reply.isError())
            m_shown.insert(reply.value());
    });
}

void DesktopNotifier::on_action_invoked(uint id, const QString& action) {
    // The server tells every listener; only a click on one of ours raises the window.
    if (action == DEFAULT_ACTION && m_shown.contains(id))
        raise_window();
}

void DesktopNotifier::on_notification_closed(uint id, uint) {
    m_shown.remove(id);
}

void DesktopNotifier::raise_window() {
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopNotifier::send_progress() {
    // The mean of the runs under way; sent when it moves by a thousandth, and once more, hidden,
    // when the last run ends.
    int permille = -1;
    if (!m_runs.empty()) {
        double sum = 0;
        for (const auto& [run, fraction] : m_runs)
            sum += fraction;
        permille = int(std::lround(sum / double(m_runs.size()) * 1000));
    }
    if (permille == m_sent_permille)
        return;
    m_sent_permille = permille;
    auto bus = session_bus();
    if (!bus)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1Char('/') + desktop_id().replace(u'.', u'/'),
                                   LAUNCHER_INTERFACE, QStringLiteral("Update"));
    const QVariantMap properties{
        {QStringLiteral("progress"), permille < 0 ? 0.0 : permille / 1000.0},
        {QStringLiteral("progress-visible"), permille >= 0}};
    signal << QStringLiteral("application://%1.desktop").arg(desktop_id()) << properties;
    bus->send(signal);
}

} // namespace ui

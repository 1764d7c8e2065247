#pragma once

#include <map>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QDBusPendingCall;

namespace ui {

// Tells the desktop about the window's long runs (the batch and the three tools) over the session
// bus. A run that ends while the window is not the active one brings a notification with the
// run's summary line (freedesktop Notifications); clicking it raises the window. While any run is
// under way the task bar entry shows their progress (the launcher entry signal), and stops
// showing it when the last one ends. Where nobody listens (no session bus, no notification
// service, a task bar that ignores the signal) nothing is shown and nothing is reported.
//
// GUI thread only. Every bus call is asynchronous: nothing here waits for another program.
class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    // `window` is the one whose activity is checked and which a click raises; it owns the
    // notifier.
    explicit DesktopNotifier(QWidget* window);

    // The run named `run` (one name per kind of run) is under way, `fraction` (0..1) done.
    void run_progress(const QString& run, double fraction);
    // The run named `run` ended with `summary` on its status line; `title` says what ran.
    void run_ended(const QString& run, const QString& title, const QString& summary);

private Q_SLOTS:
    void on_action_invoked(uint id, const QString& action);
    void on_notification_closed(uint id, uint reason);

private:
    void notify(const QString& title, const QString& body, bool markup);
    void send_progress();
    void raise_window();
    template <typename Done> void on_reply(const QDBusPendingCall& call, Done done);

    QPointer<QWidget> m_window;
    bool m_subscribed = false;
    QSet<uint> m_shown; // ids of our notifications the server still shows
    std::map<QString, double> m_runs;
    int m_sent_permille = -1; // the progress last sent; -1 when none is shown
};

} // namespace ui

#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include "config/config.h"
#include "oauth/oauth.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace ui {

// The window through which the user connects Facebook Pages: it starts an authorisation at the
// backend, sends the browser to its address, waits for the outcome on a worker, lets the user
// tick the authorised Pages and imports them. Modal; it deletes itself when closed, and a worker
// that is still waiting then has its later reports dropped.
class ConnectFacebookDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectFacebookDialog)
public:
    // Builds and shows the dialog and returns at once. `on_save` runs after a successful import.
    ConnectFacebookDialog(QWidget* parent, std::function<void()> on_save, QString backend_url);

    std::function<void()> on_save;
    // The page entries of the completed authorisation, in the order received.
    QList<oauth::PageEntry> _pages;
    // One pair per shown entry: the entry and its check box.
    QList<QPair<oauth::PageEntry, QPointer<QCheckBox>>> _page_vars;

    QPointer<QPushButton> connect_btn;
    QPointer<QLabel> status_label;
    QPointer<QScrollArea> pages_frame;
    QPointer<QWidget> bottom_frame;

    void _start_connect();
    void _on_oauth_error(const QString& error);
    void _show_page_selection();
    void _import_selected();

private:
    // The worker's body: asks the backend to open an authorisation, then polls it (below).
    static void _connect_thread(const QString& backend_url,
                                const QPointer<ConnectFacebookDialog>& dialog);
    // Polls until the authorisation ends and posts every report and the outcome to the dialog,
    // which may be gone by then.
    static void _poll_thread(const QString& session_id, const QString& backend_url,
                             const QPointer<ConnectFacebookDialog>& dialog);

    // While the chosen Pages are stored, "Import Selected", "Cancel" and the boxes take no
    // clicks.
    void _set_importing(bool importing);

    QString m_backend_url;
    QPointer<QWidget> m_page_list;
};

} // namespace ui

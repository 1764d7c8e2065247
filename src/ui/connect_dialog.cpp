/*
 * Runs the connection of Facebook Pages as a chain of steps that alternate between the GUI thread
 * and workers. A click starts a worker that opens the authorisation and then polls it; each report
 * and the outcome come back as tasks posted to the GUI thread, which alone touches the widgets. A
 * finished authorisation fills the page list, and the ticked entries go to a second worker that
 * imports them. Workers hold the dialog through a QPointer and take copies of what they need,
 * because the dialog deletes itself on closing while they may still be running.
 */
#include "ui/connect_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/errors.h"
#include "oauth/oauth.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/workers.h"

namespace ui {
namespace {

const QString CONNECT_TEXT = QStringLiteral("Connect Facebook Account");
const QString CONNECTING_TEXT = QStringLiteral("Connecting...");

// Posts a task that runs only while the dialog is open: closing hides the dialog at once but
// deletes it later, and a closed dialog takes no more reports.
void post_while_open(const QPointer<ConnectFacebookDialog>& dialog, std::function<void()> task) {
    post_to_gui(dialog, [dialog, task = std::move(task)] {
        // Checked when the task runs, not when it is posted, so a close that happens in between
        // still stops it.
        if (dialog->isVisible())
            task();
    });
}

} // namespace

// Builds all the parts at once, but leaves the page list and the bottom buttons hidden until
// _show_page_selection has entries to offer. The members that later steps use are set here, before
// the dialog is shown.
ConnectFacebookDialog::ConnectFacebookDialog(QWidget* parent, std::function<void()> on_save_,
                                             QString backend_url)
    : QDialog(parent), on_save(std::move(on_save_)), m_backend_url(std::move(backend_url)) {
    setObjectName(QStringLiteral("connect_dialog"));
    // close() therefore ends the object's life as well: code that outlasts the dialog must hold a
    // QPointer, not a plain pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Connect Facebook Pages"));
    setFixedSize(500, 500);
    // Has to come before show(): Qt ignores a change of modality on a window that is already
    // visible.
    setWindowModality(Qt::ApplicationModal);
    setProperty("look", QStringLiteral("primary_bg"));
    setAttribute(Qt::WA_StyledBackground);

    auto* box = borderless_vbox(this);
    box->setAlignment(Qt::AlignTop);

    auto* heading = make_label(nullptr, QStringLiteral("Connect Facebook Pages"),
                               Theme::FONT_HEADING_LG(), Theme::TEXT_PRIMARY);
    stack(this, heading, QMargins(0, 20, 0, 5), Qt::AlignHCenter);

    auto* intro = make_label(nullptr,
                             QStringLiteral("Click below to connect your Facebook account.\n"
                                            "You'll be redirected to Facebook to authorize\n"
                                            "access to your pages."),
                             Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
    intro->setAlignment(Qt::AlignCenter);
    stack(this, intro, QMargins(0, 0, 0, 15), Qt::AlignHCenter);

    ButtonOptions big;
    big.height = 40;
    big.font = Theme::font(14, true);
    auto* button = _styled_button(
        nullptr, CONNECT_TEXT, QStringLiteral("primary"), 260, [this] { _start_connect(); }, big);
    button->setObjectName(QStringLiteral("connect_btn"));
    stack(this, button, QMargins(0, 10, 0, 10), Qt::AlignHCenter);
    connect_btn = button;

    // Across the dialog, wrapped: a long error text shows whole.
    auto* status = make_label(nullptr, QString(), Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
    status->setObjectName(QStringLiteral("connect_status"));
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    stack(this, status, QMargins(20, 8, 20, 8));
    status_label = status;

    auto* list = new QScrollArea;
    list->setObjectName(QStringLiteral("pages_frame"));
    // The content follows the width of the viewport; rows beyond the fixed height of 150 scroll.
    list->setWidgetResizable(true);
    list->setFixedHeight(150);
    list->setFrameShape(QFrame::NoFrame);
    list->setFocusPolicy(Qt::NoFocus); // Tab goes to its check boxes
    auto* list_content = new QWidget;
    list_content->setProperty("look", QStringLiteral("surface"));
    list_content->setAttribute(Qt::WA_StyledBackground);
    auto* list_box = borderless_vbox(list_content);
    list_box->setAlignment(Qt::AlignTop);
    list->setWidget(list_content);
    m_page_list = list_content;
    // The holder is hidden rather than the list, so its margins take no room either. To bring the
    // list back, show the holder, which _show_page_selection reaches as the parent of pages_frame.
    QWidget* list_holder = stack(this, list, QMargins(20, 10, 20, 10));
    list_holder->hide();
    pages_frame = list;

    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("bottom_frame"));
    auto* buttons_box = borderless_hbox(buttons);
    // Both buttons must stay below bottom_frame, since _set_importing finds them by searching its
    // children.
    auto* import = _styled_button(buttons, QStringLiteral("Import Selected"),
                                  QStringLiteral("success"), 140, [this] { _import_selected(); });
    import->setObjectName(QStringLiteral("import_btn"));
    auto* cancel = _styled_button(buttons, QStringLiteral("Cancel"), QStringLiteral("secondary"),
                                  100, [this] { close(); });
    cancel->setObjectName(QStringLiteral("cancel_btn"));
    buttons_box->addSpacing(8);
    buttons_box->addWidget(import);
    buttons_box->addSpacing(16);
    buttons_box->addWidget(cancel);
    buttons_box->addSpacing(8);
    QWidget* buttons_holder = stack(this, buttons, QMargins(0, 10, 0, 10), Qt::AlignHCenter);
    buttons_holder->hide();
    bottom_frame = buttons;
    box->addStretch(1); // everything stacks from the top

    show();
}

void ConnectFacebookDialog::_start_connect() {
    // A click while the start is under way finds the button disabled; nothing queues up.
    if (!connect_btn || !connect_btn->isEnabled())
        return;
    // The disabled button is also the mark of a running attempt. Only _on_oauth_error enables it
    // again.
    connect_btn->setEnabled(false);
    connect_btn->setText(CONNECTING_TEXT);
    status_label->setText(QStringLiteral("Starting authorization..."));
    set_label_color(status_label, Theme::TEXT_SECONDARY);
    // The address is copied into the worker's task, so the static _connect_thread needs nothing
    // from the dialog object.
    spawn_worker(QPointer<ConnectFacebookDialog>(this),
                 [url = m_backend_url](const QPointer<ConnectFacebookDialog>& dialog) {
                     _connect_thread(url, dialog);
                 });
}

void ConnectFacebookDialog::_connect_thread(const QString& backend_url,
                                            const QPointer<ConnectFacebookDialog>& dialog) {
    const oauth::OAuthStart start = oauth::start_oauth_flow(backend_url);
    if (!start) {
        post_while_open(dialog,
                        [dialog, error = start.error()] { dialog->_on_oauth_error(error); });
        return;
    }
    // The browser opens only for a dialog that is still open.
    post_while_open(dialog, [dialog, auth_url = start->auth_url] {
        oauth::open_browser_auth(auth_url);
        dialog->status_label->setText(QStringLiteral(
            "Waiting for Facebook authorization...\nComplete the login in your browser."));
        set_label_color(dialog->status_label, Theme::TEXT_PRIMARY);
    });
    // Polling starts without waiting for the task above, and goes on even when the dialog has been
    // closed by then.
    _poll_thread(start->session_id, backend_url, dialog);
}

void ConnectFacebookDialog::_poll_thread(const QString& session_id, const QString& backend_url,
                                         const QPointer<ConnectFacebookDialog>& dialog) {
    // Holds this worker until the polling returns; the callback passes on interim reports
    // meanwhile.
    const oauth::PollResult result = oauth::poll_oauth_status(
        session_id,
        [dialog](const QString& report) {
            post_while_open(dialog, [dialog, report] {
                dialog->status_label->setText(report);
                set_label_color(dialog->status_label, Theme::TEXT_PRIMARY);
            });
        },
        backend_url);
    if (!result) {
        post_while_open(dialog,
                        [dialog, error = result.error()] { dialog->_on_oauth_error(error); });
    } else if (!result->isEmpty()) {
        // The entries travel as a copy and are stored inside the task, so _pages changes on the
        // GUI thread only.
        post_while_open(dialog, [dialog, pages = *result] {
            dialog->_pages = pages;
            dialog->_show_page_selection();
        });
    }
    // Neither entries nor an error: the dialog keeps its waiting look until the user closes it.
}

// Puts the dialog back to its starting state with the error as status text, so another click can
// try again. The button is absent once the page list has replaced it.
void ConnectFacebookDialog::_on_oauth_error(const QString& error) {
    if (connect_btn) {
        connect_btn->setEnabled(true);
        connect_btn->setText(CONNECT_TEXT);
    }
    status_label->setText(error);
    set_label_color(status_label, Theme::ACCENT_RED);
}

void ConnectFacebookDialog::_show_page_selection() {
    if (connect_btn) {
        connect_btn->parentWidget()->hide(); // the button's holder leaves the window with it
        connect_btn->deleteLater();
        // Cleared by hand because deleteLater leaves the button alive for now, and the QPointer
        // would still point to it.
        connect_btn = nullptr;
    }
    status_label->setText(
        QStringLiteral("Found %1 page(s). Select which to import:").arg(_pages.size()));
    set_label_color(status_label, Theme::ACCENT_GREEN);

    // Rows from an earlier call go first, so a repeated call replaces the list instead of adding
    // to it. Deleting the parent takes the box along with its margins.
    for (const auto& [entry, box] : std::as_const(_page_vars))
        if (box)
            box->parentWidget()->deleteLater();
    _page_vars.clear();
    for (const oauth::PageEntry& entry : std::as_const(_pages)) {
        // Both values go into one arg call, which fills the markers in a single pass. A page named
        // "50%2 off" with ID 7 reads "50%2 off (ID: 7)"; two chained calls would give "507 off
        // (ID: 7)".
        auto* check = new QCheckBox(
            button_text(QStringLiteral("%1 (ID: %2)").arg(entry.page_name, entry.page_id)));
        check->setObjectName(QStringLiteral("page_check"));
        check->setChecked(true);
        style_toggle(check);
        check->setProperty("hover_color", Theme::BG_HOVER);
        stack(m_page_list, check, QMargins(10, 3, 10, 3), Qt::AlignLeft);
        // Keeping the entry beside its box lets the import read the choice without matching
        // positions in _pages.
        _page_vars.append({entry, check});
    }
    pages_frame->parentWidget()->show();
    bottom_frame->parentWidget()->show();
}

// Collects the ticked entries in the order shown: with three boxes and the second unticked, the
// first and third are imported. With none ticked it only shows a hint, and the buttons stay
// usable.
void ConnectFacebookDialog::_import_selected() {
    QList<oauth::PageEntry> chosen;
    for (const auto& [entry, box] : std::as_const(_page_vars))
        if (box && box->isChecked())
            chosen.append(entry);
    if (chosen.isEmpty()) {
        status_label->setText(QStringLiteral("Select at least one page"));
        set_label_color(status_label, Theme::ACCENT_ORANGE);
        return;
    }
    // Sealing the tokens waits on the credential store: the import runs on a worker, and the
    // buttons and boxes take no clicks meanwhile.
    _set_importing(true);
    status_label->setText(QStringLiteral("Importing pages..."));
    set_label_color(status_label, Theme::TEXT_SECONDARY);
    // The opener hears of an import that went through even when the dialog was closed while it
    // ran: the Pages are stored by then and its list must show them.
    QPointer<QObject> opener = parent() ? parent() : this;
    // The entries and the callback are copied in, because the dialog and its own on_save may be
    // gone before the import ends.
    spawn_worker(
        QPointer<ConnectFacebookDialog>(this),
        [chosen, opener, on_save = on_save](const QPointer<ConnectFacebookDialog>& dialog) {
            QString error;
            try {
                oauth::import_pages_from_oauth(chosen);
            } catch (const std::exception& e) {
                error = common::error_text(e);
            }
            if (!error.isEmpty()) {
                // The boxes keep their ticks, so the same selection can be tried again.
                post_to_gui(dialog, [dialog, error] {
                    dialog->_set_importing(false);
                    dialog->status_label->setText(QStringLiteral("Import failed: %1").arg(error));
                    set_label_color(dialog->status_label, Theme::ACCENT_RED);
                });
                return;
            }
            post_to_gui(opener, [on_save] {
                if (on_save)
                    on_save();
            });
            // The buttons are not enabled again on this path, as the dialog closes.
            post_to_gui(dialog, [dialog] { dialog->close(); });
        });
}

// Changes only whether the controls react; the ticks stay as they are. A box that no longer exists
// is skipped.
void ConnectFacebookDialog::_set_importing(bool importing) {
    for (QPushButton* button : bottom_frame->findChildren<QPushButton*>())
        button->setEnabled(!importing);
    for (const auto& [entry, box] : std::as_const(_page_vars))
        if (box)
            box->setEnabled(!importing);
}

} // namespace ui

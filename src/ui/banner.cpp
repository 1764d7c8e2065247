// The update banner at the top of the right side: blue when an update is available, red (and
// not dismissable) when it is required.
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>

#include "common/web_address.h"
#include "ui/app.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/workers.h"
#include "updater/updater.h"

namespace ui {
// Touches no widget: it waits for the child's answer on the worker and leaves the drawing to
// _show_update_banner on the GUI thread. No result, or one with neither flag set, ends here and
// the banner stays as it was.
void App::_check_updates(const QString& program, const QString& backend_url,
                         const QPointer<App>& app) {
    const std::optional<updater::UpdateResult> result =
        updater::check_for_updates_in_child(program, backend_url);
    if (!result || !(result->update_available || result->force_update))
        return;
    // The result is copied into the lambda because the local one is gone once this function
    // returns, which can be before the GUI thread runs the call.
    post_to_gui(app, [app, r = *result] { app->_show_update_banner(r); });
}

// Rebuilds the banner's content from scratch on each call, so a second result replaces the first
// instead of adding to it.
void App::_show_update_banner(const updater::UpdateResult& result) {
    QFrame* banner = _update_banner;
    if (!banner)
        return;
    // Remove everything inside the banner frame.
    delete banner->layout();
    // Deleting the layout leaves its widgets alive, so they go separately. Only direct children
    // are listed: each takes its own descendants with it, and a recursive list would still hold
    // pointers to those.
    for (QWidget* child : banner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;

    const bool forced = result.force_update;
    set_style_property(banner, "forced", forced);

    auto* box = new QHBoxLayout(banner);
    box->setContentsMargins(16, 8, 16, 8);
    box->setSpacing(0);

    // With latest_version "2.1" and message "Fixes login", an optional update reads "Update
    // available: v2.1 — Fixes login"; without a message it ends after the number.
    QString headline =
        forced ? QStringLiteral("Critical update required (v%1)").arg(result.latest_version)
               : QStringLiteral("Update available: v%1").arg(result.latest_version);
    if (!result.message.isEmpty())
        headline += QStringLiteral(" \u2014 %1").arg(result.message);
    // Plain text, so that markup in the message is shown as typed and not interpreted.
    auto* text = make_label(banner, headline, Theme::FONT_BODY_SM(), Theme::WHITE);
    text->setObjectName(QStringLiteral("banner_text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    box->addWidget(text, 1);

    QPushButton* download = nullptr;
    // The button exists only for an address that parses strictly and passes is_web_address;
    // otherwise the banner shows its text without a download.
    if (!result.download_url.isEmpty() &&
        common::is_web_address(QUrl(result.download_url, QUrl::StrictMode))) {
        download = new QPushButton(QStringLiteral("Download"), banner);
        download->setObjectName(QStringLiteral("banner_download"));
        download->setProperty("look", QStringLiteral("banner_download"));
        download->setProperty("forced", forced);
        download->setFont(Theme::FONT_BODY_SM());
        download->setFixedSize(90, 28);
        download->setCursor(Qt::PointingHandCursor);
        const QUrl url(result.download_url);
        connect(download, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
    }
    // A forced update gets no Dismiss button, so the user cannot hide the banner from within it.
    if (!forced) {
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), banner);
        dismiss->setObjectName(QStringLiteral("banner_dismiss"));
        dismiss->setProperty("look", QStringLiteral("banner_dismiss"));
        dismiss->setFont(Theme::FONT_CAPTION());
        dismiss->setFixedSize(70, 28);
        dismiss->setCursor(Qt::PointingHandCursor);
        connect(dismiss, &QPushButton::clicked, this, &App::_dismiss_update_banner);
        box->addSpacing(8);
        box->addWidget(dismiss);
    }
    // Added after Dismiss although it was created earlier, which puts Download at the right end of
    // the row.
    if (download) {
        box->addSpacing(8);
        box->addWidget(download);
    }
    banner->show();
}

// Only hides the frame; its content stays until _show_update_banner replaces it and shows the
// frame again.
void App::_dismiss_update_banner() {
    if (_update_banner)
        _update_banner->hide();
}

} // namespace ui

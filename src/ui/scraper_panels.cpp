// The three tool panels. Each builder replaces the right panel's content with its tool's panel.
#include <QLabel>

#include "ui/app.h"
#include "ui/theme.h"

namespace ui {
namespace {

void build_titled_panel(App& app, const QString& object_name, const QString& title) {
    QWidget* content = app._clear_right_panel();
    auto* heading = make_label(nullptr, title, Theme::FONT_HEADING_XL(), Theme::TEXT_PRIMARY);
    heading->setObjectName(object_name);
    stack(content, heading,
          QMargins(Theme::CARD_PAD_OUTER, Theme::CARD_PAD_OUTER, Theme::CARD_PAD_OUTER, 4));
}

} // namespace

void App::_build_scraper_panel() {
    build_titled_panel(*this, QStringLiteral("scraper_title"),
                       QStringLiteral("Reddit Image Scraper"));
}

void App::_build_kym_panel() {
    build_titled_panel(*this, QStringLiteral("kym_title"), QStringLiteral("Meme Scraper"));
}

void App::_build_yt_panel() {
    build_titled_panel(*this, QStringLiteral("yt_title"), QStringLiteral("YouTube Shorts Scraper"));
}

} // namespace ui

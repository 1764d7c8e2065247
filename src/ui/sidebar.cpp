// The sidebar: the Page list, selecting, adding, reconnecting and removing Pages, and the tool
// buttons with their navigation rules.
#include <QMessageBox>
#include <QPushButton>

#include "common/text.h"
#include "records/page.h"
#include "ui/app.h"
#include "ui/connect_dialog.h"
#include "ui/kit.h"

namespace ui {
namespace {

// A name longer than 22 characters shows its first 20 and "..." (23 in all). Characters, not
// UTF-16 units: a Page name with emoji is cut where the reader counts, never inside a character.
QString page_button_text(const QString& name) {
    const QString head = common::first_characters(name, 22);
    if (head.size() == name.size())
        return name;
    return common::first_characters(name, 20) + QStringLiteral("...");
}

} // namespace

void App::_refresh_page_list() {
    const QList<records::Page> pages = database::get_all_pages();
    page_listbox->clear_items();
    for (const records::Page& page : pages)
        _create_page_button(page, selected_page && selected_page->id == page.id);
    SidebarItem* active = nullptr;
    for (SidebarItem* item : page_listbox->items())
        if (item->is_active())
            active = item;
    // The list keeps its place, and the selected Page stays in view.
    page_listbox->settle(active);
}

void App::_create_page_button(const records::Page& page, bool active) {
    auto* button = new SidebarItem(button_text(page_button_text(page.name)));
    button->setObjectName(QStringLiteral("page_button"));
    button->setProperty("page_id", page.id);
    button->setToolTip(tooltip_text(page.name)); // the whole name, also when the button cuts it
    button->set_active(active);
    const qint64 id = page.id;
    connect(button, &QPushButton::clicked, this, [this, id] {
        storage_step([this, id] {
            // The record is read afresh; a Page that is gone by now is not shown.
            if (auto fresh = database::get_page(id))
                _select_page(*fresh);
        });
    });
    page_listbox->add_item(button);
}

void App::_select_page(const records::Page& page) {
    selected_page = page;
    _scraper_active = _kym_active = _yt_active = false;
    _update_scraper_btn();
    _update_kym_btn();
    _update_yt_btn();
    try {
        _refresh_page_list();
        _build_page_panel(page);
    } catch (...) {
        // A selection that storage stopped half-way ends in the empty state: the panel shown
        // before must not pass for this Page's (saving it would write another Page's settings
        // into this one), and a half-built panel is no panel.
        selected_page.reset();
        _build_empty_state();
        throw;
    }
}

void App::_add_page() {
    new ConnectFacebookDialog(
        this, [this] { _on_page_added(); }, m_options.backend_url);
}

void App::_on_page_added() {
    _refresh_page_list();
}

void App::_reconnect_page() {
    new ConnectFacebookDialog(
        this, [this] { _on_page_reconnected(); }, m_options.backend_url);
}

void App::_on_page_reconnected() {
    storage_step([this] {
        _refresh_page_list();
        if (!selected_page)
            return;
        if (auto fresh = database::get_page(selected_page->id))
            _select_page(*fresh);
    });
}

void App::_remove_page() {
    if (!selected_page)
        return;
    const records::Page page = *selected_page;
    const auto answer =
        ask_yes_no(this, QStringLiteral("Remove Page"),
                   QStringLiteral("Remove '%1'?\nThis deletes the page config and all post logs.")
                       .arg(page.name),
                   QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    storage_step([this, &page] {
        database::delete_page(page.id);
        selected_page.reset();
        _refresh_page_list();
        _build_empty_state();
    });
}

void App::_show_scraper() {
    selected_page.reset();
    _scraper_active = true;
    _kym_active = _yt_active = false;
    _update_scraper_btn();
    _update_kym_btn();
    _update_yt_btn();
    storage_step([this] { _refresh_page_list(); });
    _build_scraper_panel();
}

void App::_show_kym() {
    selected_page.reset();
    _kym_active = true;
    _scraper_active = _yt_active = false;
    _update_scraper_btn();
    _update_kym_btn();
    _update_yt_btn();
    storage_step([this] { _refresh_page_list(); });
    _build_kym_panel();
}

void App::_show_yt() {
    selected_page.reset();
    _yt_active = true;
    _scraper_active = _kym_active = false;
    _update_scraper_btn();
    _update_kym_btn();
    _update_yt_btn();
    storage_step([this] { _refresh_page_list(); });
    _build_yt_panel();
}

void App::_update_scraper_btn() {
    _scraper_btn->set_active(_scraper_active);
}
void App::_update_kym_btn() {
    _kym_btn->set_active(_kym_active);
}
void App::_update_yt_btn() {
    _yt_btn->set_active(_yt_active);
}

} // namespace ui

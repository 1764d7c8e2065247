// The sidebar: the Page list, selecting, adding, reconnecting and removing Pages, and the tool
// buttons with their navigation rules.
#include <utility>

#include <QMessageBox>
#include <QPushButton>

#include "records/page.h"
#include "ui/app.h"
#include "ui/connect_dialog.h"
#include "ui/kit.h"

namespace ui {

void App::_refresh_page_list() {
    const QList<records::Page> pages = database::get_all_pages();
    m_page_rows.clear();
    for (const records::Page& page : pages)
        _create_page_button(page, selected_page && selected_page->id == page.id);
    // The list keeps its place, and the selected Page stays in view.
    page_listbox->set_rows(std::exchange(m_page_rows, {}));
}

void App::_create_page_button(const records::Page& page, bool active) {
    // A row of the list, which paints it: no widget per Page.
    m_page_rows.append({page.id, page.name, active});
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

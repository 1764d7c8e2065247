// The three tool panels: Reddit images, Know Your Meme and YouTube Shorts. They are one family:
// each tool is described once (its texts, its limit, which rows it has and where its state lives
// on App), and one builder, start, worker body and assign card serve all three.
#include "ui/scraper_panels.h"

#include <algorithm>
#include <exception>

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QRegularExpression>

#include "common/errors.h"
#include "common/text.h"
#include "database/database.h"
#include "kym_scraper/kym_scraper.h"
#include "records/page.h"
#include "scraper/scraper.h"
#include "ui/app.h"
#include "ui/desktop_notifier.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/workers.h"
#include "yt_scraper/yt_scraper.h"

namespace ui {

// Brings the scraper to the one signature that ToolKind::real_run holds, so run_tool can call the
// three tools alike. This tool uses each field of the request and its result goes back unchanged.
scraper::RunResult real_reddit_run(const ScrapeRequest& request,
                                   const scraper::ProgressCallback& progress,
                                   const scraper::CancelCheck& cancel_check) {
    return scraper::scrape_subreddit(request.input, request.sort, request.count, request.folder,
                                     progress, cancel_check, request.save_captions);
}

// The same signature for a tool without an input box: request.input stays unread. The scraper has
// a result type of its own, so the shared one is rebuilt from it field by field.
scraper::RunResult real_kym_run(const ScrapeRequest& request,
                                const scraper::ProgressCallback& progress,
                                const scraper::CancelCheck& cancel_check) {
    const kym_scraper::RunResult r = kym_scraper::scrape_kym(
        request.sort, request.count, request.folder, progress, cancel_check, request.save_captions);
    // The source name is left empty because there is no subreddit or channel to name. No text
    // shows the gap: this tool's nothing_summary has no %1 to put it in.
    return scraper::RunResult{QString(), r.output_folder, r.downloaded, r.skipped, r.failed};
}

// The sort and the caption choice of the request are not passed on: the Shorts panel has neither a
// sort row nor a captions box, so start_tool never fills them from the screen here.
scraper::RunResult real_shorts_run(const ScrapeRequest& request,
                                   const scraper::ProgressCallback& progress,
                                   const scraper::CancelCheck& cancel_check) {
    return yt_scraper::scrape_shorts(request.input, request.count, request.folder, progress,
                                     cancel_check);
}

// Turns the text of the count field into a number from 1 to `limit`, or nothing when it is no
// whole number. Numbers out of range are pulled in, not refused: with a limit of 1000, "0" and
// "-3" become 1 and "5000" becomes 1000. Only a nothing makes start_tool show bad_count_message.
std::optional<int> read_count(const QString& text, int limit) {
    // The clamp works on the 64-bit value and the cast comes after it, so the value cast is
    // already between 1 and limit and fits an int.
    if (const std::optional<long long> n = common::parse_whole_number(text))
        return static_cast<int>(std::clamp<long long>(*n, 1, limit));
    // A whole number too long for 64 bits is still a whole number, far outside 1..limit.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+(_[0-9]+)*$"));
    // The pattern is anchored at both ends, so blanks around the number have to go first. Single
    // underscores between digits are accepted: "1_000" matches, "1__000" and "_1" do not.
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    // Too long to convert, so the sign alone decides which end of the range it lies beyond: thirty
    // nines with a limit of 200 give 200, the same with a minus in front gives 1.
    return trimmed.startsWith(u'-') ? 1 : limit;
}

// Everything in which the three panels differ. A friend of App: it names where each tool's state
// lives on the window, which the functions below reach through it.
struct ToolKind {
    // Also the name under which the desktop notifier is told of this tool's progress and end, so
    // it has to differ from tool to tool.
    QString key; // prefix of the panel's object names
    QString title;
    QString subtitle;
    // Empty also tells start_tool to skip the test for an empty input, so a tool with a title here
    // needs an empty_input_message as well.
    QString input_title; // empty: the tool has no input card
    QString input_placeholder;
    QString input_hint;
    QStringList sort_labels; // empty: no sort row
    QString count_label;
    int default_count = 0;
    // The upper end for read_count. limit_hint spells the same number out for the user, so the two
    // have to change together.
    int limit = 0;
    QString limit_hint;
    QString captions_label; // empty: no check box, the titles are always saved
    QString folder_placeholder;
    QString folder_hint;
    QString ready_text;
    QString start_text;
    QString busy_text;
    QString empty_input_message;
    QString bad_count_message;
    QString cancelled_summary;
    QString nothing_summary; // %1: the source name
    QString done_summary;    // %1: files saved, %2: output folder
    QString assign_text;
    QString tip; // empty: none

    // Where the tool's state lives on the window.
    std::atomic<bool> App::*busy;
    // Set on the GUI thread by cancel_tool and read on the worker between steps of the run, hence
    // atomic like the busy flag. start_tool resets it before each run.
    std::atomic<bool> App::*cancel;
    // The widgets of the tool's panel. build_tool_panel fills them anew each time, and a row the
    // tool does not have stays null, which is why the functions below test before they use one.
    ToolWidgets App::*widgets;
    std::map<QString, qint64> App::*pages_map;
    // A run function set on the window takes the place of real_run; while it is empty, real_run is
    // used. start_tool makes the choice at each start.
    ScrapeRun App::*run;
    quint64 App::*run_number; // the latest run started (GUI thread)
    scraper::RunResult (*real_run)(const ScrapeRequest&, const scraper::ProgressCallback&,
                                   const scraper::CancelCheck&);
    void (App::*start)();
    void (App::*cancel_method)();
    // The one method of this group that runs on a worker thread, so it must not touch widgets
    // itself. The others are called on the GUI thread.
    void (App::*worker)(const ScrapeJob&);
    void (App::*browse)();
    void (App::*show_card)();
    void (App::*assign)();

    static const ToolKind& reddit();
    static const ToolKind& kym();
    static const ToolKind& shorts();
};

namespace {

// The quoted caption mode has to read as it does in the page's settings. %1 is the plural name of
// the titles, as in "Reddit titles".
QString captions_tip(const QString& titles) {
    return QStringLiteral("Tip: With captions enabled, set your page's caption mode to "
                          "\"From captions.txt\" to use %1 as post captions.")
        .arg(titles);
}

} // namespace

// The description is built by the lambda on the first call and kept until the process ends; C++
// makes that first call safe from several threads. The functions below rely on that lifetime:
// workers and tasks waiting for the GUI thread keep plain pointers to it. Two tools must not share
// a member of App here, or a run of one would block or repaint the other.
const ToolKind& ToolKind::reddit() {
    static const ToolKind kind = [] {
        ToolKind s;
        s.key = QStringLiteral("scraper");
        s.title = QStringLiteral("Reddit Image Scraper");
        s.subtitle = QStringLiteral("Download images from any subreddit");
        s.input_title = QStringLiteral("Subreddit");
        s.input_placeholder = QStringLiteral("e.g. pugs, reddit.com/r/memes, r/funny");
        s.input_hint = QStringLiteral("Paste a subreddit URL or just type the name");
        // The menu offers the scraper's own labels, and the chosen label travels on unchanged as
        // request.sort. A label written by hand here could differ from what the scraper knows.
        for (const scraper::FilterOption& option : scraper::FILTER_OPTIONS)
            s.sort_labels << option.label;
        s.count_label = QStringLiteral("Max images:");
        s.default_count = 200;
        s.limit = 1000;
        s.limit_hint = QStringLiteral("(up to 1,000)");
        s.captions_label = QStringLiteral("Save Reddit post titles as captions");
        s.folder_placeholder = QStringLiteral("Auto-generated from subreddit name");
        s.folder_hint = QStringLiteral("Leave blank to auto-save to Desktop/<subreddit>/");
        s.ready_text = QStringLiteral("Ready to scrape");
        s.start_text = QStringLiteral("Scrape Images");
        s.busy_text = QStringLiteral("Scraping...");
        s.empty_input_message = QStringLiteral("Enter a subreddit first");
        s.bad_count_message = QStringLiteral("Enter a valid number for max images");
        s.cancelled_summary = QStringLiteral("Scrape cancelled");
        s.nothing_summary =
            QStringLiteral("No images found in r/%1. Try a different filter or subreddit.");
        // run_tool fills both places with a single two-argument arg() call, so a "%1" inside a
        // folder's name is not taken for a place to fill.
        s.done_summary = QStringLiteral("Done! %1 images saved to %2");
        s.assign_text =
            QStringLiteral("Assign this folder to a page so you can schedule these images.");
        s.tip = captions_tip(QStringLiteral("Reddit titles"));
        s.busy = &App::_scraping;
        s.cancel = &App::_scrape_cancel;
        s.widgets = &App::m_scrape_widgets;
        s.pages_map = &App::_assign_pages_map;
        s.run = &App::m_scrape_run;
        s.run_number = &App::m_scrape_run_number;
        s.real_run = &real_reddit_run;
        s.start = &App::_start_scrape;
        s.cancel_method = &App::_cancel_scrape;
        s.worker = &App::_run_scrape;
        s.browse = &App::_browse_scrape_folder;
        s.show_card = &App::_show_assign_card;
        s.assign = &App::_assign_folder_to_page;
        return s;
    }();
    return kind;
}

// The input texts stay empty, so the panel gets no input card, w.input stays null and start_tool
// goes straight to the count. Everything else follows the Reddit description with its own members
// of App.
const ToolKind& ToolKind::kym() {
    static const ToolKind kind = [] {
        ToolKind s;
        s.key = QStringLiteral("kym");
        s.title = QStringLiteral("Meme Scraper");
        s.subtitle = QStringLiteral("Download memes from Know Your Meme");
        for (const kym_scraper::FilterOption& option : kym_scraper::FILTER_OPTIONS)
            s.sort_labels << option.label;
        s.count_label = QStringLiteral("Max images:");
        s.default_count = 200;
        s.limit = 1000;
        s.limit_hint = QStringLiteral("(up to 1,000)");
        s.captions_label = QStringLiteral("Save meme titles as captions");
        s.folder_placeholder = QStringLiteral("Auto-saved to Desktop/KnowYourMeme/");
        s.folder_hint = QStringLiteral("Leave blank to auto-save to Desktop/KnowYourMeme/");
        s.ready_text = QStringLiteral("Ready to scrape");
        s.start_text = QStringLiteral("Scrape Memes");
        s.busy_text = QStringLiteral("Scraping...");
        s.bad_count_message = QStringLiteral("Enter a valid number for max images");
        s.cancelled_summary = QStringLiteral("Scrape cancelled");
        // Without a %1, unlike the other two tools; run_tool looks for the mark before it fills in
        // a source name.
        s.nothing_summary = QStringLiteral("No memes found. Try a different filter.");
        s.done_summary = QStringLiteral("Done! %1 memes saved to %2");
        s.assign_text =
            QStringLiteral("Assign this folder to a page so you can schedule these images.");
        s.tip = captions_tip(QStringLiteral("meme titles"));
        s.busy = &App::_kym_scraping;
        s.cancel = &App::_kym_cancel;
        s.widgets = &App::m_kym_widgets;
        s.pages_map = &App::_kym_assign_pages_map;
        s.run = &App::m_kym_run;
        s.run_number = &App::m_kym_run_number;
        s.real_run = &real_kym_run;
        s.start = &App::_start_kym;
        s.cancel_method = &App::_cancel_kym;
        s.worker = &App::_run_kym;
        s.browse = &App::_browse_kym_folder;
        s.show_card = &App::_show_kym_assign_card;
        s.assign = &App::_kym_assign_folder_to_page;
        return s;
    }();
    return kind;
}

// Sort labels, captions label and tip stay empty, so the panel has an input card but neither a
// sort row, a captions box nor the tip at its end.
const ToolKind& ToolKind::shorts() {
    static const ToolKind kind = [] {
        ToolKind s;
        s.key = QStringLiteral("yt");
        s.title = QStringLiteral("YouTube Shorts Scraper");
        s.subtitle = QStringLiteral("Download Shorts from any YouTube channel");
        s.input_title = QStringLiteral("Channel");
        s.input_placeholder = QStringLiteral("e.g. @natureclips, youtube.com/@natureclips");
        s.input_hint = QStringLiteral("Paste a YouTube channel URL or just type the @handle");
        s.count_label = QStringLiteral("Max videos:");
        s.default_count = 50;
        s.limit = 200;
        s.limit_hint = QStringLiteral("(up to 200)");
        s.folder_placeholder = QStringLiteral("Auto-generated from channel name");
        s.folder_hint = QStringLiteral("Leave blank to auto-save to Desktop/<channel>/");
        s.ready_text = QStringLiteral("Ready to download");
        s.start_text = QStringLiteral("Download Shorts");
        s.busy_text = QStringLiteral("Downloading...");
        s.empty_input_message = QStringLiteral("Enter a channel first");
        s.bad_count_message = QStringLiteral("Enter a valid number for max videos");
        s.cancelled_summary = QStringLiteral("Download cancelled");
        s.nothing_summary = QStringLiteral("No Shorts found for @%1. Check the channel name.");
        s.done_summary = QStringLiteral("Done! %1 Shorts saved to %2");
        s.assign_text =
            QStringLiteral("Assign this folder to a page so you can schedule these videos.");
        s.busy = &App::_yt_scraping;
        s.cancel = &App::_yt_cancel;
        s.widgets = &App::m_yt_widgets;
        s.pages_map = &App::_yt_assign_pages_map;
        s.run = &App::m_yt_run;
        s.run_number = &App::m_yt_run_number;
        s.real_run = &real_shorts_run;
        s.start = &App::_start_yt;
        s.cancel_method = &App::_cancel_yt;
        s.worker = &App::_run_yt;
        s.browse = &App::_browse_yt_folder;
        s.show_card = &App::_show_yt_assign_card;
        s.assign = &App::_yt_assign_folder_to_page;
        return s;
    }();
    return kind;
}

namespace {

// Joins key and part with an underscore: "kym" and "start" give "kym_start". The same part
// therefore has a different name in each of the three panels.
QString object_name(const ToolKind& kind, const char* part) {
    return kind.key + QLatin1Char('_') + QLatin1String(part);
}

// Fills the assign card's menu with the Page names in list order ("No pages yet" without any)
// and rebuilds its name map, in which a later Page wins over an earlier one of the same name.
void fill_assign_menu(App& app, const ToolKind& kind, const QList<records::Page>& pages) {
    ToolWidgets& w = app.*kind.widgets;
    std::map<QString, qint64>& map = app.*kind.pages_map;
    // The map is refreshed before the menu is looked for, so it follows the list even while no
    // panel has a menu to fill.
    map.clear();
    QStringList names;
    for (const records::Page& page : pages) {
        names << page.name;
        map[page.name] = page.id;
    }
    // This line stands in the menu only and gets no entry in the map, so choosing it makes
    // assign_folder_to_page answer "Add a page first".
    if (names.isEmpty())
        names << QStringLiteral("No pages yet");
    if (!w.assign_menu)
        return;
    w.assign_menu->clear();
    w.assign_menu->addItems(names);
    // The list cannot be empty here, since the line above fills in a placeholder, so first() has
    // something to return. Refilling always puts the choice back to the first name.
    w.assign_menu->set_value(names.first());
}

// The small hints of the tool panels.
QLabel* hint_label(const QString& text) {
    return make_label(nullptr, text, Theme::FONT_CAPTION(), Theme::TEXT_TERTIARY);
}

// Builds one tool's panel from its description, top to bottom, and stores the widgets that change
// later in the tool's ToolWidgets. Rows whose text is empty in the description are left out. The
// buttons call back through the member pointers of the description, so nothing here asks which
// tool it is.
void build_tool_panel(App& app, const ToolKind& kind) {
    QWidget* content = app.clear_right_panel();
    ToolWidgets& w = app.*kind.widgets;
    // Forgets the widgets of the panel just cleared before new ones are stored. Rows left out
    // below then stay null, which is how start_tool knows that there is no sort menu or captions
    // box to read.
    w = ToolWidgets{};
    const int side = Theme::CARD_PAD_OUTER;
    // Field labels of the settings card share one width, so their fields line up.
    const int field_label_width = 96;

    auto* title = make_label(nullptr, kind.title, Theme::FONT_HEADING_XL(), Theme::TEXT_PRIMARY);
    title->setObjectName(object_name(kind, "title"));
    stack(content, title, QMargins(side, side, side, 4));
    auto* subtitle = make_label(nullptr, kind.subtitle, Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
    subtitle->setObjectName(object_name(kind, "subtitle"));
    stack(content, subtitle, QMargins(side, 0, side, Theme::SECTION_GAP));

    if (!kind.input_title.isEmpty()) {
        auto [card, body] = _make_card(content, kind.input_title);
        card->setObjectName(object_name(kind, "input_card"));
        auto* entry = _styled_entry(nullptr, QString(), kind.input_placeholder, 420);
        entry->setObjectName(object_name(kind, "input"));
        // Enter takes the same way as the start button but does not depend on that button being
        // enabled, so the busy test in start_tool is what stops a second run.
        QObject::connect(entry, &QLineEdit::returnPressed, &app,
                         [&app, start = kind.start] { (app.*start)(); });
        stack(body, entry, QMargins(0, 0, 0, Theme::ELEMENT_GAP), Qt::AlignLeft);
        auto* hint = hint_label(kind.input_hint);
        hint->setObjectName(object_name(kind, "input_hint"));
        stack(body, hint, {});
        w.input = entry;
    }

    {
        auto [card, body] = _make_card(content, QStringLiteral("Settings"));
        card->setObjectName(object_name(kind, "settings_card"));
        if (!kind.sort_labels.isEmpty()) {
            QWidget* row = stack_row(body, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
            auto* label = make_label(nullptr, QStringLiteral("Sort by:"), Theme::FONT_BODY(),
                                     Theme::TEXT_SECONDARY);
            label->setFixedWidth(field_label_width);
            row_add(row, label);
            auto* menu = _styled_dropdown(nullptr, kind.sort_labels, 180);
            menu->setObjectName(object_name(kind, "sort"));
            row_add(row, menu);
            row_add_stretch(row);
            w.sort = menu;
        }
        {
            // The gap below the count row is wanted only when the captions row follows; otherwise
            // the card's own padding ends it.
            const bool more = !kind.captions_label.isEmpty();
            QWidget* row = stack_row(body, QMargins(0, 0, 0, more ? Theme::ELEMENT_GAP : 0));
            auto* label =
                make_label(nullptr, kind.count_label, Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
            label->setObjectName(object_name(kind, "count_label"));
            label->setFixedWidth(field_label_width);
            row_add(row, label);
            auto* entry =
                _styled_entry(nullptr, QString::number(kind.default_count), QString(), 80);
            entry->setObjectName(object_name(kind, "count"));
            row_add(row, entry, 0, 8);
            auto* limit = hint_label(kind.limit_hint);
            limit->setObjectName(object_name(kind, "limit_hint"));
            row_add(row, limit);
            row_add_stretch(row);
            w.count = entry;
        }
        if (!kind.captions_label.isEmpty()) {
            QWidget* row = stack_row(body, {});
            auto* check = new QCheckBox(kind.captions_label);
            check->setObjectName(object_name(kind, "captions"));
            // Ticked from the start, so titles are saved unless the user turns it off. Being built
            // anew, the panel forgets an earlier choice.
            check->setChecked(true);
            style_toggle(check);
            check->setCursor(Qt::PointingHandCursor);
            row_add(row, check, 0, 8);
            row_add(row, hint_label(QStringLiteral("(saved as captions.txt)")));
            row_add_stretch(row);
            w.captions = check;
        }
    }

    {
        auto [card, body] = _make_card(content, QStringLiteral("Save To"));
        card->setObjectName(object_name(kind, "save_card"));
        QWidget* row = stack_row(body, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
        auto* entry = _styled_entry(nullptr, QString(), kind.folder_placeholder, 380);
        entry->setObjectName(object_name(kind, "folder"));
        row_add(row, entry, 0, 8);
        auto* browse =
            _styled_button(nullptr, QStringLiteral("Browse"), QStringLiteral("secondary"), 80,
                           [&app, browse = kind.browse] { (app.*browse)(); });
        browse->setObjectName(object_name(kind, "browse"));
        row_add(row, browse);
        row_add_stretch(row);
        auto* hint = hint_label(kind.folder_hint);
        hint->setObjectName(object_name(kind, "folder_hint"));
        stack(body, hint, {});
        w.folder = entry;
    }

    {
        auto [card, body] = _make_card(content, QStringLiteral("Progress"));
        card->setObjectName(object_name(kind, "progress_card"));
        QWidget* row = stack_row(body, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
        auto* status =
            make_label(nullptr, kind.ready_text, Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
        status->setObjectName(object_name(kind, "status"));
        status->setWordWrap(true);
        row_add(row, status, 0, 12);
        // The status takes all the free width, which keeps the percentage at the right edge and
        // gives long messages room to wrap. The row's layout has to be a QHBoxLayout: for another
        // kind the cast gives null.
        qobject_cast<QHBoxLayout*>(row->layout())->setStretchFactor(status, 1);
        auto* percent = make_label(nullptr, QString(), Theme::font(13, true), Theme::ACCENT_BLUE);
        percent->setObjectName(object_name(kind, "percent"));
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row_add(row, percent);
        auto* bar = make_progress_bar(nullptr);
        bar->setObjectName(object_name(kind, "bar"));
        stack(body, bar, {});
        w.status = status;
        w.percent = percent;
        w.bar = bar;
    }

    {
        QWidget* row = stack_row(content, QMargins(side, 0, side, Theme::SECTION_GAP));
        auto* start = _styled_button(nullptr, kind.start_text, QStringLiteral("primary"), 160,
                                     [&app, start = kind.start] { (app.*start)(); });
        start->setObjectName(object_name(kind, "start"));
        row_add(row, start, 0, 8);
        auto* cancel =
            _styled_button(nullptr, QStringLiteral("Cancel"), QStringLiteral("secondary"), 100,
                           [&app, cancel = kind.cancel_method] { (app.*cancel)(); });
        cancel->setObjectName(object_name(kind, "cancel"));
        // There is nothing to cancel yet; start_tool enables it and the last task of run_tool
        // disables it again.
        cancel->setEnabled(false);
        row_add(row, cancel);
        row_add_stretch(row);
        w.start = start;
        w.cancel = cancel;
    }

    if (!kind.tip.isEmpty()) {
        auto* tip = hint_label(kind.tip);
        tip->setObjectName(object_name(kind, "tip"));
        tip->setWordWrap(true);
        // A wrapping label has no natural width of its own, so a fixed one settles where its lines
        // break and how tall it becomes.
        tip->setFixedWidth(500);
        tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stack(content, tip, QMargins(side, 0, side, Theme::SECTION_GAP), Qt::AlignLeft);
    }

    // The assign card, last in the panel and hidden until a run has saved files.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Use as Media Folder"));
        card->setObjectName(object_name(kind, "assign_card"));
        // The widget around the card is what gets hidden, shown and kept as assign_card.
        // show_assign_card tests isHidden() on the same widget, so the two must go on meaning the
        // same one.
        QWidget* holder = card->parentWidget();
        holder->hide();
        auto* text =
            make_label(nullptr, kind.assign_text, Theme::FONT_CAPTION(), Theme::TEXT_SECONDARY);
        text->setObjectName(object_name(kind, "assign_text"));
        text->setWordWrap(true);
        stack(body, text, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
        QWidget* row = stack_row(body, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
        auto* menu = _styled_dropdown(nullptr, {}, 280);
        menu->setObjectName(object_name(kind, "assign_menu"));
        row_add(row, menu, 0, 8);
        auto* set = _styled_button(nullptr, QStringLiteral("Set Folder"), QStringLiteral("success"),
                                   120, [&app, assign = kind.assign] { (app.*assign)(); });
        set->setObjectName(object_name(kind, "assign_btn"));
        row_add(row, set);
        row_add_stretch(row);
        auto* status = make_label(nullptr, QString(), Theme::FONT_CAPTION(), Theme::TEXT_SECONDARY);
        status->setObjectName(object_name(kind, "assign_status"));
        stack(body, status, {});
        w.assign_card = holder;
        w.assign_menu = menu;
        w.assign_status = status;
    }

    // The Page list is read once here; showing the card reads it again.
    QList<records::Page> pages;
    // The result is not looked at: when the read fails, `pages` stays empty, the menu says "No
    // pages yet" and the rest of the panel is still usable.
    app.storage_step([&pages] { pages = database::get_all_pages(); });
    fill_assign_menu(app, kind, pages);
}

// Reads the panel into a ScrapeRequest, marks the tool busy, turns the panel to its running look
// and hands the job to a worker. Every refusal comes before the first change of state, so a press
// that is turned down leaves only a message. Call it on the GUI thread: it reads widgets and
// raises the run number.
void start_tool(App& app, const ToolKind& kind) {
    if ((app.*kind.busy).load())
        return;
    ToolWidgets& w = app.*kind.widgets;
    // Each tool's panel has these three, so a missing one means the panel is not there to read
    // from.
    if (!w.start || !w.count || !w.folder)
        return;

    ScrapeRequest request;
    if (!kind.input_title.isEmpty()) {
        request.input = w.input ? w.input->text().trimmed() : QString();
        // The text is trimmed first, so blanks alone count as no input. The trimmed text is also
        // what the scraper receives.
        if (request.input.isEmpty()) {
            set_status(w.status, kind.empty_input_message, Theme::ACCENT_ORANGE);
            return;
        }
    }
    const std::optional<int> count = read_count(w.count->text(), kind.limit);
    if (!count) {
        set_status(w.status, kind.bad_count_message, Theme::ACCENT_ORANGE);
        return;
    }
    request.count = *count;
    // An empty folder is no error here, unlike an empty input: it goes on to the scraper as it is,
    // as the hint under the field tells the user.
    request.folder = w.folder->text().trimmed();
    // A tool without this row leaves the request's default in place; the same holds for the
    // captions box below.
    if (w.sort)
        request.sort = w.sort->value();
    if (w.captions)
        request.save_captions = w.captions->isChecked();

    (app.*kind.busy) = true;
    (app.*kind.cancel) = false;
    // Cancel works before the start button stops: focus moves over to it, nothing scrolls.
    if (w.cancel)
        w.cancel->setEnabled(true);
    disable_in_place(w.start, w.cancel);
    w.start->setText(kind.busy_text);
    if (w.bar)
        set_fraction(w.bar, 0.0);
    if (w.percent)
        w.percent->setText(QStringLiteral("0%"));
    app.desktop_notifier().run_progress(kind.key, 0.0);

    // Chosen on the GUI thread and copied into the job, so changing the member later does not
    // touch a run already started.
    const ScrapeRun& replacement = app.*kind.run;
    const QPointer<App> guard(&app);
    // Raising the number here is what makes an older run's waiting tasks stale: if the last run
    // was 3, this job carries 4 and tasks marked 3 are dropped from now on.
    ScrapeJob job{replacement ? replacement : ScrapeRun(kind.real_run), request, guard,
                  ++(app.*kind.run_number)};
    // The job moves into the task, which keeps it alive while run_tool works with a reference to
    // it. What run_tool posts may run after that, so those tasks copy what they need.
    spawn_worker(guard, [worker = kind.worker, job = std::move(job)](const QPointer<App>& window) {
        ((*window).*worker)(job);
    });
}

// The worker body. It touches no widget: every change is posted to the GUI thread, where it
// addresses the tool's panel as it is then (and is dropped while that panel is not shown). The
// window outlives every worker, because closing it ends the process.
//
// Every change belongs to its run. The busy flag is cleared here, before the last changes run on
// the GUI thread, and Enter in the input box starts a run without going through the disabled
// start button: a run started in that gap owns the panel, and what is left of the older run is
// dropped, so its idle buttons never land on the newer run.
void run_tool(App& app, const ToolKind& kind, const ScrapeJob& job) {
    std::atomic<bool>& cancel = app.*kind.cancel;
    App* window = &app;
    // The tasks posted below can run after this function has returned. They take these two
    // pointers by value, because both the window and the static description are still there then,
    // while the local references are not.
    const ToolKind* tool = &kind;
    // Wraps a change so that it runs on the GUI thread and only while its run is the latest. The
    // number is copied now but compared when the task runs, on the thread that also raises it, so
    // no lock is needed. A task of run 3 that comes up after run 4 has started does nothing.
    const auto post = [&job, window, tool](std::function<void()> task) {
        post_to_gui(job.app, [window, tool, number = job.number, task = std::move(task)] {
            if (window->*tool->run_number == number)
                task();
        });
    };
    QString summary; // the last status line the run posts
    // Notes the text on the worker at once and posts the label's change for later. The final task
    // thus gets the last text given here even though the label may not show it yet.
    const auto post_status = [&](const QString& text, const QColor& color) {
        summary = text;
        post([window, tool, text, color] {
            set_status((window->*tool->widgets).status, text, color);
        });
    };

    // Called by the scraper while it runs. It works out the numbers on the worker and posts copies
    // of them. Its messages go to the label but not into `summary`, so the closing notification
    // carries the outcome and not the last step.
    const scraper::ProgressCallback progress = [&](const QString& message, int current, int total,
                                                   bool) {
        // A total of zero, when the scraper does not know it yet, gives an empty bar instead of a
        // division by zero; 30 of 120 gives 0.25.
        const double fraction = total > 0 ? double(current) / double(total) : 0.0;
        const QString percent = common::percent_text(current, total);
        post([window, tool, message, fraction, percent] {
            window->desktop_notifier().run_progress(tool->key, fraction);
            ToolWidgets& w = window->*tool->widgets;
            set_status(w.status, message, Theme::TEXT_PRIMARY);
            if (w.bar)
                set_fraction(w.bar, fraction);
            if (w.percent)
                w.percent->setText(percent);
        });
    };
    const scraper::CancelCheck cancel_check = [&cancel] { return cancel.load(); };

    try {
        const scraper::RunResult result = job.run(job.request, progress, cancel_check);
        // Cancel is looked at first, so a stopped run says so however many files it saved. The
        // "nothing found" text needs both counts at zero: with files that failed, something was
        // found, and the summary with its count is shown.
        if (cancel.load())
            post_status(kind.cancelled_summary, Theme::ACCENT_ORANGE);
        else if (result.downloaded == 0 && result.failed == 0)
            post_status(kind.nothing_summary.contains(QLatin1String("%1"))
                            ? kind.nothing_summary.arg(result.source_name)
                            : kind.nothing_summary,
                        Theme::ACCENT_ORANGE);
        else
            post_status(
                kind.done_summary.arg(QString::number(result.downloaded), result.output_folder),
                Theme::ACCENT_GREEN);
        // Files were saved, even by a run cancelled half-way: offer their folder.
        if (result.downloaded > 0) {
            // The folder field is more than a display: assign_folder_to_page stores what it holds.
            // It is therefore set to the folder really used, which matters when the user left it
            // blank, and before the card that offers it is shown.
            post([window, tool, folder = result.output_folder] {
                ToolWidgets& w = window->*tool->widgets;
                if (w.folder)
                    w.folder->setText(folder);
                // Full even when the run saved fewer files than asked for or was cancelled: the
                // last progress report may have stopped short.
                if (w.bar)
                    set_fraction(w.bar, 1.0);
                if (w.percent)
                    w.percent->setText(QStringLiteral("100%"));
                if (w.assign_card)
                    (window->*tool->show_card)();
            });
        }
    } catch (const common::InputError& e) {
        // Shown whole and without a prefix, unlike other failures. Handlers are tried in order, so
        // this one and the next have to stand before the one for std::exception.
        post_status(common::error_text(e), Theme::ACCENT_RED);
    } catch (const common::EncodingError& e) {
        post_status(common::error_text(e), Theme::ACCENT_RED);
    } catch (const std::exception& e) {
        // Messages of other exceptions can be of any length, so only the first 80 characters
        // follow the prefix.
        post_status(QStringLiteral("Error: ") + common::first_characters(common::error_text(e), 80),
                    Theme::ACCENT_RED);
    } catch (...) {
        // Takes whatever is left, so that control goes on to the line that clears the busy flag.
        // With the flag left set, start_tool would ignore every later press for this tool.
        post_status(QStringLiteral("Error: unknown failure"), Theme::ACCENT_RED);
    }

    (app.*kind.busy) = false;
    // The run's last task, posted after its status and folder changes. `summary` is copied in,
    // since the local is gone once the worker returns.
    post([window, tool, summary] {
        window->desktop_notifier().run_ended(tool->key, tool->title, summary);
        ToolWidgets& w = window->*tool->widgets;
        if (w.start) {
            w.start->setEnabled(true);
            w.start->setText(tool->start_text);
        }
        // The start button is enabled first because focus moves over to it, the reverse of the
        // order in start_tool.
        disable_in_place(w.cancel, w.start);
    });
}

// A press that comes too late does no harm to the next run, since start_tool clears the flag
// before it spawns the worker.
void cancel_tool(App& app, const ToolKind& kind) {
    // Only the flag: the run notices it at its next cancel point and the screen changes then.
    (app.*kind.cancel) = true;
}

void browse_folder(App& app, const ToolKind& kind) {
    ToolWidgets& w = app.*kind.widgets;
    if (!w.folder)
        return;
    const auto chosen =
        choose_folder(&app, QStringLiteral("Select Output Folder"), w.folder->text());
    // `w` refers to the window's own record and not to a copy, so this second test sees the panel
    // as it is after the dialog. Nothing chosen leaves the field as it was.
    if (chosen && w.folder)
        w.folder->setText(*chosen);
}

// Reads the Page list again, because Pages may have been added or renamed since the panel was
// built, then refills the menu and shows the card. run_tool gets here through ToolKind::show_card
// once files were saved.
void show_assign_card(App& app, const ToolKind& kind) {
    ToolWidgets& w = app.*kind.widgets;
    if (!w.assign_card)
        return;
    QList<records::Page> pages;
    // When the list cannot be read, the menu keeps its old names and a hidden card stays hidden.
    if (!app.storage_step([&pages] { pages = database::get_all_pages(); }))
        return;
    fill_assign_menu(app, kind, pages);
    // Removes the answer to an earlier "Set Folder", which spoke of the previous run's folder.
    if (w.assign_status)
        w.assign_status->clear();
    // Built last in the panel, so showing it puts it below everything else; a card already
    // shown keeps its place. Shown now, it may stand below the fold: the panel scrolls to it,
    // once.
    if (w.assign_card && w.assign_card->isHidden()) {
        w.assign_card->show();
        // Only after show(): a hidden widget takes no room in the layout, so there would be no
        // place to scroll to.
        scroll_into_view(app.right_panel, w.assign_card);
    }
}

// Stores the folder field as the media folder of the Page chosen in the menu. The menu only knows
// names, so the id comes from the map that fill_assign_menu built together with it.
void assign_folder_to_page(App& app, const ToolKind& kind) {
    ToolWidgets& w = app.*kind.widgets;
    if (!w.assign_menu || !w.folder)
        return;
    const QString name = w.assign_menu->value();
    const std::map<QString, qint64>& map = app.*kind.pages_map;
    const auto found = map.find(name);
    // Reached when the menu holds "No pages yet", which has no entry in the map.
    if (found == map.end()) {
        set_status(w.assign_status, QStringLiteral("Add a page first"), Theme::ACCENT_ORANGE);
        return;
    }
    // Stored as it stands: run output or the user's own edit, without a test that it exists.
    const QString folder = w.folder->text().trimmed();
    // An empty value is refused so that a Page's stored folder is not wiped by a press before any
    // run or choice.
    if (folder.isEmpty()) {
        set_status(w.assign_status, QStringLiteral("No folder to assign"), Theme::ACCENT_ORANGE);
        return;
    }
    const qint64 page_id = found->second;
    // Only the image_folder field is written; the Page's other settings are not part of the
    // update. When the step fails, the success line below is not shown.
    if (!app.storage_step([page_id, &folder] {
            database::update_page(page_id, {{QStringLiteral("image_folder"), folder}});
        }))
        return;
    set_status(w.assign_status, QStringLiteral("Folder set for %1!").arg(name),
               Theme::ACCENT_GREEN);
}

} // namespace

// From here on each method only ties one tool's description to a shared function. They exist as
// methods of App so that ToolKind can point to them: a click goes from the button through
// kind.start to _start_scrape and from there to start_tool.
void App::_build_scraper_panel() {
    build_tool_panel(*this, ToolKind::reddit());
}
void App::_build_kym_panel() {
    build_tool_panel(*this, ToolKind::kym());
}
void App::_build_yt_panel() {
    build_tool_panel(*this, ToolKind::shorts());
}

void App::_start_scrape() {
    start_tool(*this, ToolKind::reddit());
}
void App::_start_kym() {
    start_tool(*this, ToolKind::kym());
}
void App::_start_yt() {
    start_tool(*this, ToolKind::shorts());
}

void App::_cancel_scrape() {
    cancel_tool(*this, ToolKind::reddit());
}
void App::_cancel_kym() {
    cancel_tool(*this, ToolKind::kym());
}
void App::_cancel_yt() {
    cancel_tool(*this, ToolKind::shorts());
}

// These three run on the worker thread, called by the task that start_tool spawns. Work that
// touches widgets belongs in the tasks run_tool posts, not here.
void App::_run_scrape(const ScrapeJob& job) {
    run_tool(*this, ToolKind::reddit(), job);
}
void App::_run_kym(const ScrapeJob& job) {
    run_tool(*this, ToolKind::kym(), job);
}
void App::_run_yt(const ScrapeJob& job) {
    run_tool(*this, ToolKind::shorts(), job);
}

void App::_browse_scrape_folder() {
    browse_folder(*this, ToolKind::reddit());
}
void App::_browse_kym_folder() {
    browse_folder(*this, ToolKind::kym());
}
void App::_browse_yt_folder() {
    browse_folder(*this, ToolKind::shorts());
}

// Called through ToolKind::show_card by the task run_tool posts after files were saved, so on the
// GUI thread.
void App::_show_assign_card() {
    show_assign_card(*this, ToolKind::reddit());
}
void App::_show_kym_assign_card() {
    show_assign_card(*this, ToolKind::kym());
}
void App::_show_yt_assign_card() {
    show_assign_card(*this, ToolKind::shorts());
}

// The "Set Folder" buttons end here. Each tool reads its own folder field, menu and name map, so
// the three panels do not affect one another.
void App::_assign_folder_to_page() {
    assign_folder_to_page(*this, ToolKind::reddit());
}
void App::_kym_assign_folder_to_page() {
    assign_folder_to_page(*this, ToolKind::kym());
}
void App::_yt_assign_folder_to_page() {
    assign_folder_to_page(*this, ToolKind::shorts());
}

} // namespace ui

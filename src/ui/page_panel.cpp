// The page settings panel: a Page's name with its token badge, its settings cards, the batch
// progress card, the action row and the status line.
#include <exception>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QRadioButton>

#include "captions/captions.h"
#include "common/errors.h"
#include "common/seams.h"
#include "common/text.h"
#include "database/database.h"
#include "facebook_api/facebook_api.h"
#include "media/media.h"
#include "records/caption_map.h"
#include "records/post_times.h"
#include "scheduling/planner.h"
#include "ui/app.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/workers.h"

namespace ui {
namespace {

const QStringList HOURS = QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12").split(u' ');
const QStringList MINUTES = QStringLiteral("00 05 10 15 20 25 30 35 40 45 50 55").split(u' ');
const QStringList AMPM = {QStringLiteral("AM"), QStringLiteral("PM")};

QStringList day_values() {
    QStringList days;
    for (int d = 1; d <= 30; ++d)
        days << QString::number(d);
    return days;
}

QString media_type_hint(const QString& mode) {
    if (mode == records::media_mode::REELS)
        return QStringLiteral("Only videos will be posted as Facebook Reels");
    if (mode == records::media_mode::BOTH)
        return QStringLiteral("Photos posted as feed posts, videos posted as Reels");
    return QStringLiteral("Only photos will be scheduled as feed posts");
}

// A row of radio buttons bound to `var`, each with 20 to its right.
void add_radio_row(QWidget* parent, StringVar* var, const QList<QPair<QString, QString>>& choices,
                   const QString& name_prefix) {
    QWidget* row = stack_row(parent, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
    for (const auto& [text, value] : choices) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(name_prefix + value);
        style_toggle(radio);
        radio->setCursor(Qt::PointingHandCursor);
        var->bind_radio(radio, value);
        row_add(row, radio, 0, 20);
    }
    row_add_stretch(row);
}

// What the page panel shows about the Page's folder, worked out on a worker: the counts line and
// the captions line (no line: empty text).
struct FolderReport {
    QString counts;
    QColor counts_color = Theme::TEXT_SECONDARY;
    QString captions;
    QColor captions_color;
};

// Reads the folder listing, the post log and captions.txt. Runs on a worker: each can wait on
// the disk (a folder of thousands of files, a log of many thousands of rows, a large captions
// file).
FolderReport read_folder_report(const records::Page& page) {
    FolderReport report;
    // Every media file of the folder, whatever media type the Page posts; a folder that cannot
    // be read counts as holding nothing.
    QStringList names;
    int unreadable_names = 0; // left out of the other counts
    try {
        const media::FolderScan scan = media::scan_media_folder(page.image_folder);
        names = scan.names;
        unreadable_names = scan.unreadable_names;
    } catch (const std::exception&) {
    }
    const media::MediaCounts kinds = media::count_media(names);
    const QString files = QStringLiteral("%1 files (%2 photos, %3 videos)")
                              .arg(names.size())
                              .arg(kinds.photos)
                              .arg(kinds.videos);
    try {
        const qsizetype unposted =
            scheduling::unposted_files(names, page.id, &database::read_logged_names).size();
        report.counts = QStringLiteral("%1, %2 not yet posted").arg(files).arg(unposted);
        if (unreadable_names > 0)
            report.counts += QStringLiteral(", ") + unreadable_names_text(unreadable_names);
    } catch (const std::exception& e) {
        report.counts =
            QStringLiteral("%1; the post log cannot be read: %2").arg(files, common::error_text(e));
        report.counts_color = Theme::ACCENT_ORANGE;
    }

    // Decided once, from the stored folder and caption mode.
    const QString file = QDir(page.image_folder).filePath(records::CAPTIONS_FILE);
    if (!page.image_folder.isEmpty() && QFileInfo::exists(file)) {
        try {
            const auto entries = captions::load_captions_from_file(page.image_folder);
            report.captions = QStringLiteral("captions.txt found (%1 entries)").arg(entries.size());
            report.captions_color = Theme::ACCENT_GREEN;
        } catch (const std::exception& e) {
            report.captions =
                QStringLiteral("captions.txt cannot be read: %1").arg(common::error_text(e));
            report.captions_color = Theme::ACCENT_ORANGE;
        }
    } else if (page.caption_mode == records::caption_mode::FILE) {
        report.captions = QStringLiteral("captions.txt not found in folder");
        report.captions_color = Theme::ACCENT_ORANGE;
    }
    return report;
}

} // namespace

QString unreadable_names_text(int count) {
    return count == 1 ? QStringLiteral("1 file with an unreadable name skipped")
                      : QStringLiteral("%1 files with unreadable names skipped").arg(count);
}

void App::start_page_panel_checks(const records::Page& page) {
    const quint64 panel = m_panel_generation;
    const QPointer<App> guard(this);

    // The token: from the cache when its entry is younger than 300 seconds, else checked on a
    // worker. `now` is read before the check starts, so an entry's age counts from its start.
    const QString key = page.fb_page_id;
    const QDateTime now = common::now();
    const auto it = _token_cache.find(key);
    if (it != _token_cache.end() && it->second.checked.msecsTo(now) < TOKEN_CACHE_SECONDS * 1000) {
        show_token_badge(it->second.valid ? TokenBadge::Connected : TokenBadge::Expired);
    } else {
        spawn_worker(guard, [page, key, now, panel,
                             endpoints = m_options.endpoints](const QPointer<App>& app) {
            TokenBadge answer = TokenBadge::Locked;
            try {
                // Unsealing may wait on the credential store; the check waits on Facebook.
                const QString token = database::unseal_token(page);
                // The error text may hold the token: it is dropped, never shown.
                answer = facebook_api::check_token_validity(token, endpoints).value_or(false)
                             ? TokenBadge::Connected
                             : TokenBadge::Expired;
            } catch (...) {
                // The token could not be read: the store is locked, absent or silent.
            }
            post_to_gui(app, [app, key, now, panel, answer] {
                app->take_token_answer(key, now, panel, answer);
            });
        });
    }

    // The folder, the post log and captions.txt.
    spawn_worker(guard, [page, panel](const QPointer<App>& app) {
        const FolderReport report = read_folder_report(page);
        post_to_gui(app, [app, panel, report] {
            if (panel != app->m_panel_generation)
                return; // a newer panel, or none, is shown
            set_status(app->m_counts_line, report.counts, report.counts_color);
            if (!report.captions.isEmpty() && app->m_captions_body) {
                auto* line = make_label(nullptr, report.captions, Theme::FONT_CAPTION(),
                                        report.captions_color);
                line->setObjectName(QStringLiteral("captions_line"));
                line->setTextFormat(Qt::PlainText);
                line->setWordWrap(true);
                stack(app->m_captions_body, line, {});
            }
        });
    });
}

void App::take_token_answer(const QString& key, const QDateTime& started, quint64 panel,
                            TokenBadge answer) {
    // A Locked answer says nothing about the token: it is shown, never remembered. Any other
    // answer is remembered even when its panel is gone, unless a check that started later has
    // answered first.
    if (answer != TokenBadge::Locked) {
        const auto it = _token_cache.find(key);
        if (it == _token_cache.end() || it->second.checked <= started)
            _token_cache[key] = TokenStatus{answer == TokenBadge::Connected, started};
    }
    if (panel == m_panel_generation)
        show_token_badge(answer);
}

void App::show_token_badge(TokenBadge state) {
    if (!m_token_badge || !m_token_badge_text)
        return;
    struct Look {
        const char* look;
        QString text;
        QColor color;
        int side; // space on each side of the badge
    };
    const Look look = [state]() -> Look {
        switch (state) {
        case TokenBadge::Connected:
            return {"badge_ok", QStringLiteral("  Connected  "), Theme::ACCENT_GREEN, 12};
        case TokenBadge::Expired:
            return {"badge_expired", QStringLiteral("  Token Expired  "), Theme::ACCENT_RED, 8};
        case TokenBadge::Locked:
            return {"badge_neutral", QStringLiteral("  Locked  "), Theme::ACCENT_ORANGE, 12};
        case TokenBadge::Checking:
            break;
        }
        return {"badge_neutral", QStringLiteral("  Checking\u2026  "), Theme::TEXT_SECONDARY, 12};
    }();
    set_style_property(m_token_badge, "look", QString::fromLatin1(look.look));
    m_token_badge_text->setText(look.text);
    set_label_color(m_token_badge_text, look.color);
    m_token_badge->setToolTip(
        state == TokenBadge::Locked
            ? QStringLiteral("The system credential store is locked or unavailable")
            : QString());
    QWidget* holder = m_token_badge->parentWidget();
    holder->layout()->setContentsMargins(look.side, 0, look.side, 0);

    // "Reconnect" stands right of an expired badge only.
    if (state == TokenBadge::Expired && !m_reconnect_btn) {
        auto* reconnect = new QPushButton(QStringLiteral("Reconnect"));
        reconnect->setObjectName(QStringLiteral("reconnect_btn"));
        reconnect->setProperty("look", QStringLiteral("reconnect"));
        reconnect->setFont(Theme::FONT_BODY_SM());
        reconnect->setFixedSize(100, 30);
        reconnect->setCursor(Qt::PointingHandCursor);
        connect(reconnect, &QPushButton::clicked, this, &App::_reconnect_page);
        auto* row = qobject_cast<QHBoxLayout*>(holder->parentWidget()->layout());
        auto* spot = new QWidget;
        auto* box = borderless_hbox(spot);
        box->setContentsMargins(5, 0, 5, 0);
        box->addWidget(reconnect);
        row->insertWidget(row->indexOf(holder) + 1, spot);
        m_reconnect_btn = reconnect;
    } else if (state != TokenBadge::Expired && m_reconnect_btn) {
        m_reconnect_btn->parentWidget()->deleteLater();
        m_reconnect_btn = nullptr;
    }
}

void App::_build_page_panel(const records::Page& page) {
    // Built out of sight and shown whole at the end: each widget is styled and laid out once.
    clear_right_panel();
    std::unique_ptr<QWidget> building(right_panel->takeWidget());
    QWidget* content = building.get();
    const int side = Theme::CARD_PAD_OUTER;

    // Header row: the name, then the token badge. A name too long for the row is cut with "…",
    // so the badge and Reconnect always stay in view.
    QWidget* header = stack_row(content, QMargins(side, 16, side, 4));
    auto* name = new ElidedLabel(page.name);
    name->setFont(Theme::FONT_HEADING_XL());
    set_label_color(name, Theme::TEXT_PRIMARY);
    name->setObjectName(QStringLiteral("page_name"));
    row_add(header, name);
    // The badge starts as "Checking…" and is filled when the token's answer comes.
    auto* badge_holder = new QWidget;
    borderless_hbox(badge_holder);
    auto* badge = new QFrame;
    badge->setObjectName(QStringLiteral("token_badge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    auto* badge_box = new QHBoxLayout(badge);
    badge_box->setContentsMargins(4, 2, 4, 2);
    auto* badge_text = make_label(badge, QString(), Theme::FONT_CAPTION(), Theme::TEXT_SECONDARY);
    badge_text->setObjectName(QStringLiteral("token_badge_text"));
    badge_box->addWidget(badge_text);
    badge_holder->layout()->addWidget(badge);
    row_add(header, badge_holder);
    m_token_badge = badge;
    m_token_badge_text = badge_text;
    show_token_badge(TokenBadge::Checking);
    row_add_stretch(header);

    auto* id_line = make_label(nullptr, QStringLiteral("Page ID: %1").arg(page.fb_page_id),
                               Theme::FONT_MONO_SM(), Theme::TEXT_TERTIARY);
    id_line->setObjectName(QStringLiteral("page_id_line"));
    id_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack(content, id_line, QMargins(side, 0, side, 12));

    // Media Folder.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Media Folder"));
        card->setObjectName(QStringLiteral("media_folder_card"));
        QWidget* row = stack_row(body, QMargins(0, 0, 0, Theme::ELEMENT_GAP));
        auto* entry = _styled_entry(nullptr, page.image_folder,
                                    QStringLiteral("Select a folder with your media"), 380);
        entry->setObjectName(QStringLiteral("folder_entry"));
        row_add(row, entry);
        auto* browse =
            _styled_button(nullptr, QStringLiteral("Browse"), QStringLiteral("secondary"), 80,
                           [this] { _browse_folder(); });
        browse->setObjectName(QStringLiteral("browse_btn"));
        row_add(row, browse, 8);
        row_add_stretch(row);
        folder_var = entry;

        // Filled when the folder has been read.
        auto* counts = make_label(nullptr, QStringLiteral("Counting\u2026"), Theme::FONT_CAPTION(),
                                  Theme::TEXT_SECONDARY);
        counts->setObjectName(QStringLiteral("counts_line"));
        stack(body, counts, {});
        m_counts_line = counts;
    }

    // Media Type.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Media Type"));
        auto* var = new StringVar(page.media_mode, content);
        var->setObjectName(QStringLiteral("media_mode_var"));
        media_mode_var = var;
        add_radio_row(body, var,
                      {{QStringLiteral("Photos"), records::media_mode::PHOTOS},
                       {QStringLiteral("Reels"), records::media_mode::REELS},
                       {QStringLiteral("Both"), records::media_mode::BOTH}},
                      QStringLiteral("media_mode_"));
        auto* hint = make_label(nullptr, QString(), Theme::FONT_CAPTION(), Theme::TEXT_SECONDARY);
        hint->setObjectName(QStringLiteral("media_type_hint"));
        stack(body, hint, {});
        _media_type_hint = hint;
        connect(var, &StringVar::changed, this, [this] { _update_media_type_hint(); });
        _update_media_type_hint();
    }

    // Daily Post Times.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Daily Post Times"));
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("times_frame"));
        borderless_vbox(column);
        stack(body, column, {});
        times_frame = column;
        for (const records::PostTime& t :
             records::parse_post_times(page.post_times).value_or(QList<records::PostTime>{}))
            _add_time_row(t.hour, t.minute);

        auto* add = new QPushButton(QStringLiteral("+ Add Time"));
        add->setObjectName(QStringLiteral("add_time_btn"));
        add->setProperty("look", QStringLiteral("add_time"));
        add->setFont(Theme::FONT_BODY_SM());
        add->setFixedSize(100, 30);
        add->setCursor(Qt::PointingHandCursor);
        connect(add, &QPushButton::clicked, this, [this] { _add_time_row(12, 0); });
        stack(body, add, QMargins(0, 8, 0, 0), Qt::AlignLeft);
    }

    // Captions.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Captions"));
        auto* var = new StringVar(page.caption_mode, content);
        var->setObjectName(QStringLiteral("caption_var"));
        caption_var = var;
        add_radio_row(body, var,
                      {{QStringLiteral("Auto-generate"), records::caption_mode::AUTO},
                       {QStringLiteral("From captions.txt"), records::caption_mode::FILE},
                       {QStringLiteral("None"), records::caption_mode::NONE}},
                      QStringLiteral("caption_mode_"));

        // The captions line, if any, comes with the folder's answer.
        m_captions_body = body;
    }

    // Schedule Settings.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Schedule Settings"));
        QWidget* row = stack_row(body, {});
        row_add(row, make_label(nullptr, QStringLiteral("Start Date:"), Theme::FONT_BODY(),
                                Theme::TEXT_SECONDARY));
        // Today's date at every build, whatever start date is stored.
        const QString today =
            common::now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        auto* date = _styled_entry(nullptr, today, QStringLiteral("YYYY-MM-DD"), 120);
        date->setObjectName(QStringLiteral("start_date_entry"));
        row_add(row, date, 8, 20);
        start_date_var = date;
        row_add(row, make_label(nullptr, QStringLiteral("Days (max 30):"), Theme::FONT_BODY(),
                                Theme::TEXT_SECONDARY));
        // The Days menu has a look of its own: a secondary drop-down button, the toolkit's size.
        auto* days = new OptionMenu(day_values(), MenuLook{Theme::BG_INPUT, Theme::BTN_SECONDARY_BG,
                                                           Theme::BTN_SECONDARY_HOVER,
                                                           Theme::TEXT_PRIMARY, 6, 28});
        days->setObjectName(QStringLiteral("days_menu"));
        days->setFixedWidth(70);
        days->set_value(QString::number(std::min<qint64>(page.days_out, 30)));
        row_add(row, days, 8, 20);
        days_var = days;
        row_add_stretch(row);
    }

    // Progress, in its idle look even while a batch from an earlier panel still runs.
    {
        auto [card, body] = _make_card(content, QStringLiteral("Progress"));
        QWidget* row = stack_row(body, QMargins(0, 0, 0, 6));
        auto* left =
            make_label(nullptr, QStringLiteral("Ready"), Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
        left->setObjectName(QStringLiteral("progress_label"));
        row_add(row, left);
        row_add_stretch(row);
        auto* pct =
            make_label(nullptr, QStringLiteral("0%"), Theme::font(13, true), Theme::ACCENT_BLUE);
        pct->setObjectName(QStringLiteral("progress_pct_label"));
        row_add(row, pct);
        auto* bar = make_progress_bar(nullptr);
        bar->setObjectName(QStringLiteral("progress_bar"));
        stack(body, bar, {});
        progress_label = left;
        progress_pct_label = pct;
        progress_bar = bar;
    }

    // Action row.
    {
        QWidget* row = stack_row(content, QMargins(side, 12, side, 0));
        auto* save = _styled_button(nullptr, QStringLiteral("Save Settings"),
                                    QStringLiteral("secondary"), 130, [this] { _save_settings(); });
        save->setObjectName(QStringLiteral("save_btn"));
        row_add(row, save, 0, 8);
        auto* schedule =
            _styled_button(nullptr, QStringLiteral("Schedule Next Batch"),
                           QStringLiteral("primary"), 180, [this] { _schedule_batch(); });
        schedule->setObjectName(QStringLiteral("schedule_btn"));
        row_add(row, schedule, 0, 8);
        schedule_btn = schedule;
        // Enter in the folder and date boxes presses the panel's main button.
        for (QLineEdit* box : {folder_var.data(), start_date_var.data()})
            connect(box, &QLineEdit::returnPressed, schedule, &QPushButton::click);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setObjectName(QStringLiteral("schedule_cancel_btn"));
        cancel->setFont(Theme::FONT_BODY());
        cancel->setFixedSize(80, Theme::BTN_HEIGHT);
        set_cancel_running(cancel, false);
        cancel->setEnabled(false);
        connect(cancel, &QPushButton::clicked, this, [this] { _cancel_schedule(); });
        row_add(row, cancel, 0, 8);
        schedule_cancel_btn = cancel;
        auto* log = _styled_button(nullptr, QStringLiteral("View Log"), QStringLiteral("secondary"),
                                   100, [this] { _view_log(); });
        log->setObjectName(QStringLiteral("view_log_btn"));
        row_add(row, log);
        row_add_stretch(row);
    }

    auto* status =
        make_label(nullptr, QStringLiteral("Ready"), Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
    status->setObjectName(QStringLiteral("status_label"));
    status->setWordWrap(true);
    stack(content, status, QMargins(side, 12, side, 12));
    status_label = status;

    right_panel->setWidget(building.release());
    start_page_panel_checks(page);
}

void App::_add_time_row(int hour, int minute) {
    if (!times_frame)
        return;
    // Made inside the column at once: moving a row full of menus there afterwards would have
    // its style worked out twice.
    auto* row = new QWidget(times_frame);
    row->setObjectName(QStringLiteral("time_row"));
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 3, 0, 3);
    box->setSpacing(0);

    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    auto* h = _styled_dropdown(row, HOURS, 65);
    h->set_value(QString::number(shown));
    h->setObjectName(QStringLiteral("hour_menu"));
    auto* colon = make_label(row, QStringLiteral(":"), Theme::FONT_BODY(), Theme::TEXT_SECONDARY);
    auto* m = _styled_dropdown(row, MINUTES, 65);
    m->set_value(QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0')));
    m->setObjectName(QStringLiteral("minute_menu"));
    auto* ap = _styled_dropdown(row, AMPM, 65);
    ap->set_value(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    ap->setObjectName(QStringLiteral("ampm_menu"));
    auto* remove = new QPushButton(QStringLiteral("x"), row);
    remove->setObjectName(QStringLiteral("remove_time_btn"));
    remove->setProperty("look", QStringLiteral("remove_time"));
    remove->setFont(Theme::FONT_BODY());
    remove->setFixedSize(30, 30);
    remove->setCursor(Qt::PointingHandCursor);

    box->addWidget(h);
    box->addSpacing(4);
    box->addWidget(colon);
    box->addSpacing(4);
    box->addWidget(m);
    box->addSpacing(8);
    box->addWidget(ap);
    box->addSpacing(10);
    box->addWidget(remove);
    box->addStretch();

    connect(remove, &QPushButton::clicked, this, [this, row] { _remove_time_row(row); });
    times_frame->layout()->addWidget(row);
    _time_entries.append(TimeEntry{row, h, m, ap});
}

void App::_remove_time_row(QWidget* row) {
    _time_entries.removeIf([row](const TimeEntry& e) { return e.row == row; });
    // Gone from the panel at once; deleted once the click that got here has finished.
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
}

void App::_update_media_type_hint() {
    if (_media_type_hint && media_mode_var)
        _media_type_hint->setText(media_type_hint(media_mode_var->get()));
}

void App::_browse_folder() {
    if (!folder_var)
        return;
    const auto chosen =
        choose_folder(this, QStringLiteral("Select Media Folder"), folder_var->text());
    if (chosen && folder_var)
        folder_var->setText(*chosen);
}

bool App::_save_settings() {
    if (!selected_page || !status_label)
        return false;
    const QColor refuse = Theme::ACCENT_ORANGE;

    // Rows on the 12-hour clock to 24-hour pairs, in row order, neither sorted nor merged.
    QList<records::PostTime> times;
    for (const TimeEntry& e : std::as_const(_time_entries)) {
        if (!e.hour || !e.minute || !e.ampm)
            continue;
        const auto h = common::parse_whole_number(e.hour->value());
        const auto m = common::parse_whole_number(e.minute->value());
        if (!h || !m)
            continue;
        int hour = int(*h);
        if (e.ampm->value() == QLatin1String("AM"))
            hour = hour == 12 ? 0 : hour;
        else
            hour = hour == 12 ? 12 : hour + 12;
        times.append(records::PostTime{hour, int(*m)});
    }
    if (times.isEmpty()) {
        set_status(status_label, QStringLiteral("Add at least one post time"), refuse);
        return false;
    }

    const auto days = common::parse_whole_number(days_var ? days_var->value() : QString());
    if (!days) {
        set_status(status_label, QStringLiteral("Days must be a number"), refuse);
        return false;
    }
    const qint64 days_out = std::min<qint64>(*days, 30);

    const QString date = start_date_var ? start_date_var->text().trimmed() : QString();
    if (!scheduling::parse_start_date(date)) {
        set_status(status_label, QStringLiteral("Start date must be YYYY-MM-DD format"), refuse);
        return false;
    }

    const qint64 id = selected_page->id;
    try {
        database::update_page(
            id, {{QStringLiteral("image_folder"), folder_var ? folder_var->text() : QString()},
                 {QStringLiteral("caption_mode"), caption_var ? caption_var->get() : QString()},
                 {QStringLiteral("media_mode"), media_mode_var ? media_mode_var->get() : QString()},
                 {QStringLiteral("post_times"), QVariant::fromValue(times)},
                 {QStringLiteral("start_date"), date},
                 {QStringLiteral("days_out"), days_out}});
        if (auto fresh = database::get_page(id))
            selected_page = *fresh;
    } catch (const std::exception& e) {
        set_status(status_label,
                   QStringLiteral("Could not save settings: %1").arg(common::error_text(e)),
                   Theme::ACCENT_RED);
        return false;
    }
    set_status(status_label, QStringLiteral("Settings saved!"), Theme::ACCENT_GREEN);
    return true;
}

} // namespace ui

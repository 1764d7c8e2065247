// The page settings panel: a Page's name with its token badge, its settings cards, the batch
// progress card, the action row and the status line.
#include <exception>

#include <QDir>
#include <QFileDialog>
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

struct FolderCounts {
    int files = 0;
    int photos = 0;
    int videos = 0;
    int unposted = 0;
};

// Every media file of the folder, whatever media type the Page posts.
FolderCounts count_folder(const records::Page& page) {
    FolderCounts counts;
    QStringList names;
    try {
        names = media::get_media_in_folder(page.image_folder);
    } catch (const std::exception&) {
        return counts; // a folder that cannot be read counts as holding nothing
    }
    const media::MediaCounts kinds = media::count_media(names);
    counts.files = int(names.size());
    counts.photos = kinds.photos;
    counts.videos = kinds.videos;
    counts.unposted =
        int(scheduling::unposted_files(names, page.id, &database::read_logged_names).size());
    return counts;
}

} // namespace

bool App::_token_valid(const records::Page& page) {
    const QString& key = page.fb_page_id;
    // Read before the check starts, so an entry's age counts from the start of its check.
    const QDateTime now = common::now();
    const auto it = _token_cache.find(key);
    if (it != _token_cache.end() && it->second.checked.msecsTo(now) < TOKEN_CACHE_SECONDS * 1000)
        return it->second.valid;
    // The error text may hold the token: it is dropped, never shown.
    const bool valid =
        facebook_api::check_token_validity(page.page_token, m_options.endpoints).value_or(false);
    _token_cache[key] = TokenStatus{valid, now};
    return valid;
}

void App::_build_page_panel(const records::Page& page) {
    QWidget* content = _clear_right_panel();
    const int side = Theme::CARD_PAD_OUTER;

    // Header row: the name, then the token badge.
    QWidget* header = stack_row(content, QMargins(side, 16, side, 4));
    auto* name = make_label(nullptr, page.name, Theme::FONT_HEADING_XL(), Theme::TEXT_PRIMARY);
    name->setObjectName(QStringLiteral("page_name"));
    row_add(header, name);
    const bool valid = _token_valid(page);
    auto* badge = new QFrame;
    badge->setObjectName(QStringLiteral("token_badge"));
    badge->setProperty("look",
                       valid ? QStringLiteral("badge_ok") : QStringLiteral("badge_expired"));
    badge->setAttribute(Qt::WA_StyledBackground);
    auto* badge_box = new QHBoxLayout(badge);
    badge_box->setContentsMargins(4, 2, 4, 2);
    auto* badge_text = make_label(
        badge, valid ? QStringLiteral("  Connected  ") : QStringLiteral("  Token Expired  "),
        Theme::FONT_CAPTION(), valid ? Theme::ACCENT_GREEN : Theme::ACCENT_RED);
    badge_text->setObjectName(QStringLiteral("token_badge_text"));
    badge_box->addWidget(badge_text);
    row_add(header, badge, valid ? 12 : 8, valid ? 12 : 8);
    if (!valid) {
        auto* reconnect = new QPushButton(QStringLiteral("Reconnect"));
        reconnect->setObjectName(QStringLiteral("reconnect_btn"));
        reconnect->setProperty("look", QStringLiteral("reconnect"));
        reconnect->setFont(Theme::FONT_BODY_SM());
        reconnect->setFixedSize(100, 30);
        reconnect->setCursor(Qt::PointingHandCursor);
        connect(reconnect, &QPushButton::clicked, this, &App::_reconnect_page);
        row_add(header, reconnect, 5, 5);
    }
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

        const FolderCounts c = count_folder(page);
        auto* counts =
            make_label(nullptr,
                       QStringLiteral("%1 files (%2 photos, %3 videos), %4 not yet posted")
                           .arg(c.files)
                           .arg(c.photos)
                           .arg(c.videos)
                           .arg(c.unposted),
                       Theme::FONT_CAPTION(), Theme::TEXT_SECONDARY);
        counts->setObjectName(QStringLiteral("counts_line"));
        stack(body, counts, {});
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

        // Decided once, from the stored folder and caption mode.
        QString text;
        QColor color;
        const QString file = QDir(page.image_folder).filePath(records::CAPTIONS_FILE);
        if (!page.image_folder.isEmpty() && QFileInfo::exists(file)) {
            try {
                const auto entries = captions::load_captions_from_file(page.image_folder);
                text = QStringLiteral("captions.txt found (%1 entries)").arg(entries.size());
                color = Theme::ACCENT_GREEN;
            } catch (const std::exception& e) {
                text = QStringLiteral("captions.txt cannot be read: %1").arg(common::error_text(e));
                color = Theme::ACCENT_ORANGE;
            }
        } else if (page.caption_mode == records::caption_mode::FILE) {
            text = QStringLiteral("captions.txt not found in folder");
            color = Theme::ACCENT_ORANGE;
        }
        if (!text.isEmpty()) {
            auto* line = make_label(nullptr, text, Theme::FONT_CAPTION(), color);
            line->setObjectName(QStringLiteral("captions_line"));
            line->setWordWrap(true);
            stack(body, line, {});
        }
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
}

void App::_add_time_row(int hour, int minute) {
    if (!times_frame)
        return;
    auto* row = new QWidget;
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
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select Media Folder"), folder_var->text());
    if (!chosen.isEmpty() && folder_var)
        folder_var->setText(QDir::toNativeSeparators(chosen));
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

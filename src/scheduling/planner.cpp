#include "scheduling/planner.h"

#include <algorithm>
#include <array>
#include <exception>

#include <QFileInfo>
#include <QRegularExpression>

#include "common/errors.h"
#include "common/seams.h"
#include "records/modes.h"
#include "records/post_times.h"

namespace scheduling {
namespace {

constexpr qint64 SECONDS_PER_DAY = 86'400;

StatusLine refusal(const QString& text) {
    return {text, StatusKind::Orange};
}
StatusLine error(const QString& text) {
    return {text, StatusKind::Red};
}

int offset_at(const QTimeZone& zone, qint64 secs) {
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
}

qint64 floor_div(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The slots of the Page, day by day and within a day in the stored order of the post times, each
// strictly later than `earliest`; no more than `wanted` of them, since pairing stops there.
QList<QDateTime> form_slots(const QDate& start, qint64 days_out,
                            const QList<records::PostTime>& times, const QTimeZone& zone,
                            const QDateTime& earliest, qsizetype wanted) {
    QList<QDateTime> slots;
    if (times.isEmpty() || days_out <= 0 || wanted <= 0)
        return slots;
    // Every wall time of a date lies before the start of the second UTC day after it, whatever
    // the offset, so whole days long past can be skipped without forming their slots (a start
    // date years back would otherwise cost a slot computation per past day).
    const qint64 first_day = std::max<qint64>(0, start.daysTo(earliest.toUTC().date()) - 2);
    for (qint64 d = first_day; d < days_out; ++d) {
        const QDate date = start.addDays(d);
        if (!date.isValid())
            break;
        for (const records::PostTime& t : times) {
            QDateTime slot = resolve_wall_time(date, QTime(t.hour, t.minute), zone);
            if (slot > earliest) {
                slots.append(std::move(slot));
                if (slots.size() == wanted)
                    return slots;
            }
        }
    }
    return slots;
}

} // namespace

QStringList unposted_files(const QStringList& listing, const QSet<QString>& posted) {
    QStringList unposted;
    unposted.reserve(listing.size());
    for (const QString& name : listing) {
        if (!posted.contains(name))
            unposted.append(name);
    }
    return unposted;
}

std::optional<QDate> parse_start_date(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("\\A([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // Year 0000 and dates such as 2023-02-29 are no calendar dates.
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

std::optional<QTimeZone> find_zone(const QString& name) {
    // The system looks a zone name up as a path below its zone database: a "." or ".." piece
    // would reach any file, a pipe that never answers among them.
    for (const QStringView piece : QStringView(name).split(u'/'))
        if (piece == u"." || piece == u"..")
            return std::nullopt;
    QTimeZone zone(name.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

QDateTime resolve_wall_time(QDate date, QTime time, const QTimeZone& zone) {
    // The wall time read as if it were UTC; the instant it names in the zone is this minus the
    // offset. The offsets a day before and a day after bracket any single clock change around it.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    const int before = offset_at(zone, wall - SECONDS_PER_DAY);
    const int after = offset_at(zone, wall + SECONDS_PER_DAY);
    std::optional<int> chosen;
    for (const int candidate : {before, after}) {
        if (offset_at(zone, wall - candidate) != candidate)
            continue;
        // Both hold when the wall time occurs twice: the smaller offset is the later instant,
        // the second occurrence.
        if (!chosen || candidate < *chosen)
            chosen = candidate;
    }
    // Neither holds when the clock jumps over the wall time: keep the offset in force before the
    // jump, which puts the post after the jump by the jump's length.
    return QDateTime(date, time, Qt::OffsetFromUTC, chosen.value_or(before));
}

QString format_post_time(const QDateTime& time) {
    static const std::array<QString, 12> months{
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const QDate date = time.date();
    const QTime clock = time.time();
    const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    return QStringLiteral("%1 %2 at %3:%4 %5")
        .arg(months.at(static_cast<std::size_t>(date.month() - 1)))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

qint64 span_days(const QDateTime& first, const QDateTime& last) {
    return floor_div(first.secsTo(last), SECONDS_PER_DAY) + 1;
}

std::expected<BatchPlan, StatusLine> plan_batch(const records::Page& page, const QDateTime& now,
                                                const QDate& today, const PlanSources& sources) {
    const QString& folder = page.image_folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::unexpected(refusal(NO_FOLDER_TEXT));

    QStringList listing;
    try {
        listing = sources.list_media(folder, page.media_mode);
    } catch (...) {
        return std::unexpected(error(
            QStringLiteral("Cannot list the media folder: %1").arg(common::current_error_text())));
    }

    QStringList unposted;
    if (!listing.isEmpty()) {
        QSet<QString> posted;
        try {
            posted = sources.posted_filenames(page.id);
        } catch (...) {
            return std::unexpected(error(
                QStringLiteral("Cannot read the post log: %1").arg(common::current_error_text())));
        }
        unposted = unposted_files(listing, posted);
    }
    if (unposted.isEmpty())
        return std::unexpected(refusal(NO_FILES_TEXT));

    // The stored order is kept: the user's order decides which slot of a day comes first.
    const auto times = records::parse_post_times(page.post_times);
    if (!times) {
        return std::unexpected(
            error(QStringLiteral(
                      "Stored post times cannot be used: \"%1\" is not a list of [hour, minute] "
                      "pairs with hours 0 to 23 and minutes 0 to 59")
                      .arg(page.post_times)));
    }

    const std::optional<QTimeZone> zone = find_zone(page.timezone);
    if (!zone)
        return std::unexpected(
            error(QStringLiteral("Unknown time zone \"%1\"").arg(page.timezone)));

    std::optional<QDate> start;
    if (page.start_date)
        start = parse_start_date(*page.start_date);
    if (!start)
        start = today;

    const QDateTime earliest = now.addSecs(LEAD_TIME_SECONDS);
    const QList<QDateTime> slots =
        form_slots(*start, page.days_out, *times, *zone, earliest, unposted.size());
    if (slots.isEmpty())
        return std::unexpected(refusal(NO_SLOTS_TEXT));

    std::optional<records::CaptionMap> file_captions;
    if (page.caption_mode == records::caption_mode::FILE) {
        try {
            file_captions = sources.load_captions(folder);
        } catch (...) {
            return std::unexpected(
                error(QStringLiteral("Cannot read %1: %2")
                          .arg(records::CAPTIONS_FILE, common::current_error_text())));
        }
    }

    BatchPlan plan;
    plan.batch.reserve(slots.size());
    for (qsizetype k = 0; k < slots.size(); ++k) {
        const QString& name = unposted.at(k);
        plan.batch.append({name,
                           sources.get_caption(name, page.caption_mode,
                                               file_captions ? &*file_captions : nullptr),
                           slots.at(k)});
    }

    const QDateTime& first = plan.batch.constFirst().scheduled_time;
    const QDateTime& last = plan.batch.constLast().scheduled_time;
    plan.title = CONFIRM_TITLE;
    plan.message =
        QStringLiteral("Schedule %1 posts over %2 days?\n\nFirst post: %3\nLast post: %4")
            .arg(QString::number(plan.batch.size()), QString::number(span_days(first, last)),
                 format_post_time(first), format_post_time(last));
    return plan;
}

std::expected<BatchPlan, StatusLine> plan_batch(const records::Page& page,
                                                const PlanSources& sources) {
    const QDateTime now = common::now();
    return plan_batch(page, now, now.toLocalTime().date(), sources);
}

} // namespace scheduling

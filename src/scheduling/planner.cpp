#include "scheduling/planner.h"

#include <algorithm>
#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>

#include "common/errors.h"
#include "common/seams.h"
#include "common/text.h"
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

QString beyond_window_text(qsizetype slots) {
    return QStringLiteral("%1 slots beyond Facebook's 29-day window are left for a later batch.")
        .arg(slots);
}

QString reels_wait_text(qsizetype reels) {
    return QStringLiteral("%1 reels wait for Facebook's limit of 30 a day.").arg(reels);
}

QStringList unposted_files(const QStringList& listing, qint64 page_id, const LoggedNames& logged) {
    QStringList unposted;
    if (listing.isEmpty())
        return unposted;
    // The listing as UTF-8 in one buffer, so that each step of the walk compares bytes with bytes;
    // the byte order of UTF-8 is code-point order.
    std::string text;
    std::vector<size_t> ends;
    ends.reserve(size_t(listing.size()));
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    for (const QString& name : listing) {
        const size_t start = text.size();
        text.resize(start + size_t(encoder.requiredSpace(name.size())));
        text.resize(size_t(encoder.appendToBuffer(text.data() + start, name) - text.data()));
        ends.push_back(text.size());
    }
    const auto utf8 = [&](qsizetype i) {
        const size_t start = i == 0 ? 0 : ends[size_t(i) - 1];
        return std::string_view(text.data() + start, ends[size_t(i)] - start);
    };

    unposted.reserve(listing.size());
    qsizetype next = 0; // the first listed name not yet settled
    logged(page_id, listing.constFirst(), listing.constLast(), [&](QByteArrayView name) {
        // Every listed name before the logged one was never logged; one equal to it was.
        for (; next < listing.size(); ++next) {
            const int order =
                utf8(next).compare(std::string_view(name.data(), size_t(name.size())));
            if (order > 0)
                return;
            if (order == 0) {
                ++next;
                return;
            }
            unposted.append(listing.at(next));
        }
    });
    for (; next < listing.size(); ++next)
        unposted.append(listing.at(next));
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
    const QDate date = time.date();
    return QStringLiteral("%1 %2 at %3")
        .arg(common::english_month(date.month()))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(common::english_clock(time.time()));
}

qint64 span_days(const QDateTime& first, const QDateTime& last) {
    return floor_div(first.secsTo(last), SECONDS_PER_DAY) + 1;
}

QString confirm_message(const QList<BatchItem>& batch, const QStringList& notes) {
    if (batch.isEmpty())
        return {};
    const QDateTime& first = batch.constFirst().scheduled_time;
    const QDateTime& last = batch.constLast().scheduled_time;
    QString message =
        QStringLiteral("Schedule %1 posts over %2 days?\n\nFirst post: %3\nLast post: %4")
            .arg(QString::number(batch.size()), QString::number(span_days(first, last)),
                 format_post_time(first), format_post_time(last));
    if (!notes.isEmpty())
        message += QStringLiteral("\n\n") + notes.join(u'\n');
    return message;
}

std::expected<BatchPlan, StatusLine> plan_batch(const records::Page& page, const QDateTime& now,
                                                const QDate& today, const PlanSources& sources) {
    const QString& folder = page.image_folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::unexpected(refusal(NO_FOLDER_TEXT));

    // captions.txt is read and indexed meanwhile: listing a large folder waits on the file
    // system, and the batch asks the file for its names only at the end. Leaving early waits
    // for the read (bounded by the file's size limit) and drops what it found. Where no thread
    // can be had, the file is read when asked.
    std::future<CaptionLookup> captions_file;
    if (page.caption_mode == records::caption_mode::FILE)
        captions_file =
            std::async(std::launch::async | std::launch::deferred, sources.read_captions, folder);

    QStringList listing;
    try {
        listing = sources.list_media(folder, page.media_mode);
    } catch (...) {
        return std::unexpected(error(
            QStringLiteral("Cannot list the media folder: %1").arg(common::current_error_text())));
    }

    QStringList unposted;
    try {
        unposted = unposted_files(listing, page.id, sources.logged_names);
    } catch (...) {
        return std::unexpected(error(
            QStringLiteral("Cannot read the post log: %1").arg(common::current_error_text())));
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

    // Slots beyond Facebook's window are formed but get no file; they only count.
    const QDateTime latest = now.addSecs(WINDOW_SECONDS);
    QList<QDateTime> usable;
    qsizetype beyond = 0;
    for (const QDateTime& slot : slots) {
        if (slot > latest)
            ++beyond;
        else
            usable.append(slot);
    }

    // Reels left for today by Facebook's moving 24 hours.
    const bool reels_mode = page.media_mode == records::media_mode::REELS ||
                            page.media_mode == records::media_mode::BOTH;
    const auto is_reel = [&](const QString& name) { return reels_mode && sources.is_video(name); };
    qsizetype reels_left = REELS_PER_DAY;
    if (std::ranges::any_of(unposted, is_reel)) {
        try {
            reels_left = std::max<qsizetype>(
                0, REELS_PER_DAY - sources.recent_reels(page.id, now.addSecs(-SECONDS_PER_DAY)));
        } catch (...) {
            return std::unexpected(error(
                QStringLiteral("Cannot read the post log: %1").arg(common::current_error_text())));
        }
    }

    // The files in order, each taking the next slot; a reel over the limit takes none and
    // waits. Files that would take a slot beyond the window wait too.
    QList<std::pair<QString, QDateTime>> pairs;
    qsizetype held_reels = 0;
    qsizetype held_slots = 0;
    qsizetype next_slot = 0;
    for (const QString& name : unposted) {
        if (next_slot == usable.size() + beyond)
            break;
        if (is_reel(name)) {
            if (reels_left == 0) {
                ++held_reels;
                continue;
            }
            --reels_left;
        }
        if (next_slot < usable.size())
            pairs.append({name, usable.at(next_slot)});
        else
            ++held_slots;
        ++next_slot;
    }

    // The captions of the batch's files alone; a captions.txt that cannot be read stops the plan
    // before anything else does.
    std::optional<records::CaptionMap> file_captions;
    if (page.caption_mode == records::caption_mode::FILE) {
        QStringList names;
        names.reserve(pairs.size());
        for (const auto& pair : std::as_const(pairs))
            names.append(pair.first);
        try {
            file_captions = captions_file.get()(names);
        } catch (...) {
            return std::unexpected(
                error(QStringLiteral("Cannot read %1: %2")
                          .arg(records::CAPTIONS_FILE, common::current_error_text())));
        }
    }

    QStringList held;
    if (held_slots > 0)
        held << beyond_window_text(held_slots);
    if (held_reels > 0)
        held << reels_wait_text(held_reels);
    if (pairs.isEmpty())
        return std::unexpected(refusal(held.join(u' ')));

    BatchPlan plan;
    plan.batch.reserve(pairs.size());
    for (const auto& [name, slot] : std::as_const(pairs)) {
        plan.batch.append({name,
                           sources.get_caption(name, page.caption_mode,
                                               file_captions ? &*file_captions : nullptr),
                           slot});
    }

    plan.title = CONFIRM_TITLE;
    plan.notes = held;
    plan.message = confirm_message(plan.batch, plan.notes);
    return plan;
}

std::expected<BatchPlan, StatusLine> plan_batch(const records::Page& page,
                                                const PlanSources& sources) {
    const QDateTime now = common::now();
    return plan_batch(page, now, now.toLocalTime().date(), sources);
}

} // namespace scheduling

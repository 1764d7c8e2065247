#include "scheduling/reconcile.h"

#include <algorithm>
#include <map>

#include <QTimeZone>

#include "records/log_time.h"

namespace scheduling {
namespace {

std::optional<qint64> timestamp_of(const records::PostLogEntry& row) {
    const QDateTime time = QDateTime::fromString(row.scheduled_time, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

// Whether a listed item can be the post of `row` by its time and text.
bool fits(const records::PostLogEntry& row, qint64 ts, const records::ScheduledItem& item) {
    if (item.scheduled_ts != ts)
        return false;
    return !item.text || item.text->trimmed() == row.caption.value_or(QString()).trimmed();
}

// How one row stands after the questions it needs were asked.
struct RowView {
    const records::PostLogEntry* row = nullptr;
    std::optional<qint64> ts;
    bool video = false;
    bool answered = true;         // every question the row needs was answered
    std::optional<QString> by_id; // the post its ids name
    bool proven_by_id = false;    // its ids say no post was made
    bool by_id_only = false;      // its ids decide: no matching by time
    QStringList candidates;       // listed items it could be, by time and caption
};

} // namespace

QList<records::Listing> listings_for(bool video) {
    if (video)
        return {records::Listing::Videos, records::Listing::Reels};
    return {records::Listing::Posts};
}

std::optional<QDateTime> proof_time(const records::PostLogEntry& row,
                                    const QDateTime& process_start) {
    QDateTime last_reach;
    if (row.request_ended_at.isValid()) {
        last_reach = row.request_ended_at;
    } else {
        // Rows written before attempts were stamped begin when they were written.
        const QDateTime began = row.request_sent_at.isValid()
                                    ? row.request_sent_at
                                    : records::utc_from_text(row.created_at);
        if (!process_start.isValid() || !began.isValid() || began >= process_start)
            return std::nullopt;
        last_reach = process_start;
    }
    return last_reach.addSecs(GRACE_SECONDS);
}

VideoVerdict video_verdict(const records::VideoState& state) {
    const QString& status = state.publish_status;
    if (status == u"scheduled" || status == u"published" || state.publish_time)
        return VideoVerdict::Made;
    // A reel's video whose publishing never started and that has no publish time is an upload
    // that was never finished as a post.
    if ((state.publishing.isEmpty() || state.publishing == u"not_started") &&
        (status.isEmpty() || status == u"draft" || status == u"not_published"))
        return VideoVerdict::NotMade;
    return VideoVerdict::Unclear;
}

Settlement settle(const QList<records::PostLogEntry>& rows, const SettleSources& sources) {
    Settlement settlement;
    std::map<records::Listing, std::expected<QList<records::ScheduledItem>, QString>> asked;
    const auto note_error = [&](const QString& error) {
        if (settlement.error.isEmpty())
            settlement.error = error;
    };
    const auto listing = [&](records::Listing which) -> const auto& {
        auto it = asked.find(which);
        if (it == asked.end())
            it = asked.emplace(which, sources.list(which)).first;
        if (!it->second)
            note_error(it->second.error());
        return it->second;
    };

    // Media ids the rows hold: a listed post attaching one of them belongs to that row alone.
    QSet<QString> held_media;
    for (const records::PostLogEntry& row : rows)
        if (row.media_id && !row.media_id->isEmpty())
            held_media.insert(*row.media_id);
    QSet<QString> taken = sources.taken;

    QList<RowView> views;
    views.reserve(rows.size());
    for (const records::PostLogEntry& row : rows) {
        RowView view;
        view.row = &row;
        view.ts = timestamp_of(row);
        view.video = sources.is_video(row.image_filename);
        const bool has_media = row.media_id && !row.media_id->isEmpty();

        if (view.video && has_media) {
            // A reel: its video, asked by id, says what became of it.
            view.by_id_only = true;
            const auto state = sources.lookup_video(*row.media_id);
            if (state) {
                switch (video_verdict(*state)) {
                case VideoVerdict::Made:
                    view.by_id = *row.media_id;
                    break;
                case VideoVerdict::NotMade:
                    view.proven_by_id = true;
                    break;
                case VideoVerdict::Unclear:
                    view.answered = false;
                    break;
                }
            } else if (state.error().not_found) {
                view.proven_by_id = true;
            } else {
                view.answered = false;
                note_error(state.error().text);
            }
            views.append(view);
            continue;
        }

        for (const records::Listing which : listings_for(view.video)) {
            const auto& items = listing(which);
            if (!items) {
                view.answered = false;
                continue;
            }
            for (const records::ScheduledItem& item : *items) {
                if (item.media_ids) {
                    if (has_media && item.media_ids->contains(*row.media_id)) {
                        // The post attaching this row's photo. Already another row's: the log
                        // disagrees with itself, and nothing is decided on it.
                        if (taken.contains(item.id))
                            view.answered = false;
                        else if (!view.by_id)
                            view.by_id = item.id;
                        continue;
                    }
                    // A post attaching another pending row's photo is that row's alone.
                    if (std::ranges::any_of(*item.media_ids, [&](const QString& id) {
                            return held_media.contains(id);
                        }))
                        continue;
                }
                // Matching by time and caption stays open even when the row holds a photo id:
                // should Facebook ever name an attachment by another id, a post that went
                // through must still be found rather than sent twice.
                if (!taken.contains(item.id) && view.ts && fits(row, *view.ts, item) &&
                    !view.candidates.contains(item.id))
                    view.candidates.append(item.id);
            }
        }
        views.append(view);
    }

    // Confirmed by id first, so that those posts are nobody else's candidates.
    for (RowView& view : views) {
        if (view.by_id && !taken.contains(*view.by_id)) {
            taken.insert(*view.by_id);
            settlement.confirmed.append({view.row->id, *view.by_id});
        } else {
            view.by_id.reset();
        }
    }
    for (RowView& view : views) {
        if (view.by_id)
            continue;
        view.candidates.removeIf([&](const QString& id) { return taken.contains(id); });
    }

    // By time and caption: rows that could claim the same items share them out only when each
    // claims exactly the same items and there are enough for all.
    const auto same_set = [](QStringList a, QStringList b) {
        std::ranges::sort(a);
        std::ranges::sort(b);
        return a == b;
    };
    QSet<qint64> ambiguous;
    std::map<qint64, QString> by_time;
    for (qsizetype i = 0; i < views.size(); ++i) {
        const RowView& view = views[i];
        if (view.by_id || view.candidates.isEmpty() || ambiguous.contains(view.row->id) ||
            by_time.contains(view.row->id))
            continue;
        QList<qsizetype> group{i};
        bool clear = true;
        for (qsizetype j = 0; j < views.size(); ++j) {
            const RowView& other = views[j];
            if (j == i || other.by_id || other.candidates.isEmpty())
                continue;
            const bool overlaps = std::ranges::any_of(
                other.candidates, [&](const QString& id) { return view.candidates.contains(id); });
            if (!overlaps)
                continue;
            if (!same_set(view.candidates, other.candidates))
                clear = false;
            group.append(j);
        }
        std::ranges::sort(group);
        if (!clear || view.candidates.size() < group.size()) {
            for (const qsizetype k : group)
                ambiguous.insert(views[k].row->id);
            continue;
        }
        for (qsizetype k = 0; k < group.size(); ++k)
            by_time[views[group[k]].row->id] = view.candidates[k];
    }

    const qint64 now = sources.now.toSecsSinceEpoch();
    for (const RowView& view : views) {
        const records::PostLogEntry& row = *view.row;
        if (view.by_id)
            continue;
        if (const auto it = by_time.find(row.id); it != by_time.end()) {
            settlement.confirmed.append({row.id, it->second});
            continue;
        }
        const auto proven_from = proof_time(row, sources.process_start);
        const bool nothing_found = view.by_id_only ? view.proven_by_id : view.candidates.isEmpty();
        const bool ahead = view.ts && *view.ts > now;
        if (view.answered && nothing_found && ahead && proven_from && sources.now > *proven_from)
            settlement.absent.append(row.id);
        else
            settlement.unknown.append(row.id);
    }
    return settlement;
}

ReconcileResult reconcile_pending(const QList<records::PostLogEntry>& rows,
                                  const ReconcileOperations& operations, const QDateTime& now,
                                  const QDateTime& process_start) {
    ReconcileResult result;
    if (rows.isEmpty())
        return result;
    SettleSources sources;
    sources.taken = operations.post_ids(rows.constFirst().page_id);
    sources.is_video = operations.is_video;
    sources.list = operations.list;
    sources.lookup_video = operations.lookup_video;
    sources.now = now;
    sources.process_start = process_start;
    const Settlement settlement = settle(rows, sources);
    for (const auto& [row_id, post_id] : settlement.confirmed) {
        if (operations.confirm(row_id, post_id))
            result.confirmed.append(row_id);
    }
    for (const qint64 row_id : settlement.absent) {
        operations.remove(row_id);
        ++result.removed;
    }
    result.unsettled = int(settlement.unknown.size());
    result.error = settlement.error;
    return result;
}

std::optional<QDateTime> next_check(const QList<records::PostLogEntry>& rows, const QDateTime& now,
                                    const QDateTime& process_start) {
    std::optional<QDateTime> earliest;
    for (const records::PostLogEntry& row : rows) {
        const auto from = proof_time(row, process_start);
        const auto ts = timestamp_of(row);
        // A row whose time will have passed by then can never be proven absent.
        if (!from || !ts || *from >= QDateTime::fromSecsSinceEpoch(*ts, QTimeZone::utc()))
            continue;
        // Once provable, a row still unsettled waits for Facebook to answer; asked again later.
        const QDateTime at = *from >= now ? from->addSecs(1) : now.addSecs(RECHECK_SECONDS);
        if (!earliest || at < *earliest)
            earliest = at;
    }
    return earliest;
}

} // namespace scheduling

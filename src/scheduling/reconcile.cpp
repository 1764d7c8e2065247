#include "scheduling/reconcile.h"

#include <map>

namespace scheduling {
namespace {

std::optional<qint64> timestamp_of(const records::PostLogEntry& row) {
    const QDateTime time = QDateTime::fromString(row.scheduled_time, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

} // namespace

QList<records::Listing> listings_for(bool video) {
    if (video)
        return {records::Listing::Videos, records::Listing::Reels};
    return {records::Listing::Posts};
}

std::optional<QString> find_match(const records::PostLogEntry& row,
                                  const QList<records::ScheduledItem>& items,
                                  const QSet<QString>& taken) {
    const auto ts = timestamp_of(row);
    if (!ts)
        return std::nullopt;
    const QString caption = row.caption.value_or(QString()).trimmed();
    for (const records::ScheduledItem& item : items) {
        if (item.scheduled_ts != *ts || taken.contains(item.id))
            continue;
        if (item.text && item.text->trimmed() != caption)
            continue;
        return item.id;
    }
    return std::nullopt;
}

Settlement settle(const QList<records::PostLogEntry>& rows, QSet<QString> taken,
                  const std::function<bool(const QString& filename)>& is_video,
                  const ListScheduled& list, const QDateTime& now) {
    Settlement settlement;
    std::map<records::Listing, std::expected<QList<records::ScheduledItem>, QString>> asked;
    const auto listing = [&](records::Listing which) -> const auto& {
        auto it = asked.find(which);
        if (it == asked.end())
            it = asked.emplace(which, list(which)).first;
        if (!it->second && settlement.error.isEmpty())
            settlement.error = it->second.error();
        return it->second;
    };

    for (const records::PostLogEntry& row : rows) {
        bool all_answered = true;
        std::optional<QString> match;
        for (const records::Listing which : listings_for(is_video(row.image_filename))) {
            const auto& items = listing(which);
            if (!items) {
                all_answered = false;
                continue;
            }
            match = find_match(row, *items, taken);
            if (match)
                break;
        }
        const auto ts = timestamp_of(row);
        if (match) {
            taken.insert(*match);
            settlement.confirmed.append({row.id, *match});
        } else if (all_answered && ts && *ts > now.toSecsSinceEpoch()) {
            settlement.absent.append(row.id);
        } else {
            settlement.unknown.append(row.id);
        }
    }
    return settlement;
}

ReconcileResult reconcile_pending(const QList<records::PostLogEntry>& rows,
                                  const ReconcileOperations& operations, const QDateTime& now) {
    ReconcileResult result;
    if (rows.isEmpty())
        return result;
    const Settlement settlement = settle(rows, operations.post_ids(rows.constFirst().page_id),
                                         operations.is_video, operations.list, now);
    for (const auto& [row_id, post_id] : settlement.confirmed) {
        if (operations.confirm(row_id, post_id))
            ++result.confirmed;
    }
    for (const qint64 row_id : settlement.absent) {
        operations.remove(row_id);
        ++result.removed;
    }
    result.unsettled = int(settlement.unknown.size());
    result.error = settlement.error;
    return result;
}

} // namespace scheduling

/*
 * Turns a planned post and the counts around it into the text and numbers that other code shows,
 * stores or sends. The functions share no state and depend only on their arguments, so they can be
 * called in any order.
 */
#include "scheduling/batch.h"

#include <cstdlib>

namespace scheduling {

QString iso_time(const BatchItem& item) {
    const QDateTime& t = item.scheduled_time;
    const int offset = t.offsetFromUtc();
    // The sign is written separately because the hour part alone can lose it: -1800 seconds has
    // zero hours but must give "-00:30". An offset of -17762 gives "-04:56", and then ":02" from
    // the leftover seconds.
    const int magnitude = std::abs(offset);
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    text += offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    text += QStringLiteral("%1:%2")
                .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
    // Historical local mean times have offsets with seconds; keep them rather than round.
    if (magnitude % 60 != 0)
        text += QStringLiteral(":%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return text;
}

qint64 unix_timestamp(const BatchItem& item) {
    // The instant already accounts for the offset, so equal moments written with different offsets
    // give the same number.
    return item.scheduled_time.toMSecsSinceEpoch() / 1000;
}

QString offer_text(Caution::Offer offer) {
    switch (offer) {
    case Caution::Offer::PostAsVideo:
        return QStringLiteral("Post as a video instead");
    case Caution::Offer::None:
        break;
    }
    return {};
}

QString cautioned_text(qsizetype unticked) {
    if (unticked <= 0)
        return {};
    if (unticked == 1)
        return QStringLiteral("1 post is left unticked for the reason in orange.");
    return QStringLiteral("%1 posts are left unticked for the reasons in orange.").arg(unticked);
}

QString checking_text(qsizetype pending) {
    if (pending <= 0)
        return {};
    return pending == 1 ? QStringLiteral("Checking 1 post\u2026")
                        : QStringLiteral("Checking %1 posts\u2026").arg(pending);
}

} // namespace scheduling

#include "scheduling/batch.h"

#include <cstdlib>

namespace scheduling {

QString iso_time(const BatchItem& item) {
    const QDateTime& t = item.scheduled_time;
    const int offset = t.offsetFromUtc();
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
    return item.scheduled_time.toMSecsSinceEpoch() / 1000;
}

} // namespace scheduling

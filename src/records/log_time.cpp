/*
 * Converts instants to UTC text and back through one shared format, so each direction reads what
 * the other writes.
 */
#include "records/log_time.h"

namespace records {
namespace {

const QString FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

QString utc_text(const QDateTime& time) {
    return time.toUTC().toString(FORMAT);
}

QDateTime utc_from_text(const std::optional<QString>& text) {
    if (!text)
        return {};
    QDateTime time = QDateTime::fromString(*text, FORMAT);
    if (!time.isValid())
        return {};
    // Parsing labels the digits as local time; this relabels them UTC without shifting the clock.
    time.setTimeSpec(Qt::UTC);
    return time;
}

} // namespace records

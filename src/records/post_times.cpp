/*
 * Writes post times as JSON text by hand and reads them back through Qt's JSON parser, keeping the
 * list order both ways. Reading is all or nothing: one bad pair rejects the whole list.
 */
#include "records/post_times.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace records {
namespace {

std::optional<int> whole_in_range(const QJsonValue& value, int low, int high) {
    // JSON has one number type; 11.0 reads like 11 but 11.5 or true is no hour.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range is tested on the double before the cast, since converting a value such as 1e300 to
    // int is undefined.
    if (d != std::floor(d) || d < low || d > high)
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace

QString post_times_to_json(const QList<PostTime>& times) {
    QString json = QStringLiteral("[");
    for (qsizetype i = 0; i < times.size(); ++i) {
        if (i)
            json += QStringLiteral(", ");
        json += QStringLiteral("[%1, %2]").arg(times[i].hour).arg(times[i].minute);
    }
    json += u']';
    return json;
}

std::optional<QList<PostTime>> parse_post_times(const QString& json) {
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parse_error);
    // Empty text fails here, while "[]" passes and gives an empty list, so callers can tell
    // unusable text from no post times.
    if (parse_error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<PostTime> times;
    for (const QJsonValue& entry : doc.array()) {
        // The size check also guarantees that both elements read below exist.
        if (!entry.isArray() || entry.toArray().size() != 2)
            return std::nullopt;
        const QJsonArray pair = entry.toArray();
        const auto hour = whole_in_range(pair.at(0), 0, 23);
        const auto minute = whole_in_range(pair.at(1), 0, 59);
        if (!hour || !minute)
            return std::nullopt;
        times.append({*hour, *minute});
    }
    return times;
}

} // namespace records

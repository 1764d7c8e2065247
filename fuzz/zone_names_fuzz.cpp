// A Page's stored zone name and start date: the first line is the zone name, the second the start
// date, and the bytes after them pick a date and wall time. A wall time resolved in a zone keeps
// its date and time; when the zone's clock skips it, the post lands after the jump.

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "fuzz_support.h"
#include "scheduling/planner.h"

namespace {

int pick(const QByteArray& bytes, qsizetype at, int count) {
    const int value = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
    const int high = at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0;
    return (value | high << 8) % count;
}

qint64 wall_seconds(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const QList<QByteArray> lines = input.split('\n');
    const QString zone_name = QString::fromUtf8(lines.value(0));
    const QString start_text = QString::fromUtf8(lines.value(1));
    const QByteArray rest = lines.size() > 2 ? lines.mid(2).join('\n') : QByteArray();

    std::optional<QDate> date = scheduling::parse_start_date(start_text);
    if (date) {
        fuzz::require(date->isValid() && date->year() >= 1 && date->year() <= 9999,
                      "a start date is a calendar date", start_text);
        fuzz::require(scheduling::parse_start_date(date->toString(Qt::ISODate)) == date,
                      "a start date written out reads the same", start_text);
    } else {
        date = QDate(1 + pick(rest, 0, 9999), 1, 1).addDays(pick(rest, 2, 366));
    }
    const QTime time(pick(rest, 4, 24), pick(rest, 6, 60));

    const std::optional<QTimeZone> zone = scheduling::find_zone(zone_name);
    if (!zone || !date->isValid())
        return 0;
    const QDateTime slot = scheduling::resolve_wall_time(*date, time, *zone);
    fuzz::require(slot.isValid() && slot.date() == *date && slot.time() == time,
                  "a slot keeps its wall time", zone_name);
    const QDateTime there = slot.toTimeZone(*zone);
    if (there.isValid() && there.offsetFromUtc() != slot.offsetFromUtc())
        fuzz::require(wall_seconds(there.date(), there.time()) > wall_seconds(*date, time),
                      "a skipped wall time is posted after the jump",
                      zone_name + u' ' + slot.toString(Qt::ISODate) + u' ' +
                          there.toString(Qt::ISODate));
    fuzz::require(!scheduling::format_post_time(slot).isEmpty(), "a slot can be shown");
    return 0;
}

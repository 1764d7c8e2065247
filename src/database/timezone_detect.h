#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace database::detail {

// The rule behind _detect_timezone, given what it read from the system; no value stands for a
// failed read. First answer wins:
//  1. the first of the common zone names (in their list order) that contains the C library's
//     name for local standard time, case-sensitive;
//  2. the part after "/zoneinfo/" of the /etc/localtime link's target, when the target holds
//     that text exactly once;
//  3. "America/New_York".
QString detect_timezone(const std::optional<QString>& standard_name,
                        const std::optional<QStringList>& common_zones,
                        const std::optional<QString>& localtime_target);

// The zone names of the time-zone database's zone.tab, ascending; no value when it cannot be read.
std::optional<QStringList> read_zone_tab(const QString& path);

} // namespace database::detail

#pragma once

#include <QDateTime>
#include <QString>

// The planned post and the status-line vocabulary shared by the planner and the runner.
namespace scheduling {

// The colour of a status line. The interface maps it onto its theme: Primary while work runs,
// Green for success, Orange for refusals and partial results, Red for errors.
enum class StatusKind { Primary, Green, Orange, Red };

// One text for the page panel's status line, with its colour.
struct StatusLine {
    QString text;
    StatusKind kind = StatusKind::Primary;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// One planned post. `scheduled_time` is the wall time in the Page's zone carried with the UTC
// offset in force for it (Qt::OffsetFromUTC), so it names both what the user sees and an instant.
struct BatchItem {
    QString filename; // inside the Page's folder, no folder part
    QString caption;  // may be empty
    QDateTime scheduled_time;
};

// The scheduled time as ISO 8601 text with its offset, as the post log stores it:
// "2024-03-10T02:30:00-05:00". A zero offset is written "+00:00", never "Z".
QString iso_time(const BatchItem& item);

// The scheduled instant in whole seconds since the Unix epoch (any fraction dropped), as the
// upload sends it.
qint64 unix_timestamp(const BatchItem& item);

} // namespace scheduling

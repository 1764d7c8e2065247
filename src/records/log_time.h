#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// The post log's own times (`created_at` and the upload times of a pending row) are UTC text in
// SQLite's form "YYYY-MM-DD HH:MM:SS", which sorts as it reads.
namespace records {

QString utc_text(const QDateTime& time);

// The instant of such a text; an invalid time for no text or text of another form.
QDateTime utc_from_text(const std::optional<QString>& text);

} // namespace records

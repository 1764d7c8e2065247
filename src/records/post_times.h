#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "records/page.h"

// The one text form of a Page's daily post times: a JSON list of [hour, minute] pairs in the
// user's order, which decides which slot of a day comes first.
namespace records {

// "[[11, 45], [20, 30]]"
QString post_times_to_json(const QList<PostTime>& times);

// The stored order; no value unless the text is a JSON list of [hour, minute] pairs with hours
// 0..23 and minutes 0..59.
std::optional<QList<PostTime>> parse_post_times(const QString& json);

} // namespace records

#pragma once

#include <QString>

#include "scheduling/batch.h"

// A status colour kind by name, so that test tables and failure output read as words.
inline QString kind_name(scheduling::StatusKind kind) {
    switch (kind) {
    case scheduling::StatusKind::Primary:
        return QStringLiteral("primary");
    case scheduling::StatusKind::Green:
        return QStringLiteral("green");
    case scheduling::StatusKind::Orange:
        return QStringLiteral("orange");
    case scheduling::StatusKind::Red:
        return QStringLiteral("red");
    }
    return {};
}

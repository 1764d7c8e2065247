#pragma once

#include <map>

#include <QString>

#include "common/text.h"

// The captions of a media folder as the captions module reads and writes them and the planner
// hands them to the caption choice.
namespace records {

// The file in a media folder that holds captions by file name.
inline const QString CAPTIONS_FILE = QStringLiteral("captions.txt");

// File name (exact, case-sensitive) to caption, kept in code-point order of the names.
using CaptionMap = std::map<QString, QString, common::CodepointLess>;

} // namespace records

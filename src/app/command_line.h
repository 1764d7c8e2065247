#pragma once

#include <optional>

#include <QStringList>

namespace app {

// Tandrel takes no arguments of its own beyond two questions, each answered on standard output:
// -h/--help prints a short usage and -v/--version prints "Tandrel {version}".

// Called with the raw arguments before the application object exists: answers --help or
// --version and returns the exit code, so that neither opens a window, needs a display or
// touches the data folder. Anything else is left for refuse_leftover_arguments.
std::optional<int> answer_help_or_version(const QStringList& arguments);

// Called with the arguments that are left once the GUI application took its own (-platform,
// -style and the like): an unknown option or any positional argument is refused on standard
// error with exit code 2, before the data folder is touched. No value when nothing is left over.
std::optional<int> refuse_leftover_arguments(const QStringList& arguments);

} // namespace app

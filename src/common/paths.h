#pragma once

#include <QString>

namespace common {

// The assets folder that ships with the program, found from the folder of the running executable
// (made absolute, links resolved); the working directory is never consulted. See assets_dir_for.
QString assets_dir();

// The assets folder for a program in `program_dir`: "assets" beside it (the build tree, a copy
// carried around whole) when that folder exists, else the installed layout's folder under the
// data directory ("../share/tandrel/assets" from bin/) when that one exists, else the one beside
// the program, so that a message about a missing asset names the usual place.
QString assets_dir_for(const QString& program_dir);

// Overrides the assets folder (tests); an empty text restores the default.
void set_assets_dir(const QString& path);

// Lets only the owner in: a folder gets mode 700, a file 600. Where the system has no such modes
// (Windows) the per-user location already keeps other users out, and nothing changes. Returns
// false when the modes could not be set (a folder of another user, say); the caller decides.
bool restrict_to_owner(const QString& path);

} // namespace common

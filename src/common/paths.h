#pragma once

#include <QString>

namespace common {

// The assets folder that ships beside the program: the folder of the running executable (made
// absolute, links resolved), then "assets". The working directory is never consulted.
QString assets_dir();

// Overrides the assets folder (tests); an empty text restores the default.
void set_assets_dir(const QString& path);

} // namespace common

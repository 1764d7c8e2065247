#pragma once

#include <optional>

#include <QString>

namespace app {

// The start-up steps before the main window: works out the database file (the data folder,
// created when missing, joined with "tandrel.db") and prepares its schema. On any failure prints
// "[error] Database init failed: {e}" on standard output and returns {e}, the text that the error
// window shows after "Database error: ".
std::optional<QString> prepare_database();

} // namespace app

#include "app/startup.h"

#include <exception>

#include <QDir>

#include "common/console.h"
#include "common/errors.h"
#include "config/config.h"
#include "database/database.h"

namespace app {

std::optional<QString> prepare_database() {
    QString error;
    try {
        // A data folder that cannot be created is reported like a failed initialisation.
        database::set_db_path(QDir(config::_get_data_dir()).filePath(QStringLiteral("tandrel.db")));
        database::init_db();
        return std::nullopt;
    } catch (const std::exception& e) {
        error = common::error_text(e);
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    common::console_line(QStringLiteral("[error] Database init failed: %1").arg(error));
    return error;
}

} // namespace app

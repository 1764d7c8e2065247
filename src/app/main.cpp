#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>

#include "app/config.h"
#include "ui/app.h"
#include "ui/startup.h"
#include "yt_scraper/yt_scraper.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(config::APP_NAME);
    QApplication::setApplicationVersion(config::APP_VERSION);

    if (const auto error = ui::prepare_database()) {
        QMessageBox::critical(nullptr, config::APP_NAME,
                              QStringLiteral("Database error: %1").arg(*error));
        return 1;
    }

    ui::App window;
    QObject::connect(&window, &ui::App::closed, &application, &QApplication::quit);
    window.show();
    const int code = application.exec();

    // Closing the main window ends the program at once, whatever a worker is doing: SQLite
    // commits atomically and downloads are renamed into place only when complete, so nothing
    // half-done is kept.
    yt_scraper::end_all_children();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

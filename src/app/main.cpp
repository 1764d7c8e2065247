#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>

#include "app/command_line.h"
#include "app/startup.h"
#include "common/child_process.h"
#include "common/first_frame.h"
#include "common/seams.h"
#include "config/config.h"
#include "ui/app.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto code = updater::answer_as_child(arguments))
        return *code;
    if (const auto code = app::answer_help_or_version(arguments))
        return *code;

    QApplication application(argc, argv);
    common::report_first_frame_when_asked(application);
    QApplication::setApplicationName(config::APP_NAME);
    QApplication::setApplicationVersion(config::APP_VERSION);
    // The desktop entry's name: the window's app id on Wayland, and how the desktop matches
    // notifications and the task bar entry to the installed application.
    QGuiApplication::setDesktopFileName(QStringLiteral(TANDREL_APP_ID));
    if (const auto code = app::refuse_leftover_arguments(QApplication::arguments()))
        return *code;

    // One Tandrel per data folder, settled before the database is touched.
    const auto instance = app::lock_data_folder();
    if (instance && instance->taken_elsewhere()) {
        // Said on the console too; a platform with no visible screen gets no box that would wait
        // for a click no one can give.
        const QString platform = QGuiApplication::platformName();
        if (platform != u"offscreen" && platform != u"minimal")
            QMessageBox::information(nullptr, config::APP_NAME, app::ALREADY_RUNNING_TEXT);
        return 0;
    }
    // From here on no earlier Tandrel on this folder is alive: a request it had under way reached
    // Facebook before now if at all, which is what its pending rows are settled from.
    if (instance && instance->held())
        common::set_process_start(common::now());

    if (const auto error = app::prepare_database()) {
        QMessageBox::critical(nullptr, config::APP_NAME,
                              QStringLiteral("Database error: %1").arg(*error));
        return 1;
    }

    ui::AppOptions options;
    options.update_check_program = QCoreApplication::applicationFilePath();
    options.check_pending_posts = true;
    ui::App window(options);
    QObject::connect(&window, &ui::App::closed, &application, &QApplication::quit);
    window.show();
    const int code = application.exec();

    // Closing the main window ends the program at once, whatever a worker is doing: SQLite
    // commits atomically and downloads are renamed into place only when complete, so nothing
    // half-done is kept. Child programs would outlive it: they are ended first.
    common::end_all_children();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

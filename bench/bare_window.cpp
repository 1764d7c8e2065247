// The start-up benchmark's baseline: a bare Qt program that shows one label, as large as
// Tandrel's main window, and reports its first frame the way Tandrel does.
#include <QApplication>
#include <QLabel>

#include "common/first_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    common::report_first_frame_when_asked(application);
    QLabel label(QStringLiteral("Hello"));
    label.resize(960, 700);
    label.show();
    return application.exec();
}

#pragma once

#include <cstdio>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTemporaryFile>
#include <QTimer>

// Helpers shared by the interface tests.
namespace ui_test {

// Captures what the process writes on standard output between construction and text().
class StdoutCapture {
public:
    StdoutCapture() {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(1);
        ::dup2(m_file.handle(), 1);
    }
    ~StdoutCapture() { restore(); }

    QString text() {
        restore();
        QFile in(m_file.fileName());
        in.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(in.readAll());
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Answers the next modal question box with `button` once it is open, and records its title and
// text. The box is found among the open windows, so the code under test asks for real.
struct QuestionAnswer {
    QString title;
    QString text;
    bool seen = false;
};

inline void answer_next_question(QMessageBox::StandardButton button, QuestionAnswer* record) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, record] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        if (record) {
            record->title = box->windowTitle();
            record->text = box->text();
            record->seen = true;
        }
        box->button(button)->click();
    });
    timer->start();
}

} // namespace ui_test

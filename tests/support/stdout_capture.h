/*
 * Points descriptor 1 at a temporary file until the first text() call or destruction puts it back,
 * so later output is not captured.
 */
#pragma once

#include <cstdio>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryFile>

namespace test_support {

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
        // Output still buffered must reach the file before descriptor 1 switches back, or text()
        // would miss it.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace test_support

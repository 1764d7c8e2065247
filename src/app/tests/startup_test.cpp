/*
 * Runs prepare_database against temporary home folders and checks what it returns, prints and
 * leaves on disk. The cases cover a first and a repeated start, the owner-only modes of the folder
 * and the database, and failures of either one. Where a test has a matching _data slot, Qt runs it
 * once for each row there. Each run makes its own TempHome before the call, because the data
 * folder is worked out from the home folder.
 */
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QTest>

#include "app/startup.h"
#include "database/database.h"
#include "support/stdout_capture.h"
#include "support/temp_home.h"

class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void first_and_second_start_succeed_silently() {
        test_support::TempHome home;
        // Start 0 has to create the folder and the database; start 1 finds both in place and must
        // be just as quiet.
        for (int start = 0; start < 2; ++start) {
            test_support::StdoutCapture out;
            QCOMPARE(app::prepare_database(), std::optional<QString>());
            QCOMPARE(out.text(), QString());
        }
        const QString expected = QDir(home.path()).filePath(QStringLiteral(".tandrel/tandrel.db"));
        QCOMPARE(database::db_path(), expected);
        QVERIFY(QFileInfo(expected).isFile());
    }

    // The data folder and the database are the owner's alone, also when an older version left
    // them open to every local user.
    void data_folder_and_database_are_private_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("first start") << false;
        QTest::newRow("left open before") << true;
    }
    void data_folder_and_database_are_private() {
        QFETCH(bool, existing);
#ifdef Q_OS_WIN
        QSKIP("Windows keeps the per-user data folder private by itself");
#endif
        test_support::TempHome home;
        const QString folder = home.filePath(QStringLiteral(".tandrel"));
        const QString file = folder + QStringLiteral("/tandrel.db");
        // A first call creates both, then the modes are loosened to 0755 and 0644, so the call
        // under test has to tighten what already exists.
        if (existing) {
            QVERIFY(app::prepare_database() == std::nullopt);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        QCOMPARE(app::prepare_database(), std::optional<QString>());
        // The mask drops the file type bits, so a folder's 040700 compares as 0700. A failed stat
        // gives 0xffff, which no masked mode can equal, so a missing file fails the comparison.
        auto mode = [](const QString& path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777
                                                                           : 0xffff;
        };
        QCOMPARE(mode(folder), 0700u);
        QCOMPARE(mode(file), 0600u);
    }

    // Each failure prints one console line; where the data folder cannot be made, its text
    // gives the reason of the call that failed.
    void failures_print_the_console_line_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason"); // empty: not checked
        QTest::newRow("data folder cannot be created")
            << QStringLiteral("blocked folder") << QStringLiteral(": Not a directory");
        QTest::newRow("home not writable")
            << QStringLiteral("read-only home") << QStringLiteral(": Permission denied");
        QTest::newRow("database file is not a database")
            << QStringLiteral("broken database") << QString();
    }
    void failures_print_the_console_line() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        test_support::TempHome home;
        // Gives the owner full access back when the test ends, also when a failed check returns
        // early. Declared after home, it is destroyed before it, while the folder can still be
        // changed. An empty path means no mode was changed.
        struct Restore {
            QString path;
            ~Restore() {
                if (!path.isEmpty())
                    ::chmod(QFile::encodeName(path).constData(), 0700);
            }
        } restore;
        if (setup == QLatin1String("blocked folder")) {
            // A file where the data folder should be: the folder cannot be made.
            test_support::write_file(home.filePath(QStringLiteral(".tandrel")), "in the way");
        } else if (setup == QLatin1String("read-only home")) {
#ifdef Q_OS_WIN
            QSKIP("folder modes are a POSIX matter");
#else
            // Mode bits do not stop root, so the expected failure would not happen.
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            // 0500 still lets the home be read and entered but not written, so creating .tandrel
            // in it is what fails.
            QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0500) == 0);
            restore.path = home.path();
#endif
        } else {
            // The folder is usable here, but 4096 bytes of 'x' lack the SQLite header, so the
            // failure comes from the database step.
            test_support::write_file(home.filePath(QStringLiteral(".tandrel/tandrel.db")),
                                     QByteArray(4096, 'x'));
        }
        test_support::StdoutCapture out;
        const std::optional<QString> error = app::prepare_database();
        // Ends the test when there is no error, which keeps the dereferences below valid.
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
        // The system's reason comes last in the message, after the folder's path, which differs
        // from run to run.
        if (!reason.isEmpty())
            QVERIFY2(error->endsWith(reason), qPrintable(*error));
        // Only our own console lines.
        const QStringList lines =
            out.text().split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("["));
        // Comparing whole lists also catches a line printed twice, and ties the printed text to
        // the returned one.
        QCOMPARE(lines, QStringList{QStringLiteral("[error] Database init failed: ") + *error});
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"

#include <sys/stat.h>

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
        if (existing) {
            QVERIFY(app::prepare_database() == std::nullopt);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        QCOMPARE(app::prepare_database(), std::optional<QString>());
        auto mode = [](const QString& path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777
                                                                           : 0xffff;
        };
        QCOMPARE(mode(folder), 0700u);
        QCOMPARE(mode(file), 0600u);
    }

    void failures_print_the_console_line_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("data folder cannot be created") << "blocked folder";
        QTest::newRow("database file is not a database") << "broken database";
    }
    void failures_print_the_console_line() {
        QFETCH(QString, setup);
        test_support::TempHome home;
        if (setup == QLatin1String("blocked folder"))
            // A file where the data folder should be: the folder cannot be made.
            test_support::write_file(home.filePath(QStringLiteral(".tandrel")), "in the way");
        else
            test_support::write_file(home.filePath(QStringLiteral(".tandrel/tandrel.db")),
                                     QByteArray(4096, 'x'));
        test_support::StdoutCapture out;
        const std::optional<QString> error = app::prepare_database();
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
        // Only our own console lines.
        const QStringList lines =
            out.text().split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("["));
        QCOMPARE(lines, QStringList{QStringLiteral("[error] Database init failed: ") + *error});
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"

// The program's command line, run as a user runs it: the real executable in a fresh home folder.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "app/startup.h"
#include "support/temp_home.h"

using namespace Qt::StringLiterals;

class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void help_and_version_are_answered_and_other_arguments_refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("out"); // the start of standard output
        QTest::addColumn<QString>("err"); // contained in standard error
        const QString version = QStringLiteral("Tandrel 1.0.0\n");
        const QString usage = QStringLiteral("Usage: tandrel [options]\n");
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << version << QString();
        QTest::newRow("short version") << QStringList{u"-v"_s} << 0 << version << QString();
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << usage << QString();
        QTest::newRow("short help") << QStringList{u"-h"_s} << 0 << usage << QString();
        QTest::newRow("help among unknown options")
            << QStringList{u"--bogus"_s, u"--help"_s} << 0 << usage << QString();
        QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << 2 << QString()
                                        << QStringLiteral("Unknown option 'bogus'");
        QTest::newRow("argument") << QStringList{u"file.txt"_s} << 2 << QString()
                                  << QStringLiteral("Unexpected argument 'file.txt'");
        // The window's version check runs the program as a child with the backend's address; the
        // option alone is nothing the program knows.
        QTest::newRow("update check without an address")
            << QStringList{u"--check-for-updates"_s} << 2 << QString()
            << QStringLiteral("Unknown option 'check-for-updates'");
        QTest::newRow("update check with no backend")
            << QStringList{u"--check-for-updates"_s, u"http://127.0.0.1:1"_s} << 1 << QString()
            << QString();
    }

    // Help and version are answered with no display at all (a window would abort the program)
    // and nothing is refused after the data folder exists.
    void help_and_version_are_answered_and_other_arguments_refused() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QString, out);
        QFETCH(QString, err);

        test_support::TempHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), home.path());
        // Only a refusal gets as far as the GUI application, which then needs a platform.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   exit_code == 0 ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TANDREL_EXE), arguments);
        QVERIFY(program.waitForFinished(30000));
        const QString stdout_text = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stderr_text = QString::fromLocal8Bit(program.readAllStandardError());

        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exit_code);
        if (out.isEmpty())
            QCOMPARE(stdout_text, QString());
        else
            QVERIFY2(stdout_text.startsWith(out), qPrintable(stdout_text));
        if (exit_code == 0 && out.startsWith(QLatin1String("Usage")))
            QVERIFY(stdout_text.contains(QLatin1String("-v, --version")));
        if (exit_code == 0)
            QCOMPARE(stderr_text, QString());
        else
            QVERIFY2(stderr_text.contains(err), qPrintable(stderr_text));
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".tandrel"))));
    }

    // Options of the GUI toolkit are its own, not refused.
    void toolkit_options_pass() {
        test_support::TempHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(
            QStringLiteral(TANDREL_EXE),
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        const QString stderr_text = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!stderr_text.contains(QLatin1String("platform")), qPrintable(stderr_text));
    }

    // One Tandrel per data folder: a second start says so and ends with 0 before it touches the
    // database, and a lock left by a killed process does not hold up the next start.
    void one_instance_per_data_folder() {
        test_support::TempHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The window's update check goes to a proxy where nothing listens: no test goes out.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
            env.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:9"));
        const QString data = home.filePath(QStringLiteral(".tandrel"));
        const QString db = QDir(data).filePath(QStringLiteral("tandrel.db"));
        const auto second_start = [&] {
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(TANDREL_EXE));
            QVERIFY(program.waitForFinished(30000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()),
                     QStringLiteral("Tandrel is already running.\n"));
        };

        // A folder held by this process: the start ends before its database exists.
        QVERIFY(QDir().mkpath(data));
        {
            app::InstanceLock held(data);
            QVERIFY(held.held());
            second_start();
            QVERIFY(!QFileInfo::exists(db));
        }

        // Two real processes.
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TANDREL_EXE));
        QVERIFY(first.waitForStarted());
        // It holds the folder from before it creates the database until it ends.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(db); }, 20000));
        second_start();
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(10000));
        app::InstanceLock after(data);
        QVERIFY(after.held());
        QVERIFY(!after.taken_elsewhere());
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"

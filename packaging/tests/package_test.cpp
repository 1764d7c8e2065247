// The Debian package as scripts/package builds it: its control fields, its files, the validity of
// its desktop entry and metainfo, and the program it carries. Built once into a temporary folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds the Debian package with CPack and inspects the result with the system's own tools.
// initTestCase runs before the other tests and fills the shared state: the package's path, its
// listing by path, and a folder with its unpacked files. The tests after it only read that state,
// so they do not depend on each other's order. Outside programs go through run(), except the
// packaged program, which needs its own environment. The expected id and version come from
// build-time macros.
struct Run {
    // Stays -1 unless the program ended normally, so a check for 0 also catches a program that
    // never started, hung or crashed.
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs a program and waits for it. Failures are not thrown or asserted but returned, with the
// reason in `err`, so callers need only test the exit code.
Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Run result;
    // The wait, up to two minutes, also fails when the program cannot be started. A crash does
    // count as finished, so the exit status is tested separately.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
        return result;
    }
    result.exit_code = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The file name of the desktop entry, the metainfo and the icons, and the entry's Icon value.
const QString APP_ID = QStringLiteral(TANDREL_APP_ID);

} // namespace

// The data functions supply rows for the test of the same name, so a new field or file is checked
// by adding a row.
class PackageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by initTestCase once exactly one package has been found.
    QString m_deb;
    QString m_root; // the package's files, unpacked
    struct Entry {
        QString mode;   // as "-rwxr-xr-x"
        QString target; // a link's target; empty for anything else
    };
    // Folders are listed too, with a slash at the end of their path.
    QMap<QString, Entry> m_entries; // by path in the package ("./usr/bin/tandrel")

    // The exit code is not looked at: a failed call leaves an empty text, which none of the
    // patterns in control_fields_data match.
    QString field(const QString& name) const {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, name}).out.trimmed();
    }

private Q_SLOTS:
    // Each step needs the one before it: build, find the package, list it, unpack it. A failed
    // check leaves the function at once, and Qt Test then skips the test functions.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const Run built =
            run(QStringLiteral(CPACK_COMMAND),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(CPACK_CONFIG), QStringLiteral("-B"), m_dir.path()});
        QVERIFY2(built.exit_code == 0, qPrintable(built.out + built.err));
        const QStringList debs =
            QDir(m_dir.path()).entryList({QStringLiteral("tandrel_*.deb")}, QDir::Files);
        // More than one match would make it unclear which package is tested, and none would leave
        // first() without an element.
        QCOMPARE(debs.size(), 1);
        m_deb = QDir(m_dir.path()).filePath(debs.first());

        const Run listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
        QCOMPARE(listed.exit_code, 0);
        // "-rwxr-xr-x root/root 810144 2026-12-15 08:10 ./usr/bin/tandrel"
        for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
            // The size column is padded with several blanks, which would otherwise give empty
            // parts and shift the columns.
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            // Mode, owner, size, date, time and path.
            QVERIFY2(parts.size() >= 6, qPrintable(line));
            // The path starts at the sixth part and is joined again in case it holds blanks. For a
            // link, "./usr/share/tandrel/assets/yt-dlp -> /usr/bin/yt-dlp" splits into path and
            // target.
            const QStringList path_and_target =
                parts.mid(5).join(u' ').split(QStringLiteral(" -> "));
            // value(1) is empty when the line has no arrow, which marks anything but a link.
            m_entries.insert(path_and_target.first(), {parts[0], path_and_target.value(1)});
        }

        m_root = m_dir.filePath(QStringLiteral("root"));
        const Run unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpacked.exit_code == 0, qPrintable(unpacked.err));
    }

    void control_fields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern"); // matched against the whole field
        QTest::newRow("name") << "Package"
                              << "tandrel";
        // Escaped because a version's dots would otherwise match any character.
        QTest::newRow("version") << "Version"
                                 << QRegularExpression::escape(QStringLiteral(TANDREL_VERSION));
        // Linked libraries found by dpkg-shlibdeps, and libsecret and libcurl, which are loaded at
        // run time.
        const QString dep = QStringLiteral("(.*, )?%1( \\([^)]*\\))?(, .*)?");
        // The pattern wants a whole item of the comma-separated list, with or without a version:
        // "libc6 (>= 2.34), libcurl4 (>= 7.16)" matches for libcurl4, but "libcurl4-dev" does not,
        // since only a bracketed version, a comma or the end may follow the name.
        for (const char* library : {"libsecret-1-0", "libqt6widgets6", "libqt6dbus6",
                                    "libqt6keychain1", "libcurl4", "libsqlite3-0", "libsodium23",
                                    "libavformat59", "libavcodec59", "libavutil57", "libswscale6"})
            QTest::newRow(library) << "Depends" << dep.arg(QLatin1String(library));
        QTest::newRow("recommends") << "Recommends"
                                    << "yt-dlp";
        QTest::newRow("maintainer") << "Maintainer"
                                    << ".+ <.+@.+>";
    }

    void control_fields() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        const QString value = field(name);
        // Anchored, so "tandrel" does not accept a field such as "tandrel-extra".
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                     .match(value)
                     .hasMatch(),
                 qPrintable(name + QStringLiteral(": ") + value));
    }

    void files_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target"); // a link's
        const QString file = QStringLiteral("-rw-r--r--");
        QTest::newRow("program") << "./usr/bin/tandrel"
                                 << "-rwxr-xr-x" << QString();
        QTest::newRow("logo") << "./usr/share/tandrel/assets/logo.jpg" << file << QString();
        // The link points outside the package, at the program that the Recommends field asks for.
        QTest::newRow("yt-dlp") << "./usr/share/tandrel/assets/yt-dlp"
                                << "lrwxrwxrwx"
                                << "/usr/bin/yt-dlp";
        QTest::newRow("desktop entry")
            << QStringLiteral("./usr/share/applications/%1.desktop").arg(APP_ID) << file
            << QString();
        QTest::newRow("metainfo")
            << QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(APP_ID) << file
            << QString();
        // The first arg() fills both %1 places, as in "48x48", and the second fills %2.
        for (const int size : {48, 128, 256})
            QTest::addRow("icon %d", size)
                << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png")
                       .arg(size)
                       .arg(APP_ID)
                << file << QString();
    }

    void files() {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        QFETCH(QString, target);
        // Checked first, because value() gives an empty entry for an unknown path and the
        // comparisons below would not say that the file is absent. The message lists the paths
        // that are there.
        QVERIFY2(m_entries.contains(path), qPrintable(m_entries.keys().join(u'\n')));
        QCOMPARE(m_entries.value(path).mode, mode);
        // An empty target also asserts that the path is no link.
        QCOMPARE(m_entries.value(path).target, target);
    }

    // Nothing but the program in bin/ (no test or build tool), and nothing outside /usr.
    void nothing_else() {
        for (const QString& path : m_entries.keys()) {
            QVERIFY2(path.startsWith(QLatin1String("./usr/")), qPrintable(path));
            // The entry of the bin/ folder itself ends in a slash and is passed over.
            if (path.startsWith(QLatin1String("./usr/bin/")) && !path.endsWith(u'/'))
                QCOMPARE(path, QStringLiteral("./usr/bin/tandrel"));
        }
    }

    void desktop_entry_and_metainfo_validate() {
        const QString desktop =
            m_root + QStringLiteral("/usr/share/applications/%1.desktop").arg(APP_ID);
        const Run entry = run(QStringLiteral("desktop-file-validate"), {desktop});
        QVERIFY2(entry.exit_code == 0, qPrintable(entry.out + entry.err));
        // Hints too: two main categories, for one, list the program twice in some menus.
        QVERIFY2(!entry.out.contains(QLatin1String("error:")) &&
                     !entry.out.contains(QLatin1String("hint:")),
                 qPrintable(entry.out));
        // The whole tree: the metainfo itself and the desktop entry it launches.
        const Run tree = run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_root});
        QVERIFY2(tree.exit_code == 0, qPrintable(tree.out + tree.err));

        // The entry starts the packaged program, under the icon the package carries, and is
        // matched to the window by the class the program gives it (its application name).
        QFile file(desktop);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QMap<QString, QString> keys;
        // Splits at the first "=", so a value may hold more of them. Lines without one, such as
        // group headings, are skipped, and a key repeated in a later group replaces the earlier
        // value.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (const qsizetype eq = line.indexOf(u'='); eq > 0)
                keys.insert(line.left(eq), line.mid(eq + 1));
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("tandrel"));
        QCOMPARE(keys.value(QStringLiteral("Icon")), APP_ID);
        QCOMPARE(keys.value(QStringLiteral("StartupWMClass")), QStringLiteral("Tandrel"));
        QCOMPARE(keys.value(QStringLiteral("Categories")), QStringLiteral("Network;Qt;"));
    }

    void packaged_program_runs() {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QTemporaryDir home;
        // A fresh home keeps this run away from the settings of the user who runs the test. The
        // rest of the environment is passed on unchanged.
        env.insert(QStringLiteral("HOME"), home.path());
        program.setProcessEnvironment(env);
        // Started from the unpacked tree, not from an installed copy, so the libraries it links to
        // must already be on the system.
        program.start(m_root + QStringLiteral("/usr/bin/tandrel"), {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        // Compared whole, line end included, so extra output on this stream fails as well.
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()),
                 QStringLiteral("Tandrel %1\n").arg(QLatin1String(TANDREL_VERSION)));
    }
};

// Needs no display: the test itself opens no window.
QTEST_GUILESS_MAIN(PackageTest)
#include "package_test.moc"

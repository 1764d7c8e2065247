/*
 * Checks the Shorts scraper from address parsing to saved captions by running it against a fake
 * yt-dlp script instead of the network. Before a test, init copies the script into a temporary
 * assets folder and passes it file paths through environment variables. The tests then call the
 * scraper's functions and compare what comes back with three traces: the progress messages, the
 * call log the script writes, and the files left in the output folder. The assets folder setting,
 * the environment and the working directory belong to the whole process, so the tests depend on
 * running one after another and on putting back what they change. The test that ends all children
 * has to stay last.
 */
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "captions/captions.h"
#include "common/child_process.h"
#include "common/errors.h"
#include "common/paths.h"
#include "records/caption_map.h"
#include "scraper/tests/progress_recorder.h"
#include "support/temp_home.h"
#include "yt_scraper/yt_scraper.h"

using namespace std::chrono_literals;
using scraper::ScrapeItem;
using scraper_test::Message;
using scraper_test::PauseRecorder;
using scraper_test::ProgressRecorder;

namespace {

const QString SHORTS = QStringLiteral("https://www.youtube.com/shorts/");

// A file that cannot be opened reads as empty. The checks that yt-dlp was not called rely on this:
// with no call there is no log file, and calls() then returns an empty list.
QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Starts the log lines that hold a working directory instead of an argument. calls() drops these
// lines and working_dirs() keeps nothing else, so both can read the same log.
const QString CWD_MARK = QStringLiteral("@@cwd ");

// The argument lists of every yt-dlp call, in order.
QList<QStringList> calls(const QString& log) {
    // The log holds one argument per line, and a line "--" closes a call. The lines "@@cwd /x",
    // "-j", "address", "--" give one list of two arguments. Arguments with no closing "--" after
    // them are not returned, and an empty argument would be lost because empty lines are skipped.
    QList<QStringList> out;
    QStringList current;
    for (const QString& line : QString::fromUtf8(read_all(log)).split(u'\n', Qt::SkipEmptyParts)) {
        if (line == QLatin1String("--")) {
            out.append(current);
            current.clear();
        } else if (!line.startsWith(CWD_MARK)) {
            current.append(line);
        }
    }
    return out;
}

// The working directory of every yt-dlp call, in order, links resolved.
QStringList working_dirs(const QString& log) {
    // The text after the mark is taken as it stands. Links must therefore be resolved before the
    // line is written, and a test has to compare it with a canonical path.
    QStringList out;
    for (const QString& line : QString::fromUtf8(read_all(log)).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(CWD_MARK))
            out.append(line.mid(CWD_MARK.size()));
    return out;
}

// The process ids the fake writes while it lingers: its own and its child's.
QList<qint64> lingering(const QString& path) {
    QList<qint64> pids;
    // Splitting an empty array still gives one empty word. Without the check, a missing or empty
    // file would yield process id 0 instead of no ids.
    for (const QByteArray& word : read_all(path).simplified().split(' '))
        if (!word.isEmpty())
            pids.append(word.toLongLong());
    return pids;
}

// Whether a process has ended: gone, or a zombie that nothing has reaped yet.
bool ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Linux keeps a /proc entry for a process until it is reaped, so a stat file that cannot be
    // opened means that the process is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold blanks or a closing parenthesis,
    // so the search runs from the end. In "42 (a) b) Z 1" the last parenthesis is at index 8 and
    // the state, Z, at index 10.
    const qsizetype name_end = text.lastIndexOf(')');
    // Text that is too short counts as running. A process that vanishes between open and read is
    // then simply asked about again by the waiting QTRY_VERIFY, and unreadable text cannot pass
    // for an ended process.
    const char state = name_end >= 0 && name_end + 2 < text.size() ? text[name_end + 2] : 'R';
    return state == 'Z' || state == 'X';
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, and init and cleanup surround each row of that
// table as well as each plain test.
class YtScraperTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_assets;
    // Logs and process id files are kept apart from the assets folder, which the scraper uses as
    // the working directory of its listing calls.
    QTemporaryDir m_scratch;
    QString m_log;
    QString m_pids; // where a lingering fake writes its process ids

    QString ytdlp_path() const { return m_assets.filePath(yt_scraper::_binary_name()); }

private Q_SLOTS:
    // Every test runs against the fake yt-dlp in a temporary assets folder, logging its calls.
    void init() {
        // QFile::copy does not overwrite, so the earlier script has to go first. The fresh copy
        // also undoes what a test did to it: one takes away its execute permission and another
        // deletes it.
        QFile::remove(ytdlp_path());
        QVERIFY(QFile::copy(QStringLiteral(TEST_DATA "/fake-yt-dlp.sh"), ytdlp_path()));
        // The execute permission is set here so that the fake can run whatever mode the source
        // file has in the test data folder.
        QFile(ytdlp_path())
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        common::set_assets_dir(m_assets.path());
        m_log =
            m_scratch.filePath(QStringLiteral("calls-%1.log").arg(QTest::currentTestFunction()));
        // The name comes from the test function alone, so the rows of one table share a path.
        // Without the removal, a row would also read the calls logged by the row before it.
        QFile::remove(m_log);
        // Child processes inherit the environment, which is how the fake learns where to write
        // without an extra argument that would show up in the logged argument lists.
        qputenv("FAKE_YTDLP_LOG", m_log.toLocal8Bit());
        qputenv("FAKE_YTDLP_RECORDED", TEST_DATA "/recorded");
        m_pids =
            m_scratch.filePath(QStringLiteral("pids-%1.txt").arg(QTest::currentTestFunction()));
        // A leftover file would be read as a sign that the fake is already running: the cancel
        // check and the closing test both wait for this file to appear.
        QFile::remove(m_pids);
        qputenv("FAKE_YTDLP_PIDS", m_pids.toLocal8Bit());
    }
    void cleanup() {
        common::set_assets_dir({});
        qunsetenv("FAKE_YTDLP_LOG");
        qunsetenv("FAKE_YTDLP_RECORDED");
        qunsetenv("FAKE_YTDLP_PIDS");
    }

    void only_handles_and_channel_addresses_give_a_channel_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shorts_url"); // empty: no channel
        QTest::addColumn<QString>("name");
        // The rows that use this address are different spellings of one channel, and they must all
        // end in the same listing address and name.
        const QString url = QStringLiteral("https://www.youtube.com/@name/shorts");
        QTest::newRow("handle") << "@name" << url << "name";
        QTest::newRow("bare name") << "name" << url << "name";
        QTest::newRow("address") << "https://www.youtube.com/@name" << url << "name";
        QTest::newRow("address without scheme") << "youtube.com/@name" << url << "name";
        QTest::newRow("address with /shorts")
            << "https://www.youtube.com/@name/shorts" << url << "name";
        QTest::newRow("trailing slashes and blanks")
            << "  www.youtube.com/@name//  " << url << "name";
        QTest::newRow("mobile address with query")
            << "https://m.youtube.com/@name/videos?view=0" << url << "name";
        QTest::newRow("handle characters") << "@Some.Name-1_x"
                                           << "https://www.youtube.com/@Some.Name-1_x/shorts"
                                           << "Some.Name-1_x";
        // The address keeps both at signs while the name drops them. The two differ on purpose:
        // the address is passed to yt-dlp, the name becomes the folder name.
        QTest::newRow("two at signs") << "@@name"
                                      << "https://www.youtube.com/@@name/shorts"
                                      << "name";
        // A blank is accepted after an at sign, but the same words without the sign, in the row
        // "name with a space", are not taken for a channel.
        QTest::newRow("handle with a space") << "@my name"
                                             << "https://www.youtube.com/@my name/shorts"
                                             << "my name";
        // An address counts only when it holds an @ handle. Channel ids and custom paths are
        // refused even though they are addresses on the same site.
        QTest::newRow("channel id address") << "https://www.youtube.com/channel/UC1234567890"
                                            << ""
                                            << "";
        QTest::newRow("custom path") << "https://www.youtube.com/c/SomeName"
                                     << ""
                                     << "";
        QTest::newRow("name with a space") << "my name"
                                           << ""
                                           << "";
        QTest::newRow("empty") << "  / "
                               << ""
                               << "";
        QTest::newRow("at sign alone") << "@"
                                       << ""
                                       << "";
        // The name becomes a folder below the output folder, so ".." would place the downloads one
        // level above it.
        QTest::newRow("parent folder") << "@.."
                                       << ""
                                       << "";
        QTest::newRow("dots alone") << ".."
                                    << ""
                                    << "";
        // Here the text is a bare handle, not an address, so the slash makes it invalid. In the
        // mobile address row the same "/videos" follows a full address and is dropped.
        QTest::newRow("separator in the handle") << "@name/videos"
                                                 << ""
                                                 << "";
    }
    void only_handles_and_channel_addresses_give_a_channel() {
        QFETCH(QString, input);
        QFETCH(QString, shorts_url);
        QFETCH(QString, name);
        const auto channel = yt_scraper::_extract_channel(input);
        // QCOMPARE leaves the function when it fails, so an unexpected result ends the test here.
        // The fields below are compared just when there is a channel to read them from.
        QCOMPARE(channel.has_value(), !shorts_url.isEmpty());
        if (channel) {
            QCOMPARE(channel->shorts_url, shorts_url);
            QCOMPARE(channel->name, name);
        }
    }

    void ytdlp_is_found_beside_the_application_only() {
        QCOMPARE(yt_scraper::_get_ytdlp_path(), ytdlp_path());

        // A yt-dlp in the working directory's assets folder is never taken.
        QTemporaryDir empty_assets;
        QTemporaryDir working;
        // Places a working copy where a search relative to the working directory would find it,
        // while the configured assets folder stays empty. If the lookup ever fell back to the
        // working directory, it would succeed here and the test would fail.
        QVERIFY(QDir(working.path()).mkpath("assets"));
        QVERIFY(
            QFile::copy(ytdlp_path(), working.filePath("assets/" + yt_scraper::_binary_name())));
        const QString old_cwd = QDir::currentPath();
        QDir::setCurrent(working.path());
        common::set_assets_dir(empty_assets.path());
        // The working directory is put back in both branches before any test macro, because QFAIL
        // and a failing QCOMPARE return at once. Otherwise the later tests would run in a
        // temporary folder that has already been deleted.
        try {
            yt_scraper::_get_ytdlp_path();
            QDir::setCurrent(old_cwd);
            QFAIL("yt-dlp found outside the assets folder");
        } catch (const yt_scraper::YtDlpNotFound& e) {
            QDir::setCurrent(old_cwd);
            QCOMPARE(common::error_text(e),
                     QStringLiteral("yt-dlp binary not found. Expected at assets/yt-dlp"));
        }
    }

    void listing_reads_json_lines() {
        ProgressRecorder progress;
        // The limit of 2 is used twice: it goes to yt-dlp as "-I :2", and it cuts the returned
        // list, since the fake prints more entries than asked for. The closing message still
        // counts the three entries read.
        const auto items = yt_scraper::fetch_shorts(
            QStringLiteral("https://www.youtube.com/@good/shorts"), 2, progress.listing());
        // Three entries were read; the first two are returned. Lines that are not JSON objects
        // are skipped, a blank title falls back to the id and a missing address is built from it.
        QCOMPARE(items, (QList<ScrapeItem>{{SHORTS + "a1", "First short"}, {SHORTS + "b2", "b2"}}));
        // Recorded through listing(), the messages carry -1 as their total and the closing one is
        // marked done. Within scrape_shorts the same two carry the requested limit as total, and
        // "Found 3 Shorts" is not done because downloads follow.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Scanning channel for Shorts...", 0, -1, false},
                                 {"Found 3 Shorts", 3, -1, true}}));
        QCOMPARE(calls(m_log),
                 (QList<QStringList>{{"--ignore-config", "--flat-playlist", "-j", "-I", ":2",
                                      "https://www.youtube.com/@good/shorts"}}));
    }

    void a_failed_listing_keeps_its_entries_and_says_why_data() {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("limit_ms");
        // A failing exit does not discard what was read: the closing message is the normal "Found"
        // text, not the error.
        QTest::newRow("failing exit with output keeps the entries")
            << "@partial"
            << "Found 1 Shorts" << 1 << 120000;
        // The expected text is exactly 100 characters long, with "ERROR: " counted in, and may end
        // in the middle of a word.
        QTest::newRow("failing exit, error output cut to 100 characters")
            << "@broken"
            << "ERROR: [youtube:tab] @broken: This channel does not exist. Lorem ipsum dolor sit "
               "amet, "
               "consectetur a"
            << 0 << 120000;
        QTest::newRow("recorded: retry warnings, then the error")
            << "@NotJustBikes"
            << "ERROR: [youtube:tab] @NotJustBikes: Unable to download API page: <urlopen error "
               "[Errno 111] Connecti"
            << 0 << 120000;
        // These rows fix which text is shown when nothing was found: the last error line if there
        // is one, else the error output as it stands with its line break, and a fixed sentence
        // when there was no output.
        QTest::newRow("the last of several errors") << "@errors"
                                                    << "ERROR: second" << 0 << 120000;
        QTest::newRow("warnings only") << "@warned"
                                       << "WARNING: only warned\nand a second line" << 0 << 120000;
        QTest::newRow("failing exit without any output")
            << "@silent"
            << "No Shorts found or channel not accessible" << 0 << 120000;
        // The limit of 200 ms is meant to run out while the fake lingers. The other rows get two
        // minutes, so a slow machine does not turn them into timeouts.
        QTest::newRow("time limit") << "@slow"
                                    << "Timed out scanning channel" << 0 << 200;
    }
    void a_failed_listing_keeps_its_entries_and_says_why() {
        QFETCH(QString, handle);
        QFETCH(QString, closing);
        QFETCH(int, found);
        QFETCH(int, limit_ms);
        ProgressRecorder progress;
        const auto items =
            yt_scraper::fetch_shorts("https://www.youtube.com/" + handle + "/shorts", 50,
                                     progress.listing(), std::chrono::milliseconds(limit_ms));
        QCOMPARE(items.size(), found);
        // Exactly two messages: the opening one and a single closing one that carries the number
        // of entries and ends the listing, whether it failed or not.
        QCOMPARE(progress.messages.size(), 2);
        QCOMPARE(progress.messages[1], (Message{closing, found, -1, true}));
    }

    void child_that_cannot_run_is_reported() {
        // Without the execute permission the file is still found in the assets folder but cannot
        // be started. This reaches the start failure and not YtDlpNotFound.
        QFile(ytdlp_path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ProgressRecorder progress;
        QVERIFY(yt_scraper::fetch_shorts(QStringLiteral("https://www.youtube.com/@good/shorts"), 5,
                                         progress.listing())
                    .isEmpty());
        QCOMPARE(progress.messages.size(), 2);
        // The reason after "Error: " comes from the system and may vary, so the test asks just for
        // the prefix, which is 7 characters long, and for something after it.
        QVERIFY2(progress.messages[1].text.startsWith("Error: ") &&
                     progress.messages[1].text.size() > 7,
                 qPrintable(progress.messages[1].text));
        QVERIFY(progress.messages[1].done);

        QTemporaryDir out;
        ProgressRecorder downloads;
        PauseRecorder pauses;
        QCOMPARE(yt_scraper::download_shorts({{SHORTS + "x1", "Some title"}}, out.path(),
                                             downloads.callback()),
                 (scraper::DownloadResult{0, 0, 1}));
        // The messages are the start of the video, its error and the closing count. The error is
        // not marked done because the loop goes on after it.
        QCOMPARE(downloads.messages.size(), 3);
        QVERIFY2(downloads.messages[1].text.startsWith("Error on Some title: "),
                 qPrintable(downloads.messages[1].text));
        QCOMPARE(downloads.messages[1].done, false);
    }

    // One download run through every outcome, in order: the exact messages, the counts, the
    // argument lists, the pauses and captions.txt.
    void download_loop_runs_every_kind_of_item() {
        QTemporaryDir parent;
        const QString out = parent.filePath("Desktop/name");
        // This is yt-dlp's own archive format, the site name and the video id. It makes the item
        // whose address ends in "archived" count as skipped.
        test_support::write_file(out + "/.archive.txt", "youtube archived\n");
        // The 50th character lies outside the Basic Multilingual Plane: it is shown whole.
        const QString shown = QString(49, u'a') + QStringLiteral("🎬");
        // In UTF-16 the emoji takes two units, so the 50 characters of `shown` have a size of 51.
        // A cut after 50 units would leave half a surrogate pair at the end.
        const QString long_title = shown + QStringLiteral(" and the rest");
        const QList<ScrapeItem> items{
            {SHORTS + "ok1", long_title}, {SHORTS + "archived", "Archived"},
            {SHORTS + "fail", "Failing"}, {SHORTS + "nodest", "No destination"},
            {SHORTS + "trick", "Trick"},  {SHORTS + "backslash", "Backslash"},
            {SHORTS + "bar", "Bar"},      {"--exec=touch pwned", "Option"},
            {SHORTS + "ok2", ""},
        };
        // The recorder is not handed to the download call, so it has to exist before the run. Nine
        // items leave eight gaps, which means that the option-like entry is followed by a pause
        // too, although no child was started for it.
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto counts = yt_scraper::download_shorts(items, out, progress.callback());

        // The six downloads are ok1, nodest, trick, backslash, bar and ok2; the two failures are
        // "fail" and the option-like address. Just one of the six has its title recorded in the
        // end, so a download counts even when no title can be stored for it.
        QCOMPARE(counts, (scraper::DownloadResult{6, 1, 2}));
        // The first number is the count of downloads so far, not the position in the list. It
        // stays at 1 from the second to the fourth item, because "archived" is skipped and "fail"
        // fails. An item with a blank title is shown by its position, as "video 9".
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Downloading 1/9: " + shown, 0, 9, false},
                                 {"Downloading 2/9: Archived", 1, 9, false},
                                 {"Downloading 3/9: Failing", 1, 9, false},
                                 {"Downloading 4/9: No destination", 1, 9, false},
                                 {"Downloading 5/9: Trick", 2, 9, false},
                                 {"Downloading 6/9: Backslash", 3, 9, false},
                                 {"Downloading 7/9: Bar", 4, 9, false},
                                 {"Downloading 8/9: Option", 5, 9, false},
                                 {"Downloading 9/9: video 9", 5, 9, false},
                                 {"Done! 6 downloaded, 1 skipped, 2 failed", 6, 9, true}}));
        // Skipped and failed videos are followed by the pause too; the last one is not.
        QCOMPARE(pauses.pauses, QList<double>(8, 0.5));

        const auto made = calls(m_log);
        QCOMPARE(made.size(), 8); // the option-like entry never reached yt-dlp
        // The folder and the archive are given as relative paths, which works because yt-dlp runs
        // with the output folder as its working directory. The folder's name thus never appears in
        // an argument where yt-dlp could expand it as a template.
        QCOMPARE(made[0],
                 (QStringList{"--ignore-config", "-f", "best[ext=mp4]/best", "-P", ".", "-o",
                              "%(title)s.%(ext)s", "--download-archive", ".archive.txt",
                              "--no-overwrites", "--no-playlist", SHORTS + "ok1"}));
        for (const QStringList& call : made)
            QVERIFY(!call.contains("--exec=touch pwned"));

        // Only the first destination line counts, and only a plain name ("x.mp4|Injected" would
        // give its title to x.mp4); the whole title is kept.
        QCOMPARE(captions::load_captions_from_file(out),
                 (records::CaptionMap{{"ok1 Destination: video.mp4", long_title}}));
    }

    // yt-dlp obeys configuration files in its working directory and its -P folder, and one can
    // run commands (--exec). The fake does the same unless told --ignore-config; a folder whose
    // name yt-dlp would read as a template field and a variable still receives the video.
    void planted_configuration_is_never_read() {
        QTemporaryDir parent;
        const QString out = parent.filePath("%(extractor)s $HOME");
        const QByteArray planted = "--exec touch PWNED\n";
        test_support::write_file(out + "/yt-dlp.conf", planted);
        // Runs the fake directly and without --ignore-config to show that the planted file does
        // take effect. Without this proof, the missing PWNED files at the end would say nothing
        // about the scraper.
        QProcess probe;
        probe.setWorkingDirectory(out);
        probe.start(ytdlp_path(), {"-P", ".", SHORTS + "probe"});
        QVERIFY(probe.waitForFinished());
        QVERIFY2(QFileInfo::exists(out + "/PWNED"), "the fake does not obey a planted config");
        // Both traces of the probe must go: its PWNED file would fail the check at the end, and
        // its logged call would make three calls where two are expected.
        QFile::remove(out + "/PWNED");
        QFile::remove(m_log);

        // Planted where the application was started from, too.
        QTemporaryDir started_in;
        test_support::write_file(started_in.filePath("yt-dlp.conf"), planted);
        const QString old_cwd = QDir::currentPath();
        QDir::setCurrent(started_in.path());
        yt_scraper::fetch_shorts(QStringLiteral("https://www.youtube.com/@good/shorts"), 1);
        const auto counts = yt_scraper::download_shorts({{SHORTS + "v1", "One"}}, out);
        // Restored before the checks, since a failing one returns from the test and would leave
        // the process in a folder that is about to be deleted.
        QDir::setCurrent(old_cwd);

        QCOMPARE(counts, (scraper::DownloadResult{1, 0, 0}));
        const auto made = calls(m_log);
        QCOMPARE(made.size(), 2);
        for (const QStringList& call : made)
            QCOMPARE(call.value(0), QStringLiteral("--ignore-config"));
        // The listing runs in the assets folder and the download in the output folder. The
        // expected paths are made canonical because the temporary folder may itself be reached
        // through a link, and the log holds resolved paths.
        QCOMPARE(working_dirs(m_log), (QStringList{QFileInfo(m_assets.path()).canonicalFilePath(),
                                                   QFileInfo(out).canonicalFilePath()}));
        for (const QString& folder : {out, started_in.path(), m_assets.path()})
            QVERIFY2(!QFileInfo::exists(folder + "/PWNED"), qPrintable(folder));
        // The file lies in the folder with the literal name, so neither the template field nor the
        // variable in that name was expanded.
        QVERIFY(QFileInfo::exists(out + "/v1 Destination: video.mp4"));
        QCOMPARE(captions::load_captions_from_file(out),
                 (records::CaptionMap{{"v1 Destination: video.mp4", "One"}}));
    }

    // What the real yt-dlp printed: a video recorded in the archive, one it could not reach, a
    // destination holding an emoji, and a file already there whose archive entry was lost (no
    // destination line; its title is still recorded under the name from that line).
    void real_ytdlp_output_is_counted_and_titled() {
        QTemporaryDir out;
        PauseRecorder pauses;
        ProgressRecorder progress;
        const QString loopback = QStringLiteral("http://127.0.0.1:18734/");
        const auto counts =
            yt_scraper::download_shorts({{SHORTS + "sSM9J5YH_60", "Archived"},
                                         {SHORTS + "abcdefghijk", "Unreachable"},
                                         {loopback + "My%20Short%20%F0%9F%8E%89.mp4", "Party"},
                                         {loopback + "clip.mp4", "Clip again"}},
                                        out.path(), progress.callback());
        // The file that was already there counts as downloaded, not as skipped; skipped stands for
        // the video found in the archive. So "Party" and "Clip again" make 2, with one skipped and
        // one failed.
        QCOMPARE(counts, (scraper::DownloadResult{2, 1, 1}));
        // The key is the file name yt-dlp printed, with a real blank and emoji, and not the
        // percent-encoded last part of the address.
        QCOMPARE(captions::load_captions_from_file(out.path()),
                 (records::CaptionMap{{QStringLiteral("My Short 🎉.mp4"), "Party"},
                                      {"clip.mp4", "Clip again"}}));
    }

    // Titles become file names: one that holds yt-dlp's own words must not make another line a
    // destination line.
    void destination_lines_name_the_saved_file_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("name");
        QTest::newRow("destination")
            << "[info] a: Downloading 1 format(s): 18\n"
               "[download] Destination: /d/Clip.mp4\n"
               "\r[download]  44.4% of 2.25KiB\r[download] 100% of 2.25KiB\n"
            << "Clip.mp4";
        // The first destination line wins, and the name is what follows the last slash. Words
        // inside the name that look like part of yt-dlp's message stay in it.
        QTest::newRow("first of two") << "[download] Destination: /d/a Destination: b.mp4\n"
                                         "[download] Destination: /d/second.mp4\n"
                                      << "a Destination: b.mp4";
        QTest::newRow("already there") << "[download] /d/clip.mp4 has already been downloaded\n"
                                       << "clip.mp4";
        // The marker counts at the start of a line only. Searching for it anywhere would find it
        // inside this title and return "t.mp4", the name of a file that does not exist.
        QTest::newRow("title holding the destination marker")
            << "[download] /d/h[download] Destination: t.mp4 has already been downloaded\n"
            << "h[download] Destination: t.mp4";
        QTest::newRow("not a plain name") << "[download] Destination: /d/..\n" << QString();
        QTest::newRow("no line") << "[youtube] a: Downloading webpage\n" << QString();
    }

    void destination_lines_name_the_saved_file() {
        QFETCH(QString, output);
        QFETCH(QString, name);
        // A missing name is compared as an empty string, which is what the last two rows expect.
        QCOMPARE(yt_scraper::_destination_name(output).value_or(QString()), name);
    }

    // A child that outlives its time limit, or whose run is cancelled, ends at once, and so does
    // every process it started.
    void a_stopped_child_ends_with_its_children_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("failed");
        // Running over the time limit counts as a failed video. A cancelled one counts as nothing
        // and adds the message "Cancelled", and a cancelled listing ends with no closing message
        // at all.
        QTest::newRow("download time limit")
            << "download" << false
            << QStringList{"Downloading 1/1: Slow", "Done! 0 downloaded, 0 skipped, 1 failed"} << 1;
        QTest::newRow("download cancelled")
            << "download" << true
            << QStringList{"Downloading 1/1: Slow", "Cancelled",
                           "Done! 0 downloaded, 0 skipped, 0 failed"}
            << 0;
        QTest::newRow("listing cancelled")
            << "listing" << true << QStringList{"Scanning channel for Shorts..."} << 0;
    }
    void a_stopped_child_ends_with_its_children() {
        QFETCH(QString, step);
        QFETCH(bool, cancel);
        QFETCH(QStringList, messages);
        QFETCH(int, failed);
        QTemporaryDir out;
        ProgressRecorder progress;
        // Cancelled once the fake and its child run; otherwise never.
        const auto cancel_check = [&] { return cancel && QFileInfo::exists(m_pids); };
        // A cancelled row gets a long limit so that the cancel check is what ends the child. The
        // other limit has to leave the fake enough time to start its own child and write both
        // process ids.
        const auto limit = cancel ? 60s : 1500ms;
        if (step == QLatin1String("download")) {
            const auto counts = yt_scraper::download_shorts(
                {{SHORTS + "slow", "Slow"}}, out.path(), progress.callback(), cancel_check, limit);
            QCOMPARE(counts, (scraper::DownloadResult{0, 0, failed}));
        } else {
            QVERIFY(yt_scraper::fetch_shorts(QStringLiteral("https://www.youtube.com/@slow/shorts"),
                                             5, progress.listing(), limit, cancel_check)
                        .isEmpty());
        }
        QCOMPARE(progress.texts(), messages);
        const auto pids = lingering(m_pids);
        // Checked before the indexing below, and it also proves that the fake had a child of its
        // own. The wait after it is needed because a killed process may take a moment to
        // disappear.
        QCOMPARE(pids.size(), 2);
        QTRY_VERIFY(ended(pids[0]) && ended(pids[1]));
    }

    void run_saves_into_the_channel_folder_and_second_run_skips() {
        test_support::TempHome home;
        PauseRecorder pauses;
        ProgressRecorder progress;
        // An empty output folder means the desktop, which TempHome places in a temporary home. The
        // input has blanks and a trailing slash around it and must still give the plain name
        // "good".
        const auto result = yt_scraper::scrape_shorts(
            QStringLiteral(" https://www.youtube.com/@good/shorts/ "), 3, {}, progress.callback());
        const QString folder = home.filePath("Desktop/good");
        QCOMPARE(result.source_name, QStringLiteral("good"));
        QCOMPARE(result.output_folder, QDir::toNativeSeparators(folder));
        QCOMPARE(result.downloaded, 3);
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Fetching Shorts from @good...", 0, 3, false},
                                 {"Scanning channel for Shorts...", 0, 3, false},
                                 {"Found 3 Shorts", 3, 3, false},
                                 {"Downloading 1/3: First short", 0, 3, false},
                                 {"Downloading 2/3: b2", 1, 3, false},
                                 {"Downloading 3/3: Third", 2, 3, false},
                                 {"Done! 3 downloaded, 0 skipped, 0 failed", 3, 3, true}}));
        const records::CaptionMap expected{{"a1 Destination: video.mp4", "First short"},
                                           {"b2 Destination: video.mp4", "b2"},
                                           {"c3 Destination: video.mp4", "Third"}};
        QCOMPARE(captions::load_captions_from_file(folder), expected);

        // The second run works on the same folder, where the archive from the first makes yt-dlp
        // skip all three videos. The edited title would be overwritten if a skipped video recorded
        // its title again.
        test_support::write_file(folder + "/captions.txt", "a1 Destination: video.mp4|Edited\n");
        ProgressRecorder second;
        const auto again =
            yt_scraper::scrape_shorts(QStringLiteral("@good"), 3, {}, second.callback());
        QCOMPARE(again.skipped, 3);
        QCOMPARE(again.downloaded, 0);
        QCOMPARE(second.messages.last(),
                 (Message{"Done! 0 downloaded, 3 skipped, 0 failed", 0, 3, true}));
        // Skipped videos record no title: the edited line stays as it is.
        QCOMPARE(read_all(folder + "/captions.txt"),
                 QByteArray("a1 Destination: video.mp4|Edited\n"));
    }

    void run_with_unparseable_input_does_nothing() {
        test_support::TempHome home;
        ProgressRecorder progress;
        try {
            yt_scraper::scrape_shorts(QStringLiteral("https://www.youtube.com/channel/UC123"), 5,
                                      {}, progress.callback());
            QFAIL("no input error");
        } catch (const common::InputError& e) {
            QCOMPARE(
                common::error_text(e),
                QStringLiteral(
                    "Could not parse YouTube channel from: https://www.youtube.com/channel/UC123"));
        }
        // The input is parsed before anything else happens: no message is sent, yt-dlp is not
        // called and no folder is made.
        QVERIFY(progress.messages.isEmpty());
        QVERIFY(calls(m_log).isEmpty());
        QVERIFY(!QFileInfo::exists(home.filePath("Desktop")));
    }

    void run_without_ytdlp_fails_after_the_opening_message() {
        test_support::TempHome home;
        QFile::remove(ytdlp_path());
        ProgressRecorder progress;
        QVERIFY_THROWS_EXCEPTION(
            yt_scraper::YtDlpNotFound,
            yt_scraper::scrape_shorts(QStringLiteral("@good"), 5, {}, progress.callback()));
        // The opening message comes before the search for yt-dlp, and the output folder is made
        // after it. A missing program therefore shows one message and leaves nothing on disk.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Fetching Shorts from @good...", 0, 5, false}}));
        QVERIFY(!QFileInfo::exists(home.filePath("Desktop")));
    }

    void a_run_that_finds_nothing_says_so_and_makes_no_folder() {
        test_support::TempHome home;
        ProgressRecorder progress;
        QTemporaryDir chosen;
        const auto result = yt_scraper::scrape_shorts(QStringLiteral("@@silent"), 7, chosen.path(),
                                                      progress.callback());
        QCOMPARE(result.source_name, QStringLiteral("silent"));
        // The result names the folder the videos would have gone to, although it was not created.
        QCOMPARE(result.output_folder, QDir::toNativeSeparators(chosen.filePath("silent")));
        // Index 5 is the address, after the four options and the range ":7". Using value() gives
        // an empty string and a readable mismatch if the call was never made.
        QCOMPARE(calls(m_log).value(0).value(5),
                 QStringLiteral("https://www.youtube.com/@@silent/shorts"));
        QCOMPARE(
            progress.messages,
            (QList<Message>{{"Fetching Shorts from @silent...", 0, 7, false},
                            {"Scanning channel for Shorts...", 0, 7, false},
                            {"No Shorts found or channel not accessible", 0, 7, true},
                            {"No Shorts found for @silent. Check the channel name.", 0, 0, true}}));
        QVERIFY(!QFileInfo::exists(chosen.filePath("silent")));
    }

    void cancel_during_the_listing_downloads_nothing() {
        test_support::TempHome home;
        ProgressRecorder progress;
        // Cancelling is asked for from the start, yet this listing still finishes and reports its
        // entries. The run stops before the first download, as the single logged call and the
        // missing folder show.
        const auto result = yt_scraper::scrape_shorts(QStringLiteral("@good"), 3, {},
                                                      progress.callback(), [] { return true; });
        QCOMPARE(result.downloaded + result.skipped + result.failed, 0);
        QCOMPARE(progress.messages.last().text, QStringLiteral("Found 3 Shorts"));
        QCOMPARE(calls(m_log).size(), 1);
        QVERIFY(!QFileInfo::exists(home.filePath("Desktop/good")));
    }

    void cancel_between_videos_still_merges_titles() {
        QTemporaryDir out;
        PauseRecorder pauses;
        ProgressRecorder progress;
        int asked = 0;
        const auto counts = yt_scraper::download_shorts(
            {{SHORTS + "v1", "One"}, {SHORTS + "v2", "Two"}}, out.path(), progress.callback(),
            [&] { return ++asked > 1; });
        // The first video is complete and its title is saved even though the run was cancelled, so
        // captions are written on this way out too. The pause after it still takes place, while
        // the second video gets no message.
        QCOMPARE(counts, (scraper::DownloadResult{1, 0, 0}));
        QCOMPARE(progress.texts(), (QStringList{"Downloading 1/2: One", "Cancelled",
                                                "Done! 1 downloaded, 0 skipped, 0 failed"}));
        QCOMPARE(captions::load_captions_from_file(out.path()),
                 (records::CaptionMap{{"v1 Destination: video.mp4", "One"}}));
        QCOMPARE(pauses.pauses, QList<double>{0.5});
    }

    // Runs last: after it no child can be started in this process.
    void closing_the_application_ends_running_children() {
        QTemporaryDir out;
        scraper::DownloadResult counts;
        // download_shorts blocks until its child ends, so it needs its own thread while this one
        // closes the children. The limit of 60 seconds keeps the time limit from ending the child
        // first.
        std::thread run([&] {
            counts =
                yt_scraper::download_shorts({{SHORTS + "slow", "Slow"}}, out.path(), {}, {}, 60s);
        });
        // Waits until the fake is running; calling end_all_children earlier would test the refusal
        // to start and not the ending of a running child.
        QTRY_VERIFY(QFileInfo::exists(m_pids));
        common::end_all_children();
        const auto pids = lingering(m_pids);
        QCOMPARE(pids.size(), 2);
        QTRY_VERIFY(ended(pids[0]) && ended(pids[1]));
        // The other thread writes counts, so it may be read here only after the join. A child
        // ended by closing counts as failed, not as cancelled.
        run.join();
        QCOMPARE(counts, (scraper::DownloadResult{0, 0, 1}));

        // No new child starts.
        QFile::remove(m_log);
        ProgressRecorder progress;
        QCOMPARE(
            yt_scraper::download_shorts({{SHORTS + "v1", "One"}}, out.path(), progress.callback()),
            (scraper::DownloadResult{0, 0, 1}));
        QCOMPARE(progress.messages.value(1).text,
                 QStringLiteral("Error on One: The application is closing"));
        QVERIFY(calls(m_log).isEmpty());
    }
};

// The guiless form creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(YtScraperTest)
#include "yt_scraper_test.moc"

/*
 * Runs the download step of the scraper against a loopback HTTP server and compares counts,
 * progress messages, pauses, saved files and captions.txt exactly. A typical test registers the
 * image routes, makes a temporary output folder, installs a PauseRecorder, calls
 * scraper::download_images and then reads the folder back from disk. The small helpers at the top
 * provoke what a normal server and disk do not: refused types, broken transfers and failing
 * writes. PauseRecorder replaces the shared sleep function and clears it again when destroyed, so
 * it has to exist before a run that pauses, and two of them should not overlap. The first tests
 * check the path and name helpers without any server.
 */
#include <csignal>
#include <optional>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include "captions/captions.h"
#include "records/caption_map.h"
#include "scraper/scrape.h"
#include "scraper/scraper.h"
#include "scraper/tests/progress_recorder.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

using scraper::ScrapeItem;
using scraper_test::Message;
using scraper_test::PauseRecorder;
using scraper_test::ProgressRecorder;

namespace {

// An unreadable or absent file gives empty bytes, so it shows up as a failed comparison with the
// expected body and needs no check of its own.
QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Serves /img/<anything>: the body is "image:" and the path; the content type comes from the
// query field "ct" ("none" for no header, default image/jpeg); a path ending in "missing.jpg"
// answers 404, one ending in "broken.jpg" breaks off after a few bytes and one ending in "big.jpg"
// holds 1 MiB.
void serve_images(test_support::LoopbackServer& server) {
    // The suffix checks look at req.path, which httplib keeps apart from the query. So
    // "/img/page.jpg?ct=text/html" still counts as a path ending in ".jpg".
    server.on("GET", "/img/.*", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path.ends_with("missing.jpg")) {
            res.status = 404;
            res.set_content("not here", "text/plain");
            return;
        }
        // 1024 * 1024 is 1048576 bytes, sixteen times the 64 KiB that the size limit and the small
        // disk in the tests below allow.
        if (req.path.ends_with("big.jpg")) {
            res.set_content(std::string(1024 * 1024, 'b'), "image/jpeg");
            return;
        }
        // The reply promises 100000 bytes. The first call, at offset 0, sends 7; the next comes
        // with offset 7 and returns false, which ends the transfer, so the client holds a short
        // body although the status was a success.
        if (req.path.ends_with("broken.jpg")) {
            res.set_content_provider(100000, "image/jpeg",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             return false; // the connection drops
                                         sink.write("partial", 7);
                                         return true;
                                     });
            return;
        }
        const std::string type = req.has_param("ct") ? req.get_param_value("ct") : "image/jpeg";
        const std::string body = "image:" + req.path;
        // set_content stores a Content-Type along with the body, so for "none" the body is
        // assigned directly and the handler names no type.
        if (type == "none")
            res.body = body;
        else
            res.set_content(body, type);
    });
}

// Lowers the largest file this process may write while it lives; a write past it fails (EFBIG)
// instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // The signal is ignored before the limit drops. In the other order a write between the two
        // steps could still meet the default action of SIGXFSZ, which ends the process.
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        // Only the soft limit changes. The hard limit stays as it was, because a process without
        // privileges may raise its soft limit again only up to the hard one, and the destructor
        // depends on that.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse: the limit goes back up first and the signal handler
    // second, so the lowered limit is never in force together with the old handler.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_old_handler);
    }
    // The limit and the handler belong to the whole process. A copy would restore them a second
    // time, possibly while the other object still relies on the lowered limit.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // Holds both the soft and the hard limit from before the change. The constructor starts from
    // this copy, so the hard limit is passed on unchanged.
    rlimit m_saved{};
    void (*m_old_handler)(int) = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, which then runs once per row; QFETCH finds a column by its name and
// needs the type given in addColumn.
class ScrapeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The forwarded flag is true in just one row: done together with 0 found. With 3 found the
    // listing is over but downloads follow, so passing on true would tell the receiver too early
    // that the run has ended.
    void url_progress_closes_a_stage_only_when_nothing_was_found_data() {
        QTest::addColumn<int>("found");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("forwarded_done");
        QTest::newRow("closing, nothing found") << 0 << true << true;
        QTest::newRow("closing, something found") << 3 << true << false;
        QTest::newRow("open, nothing found") << 0 << false << false;
        QTest::newRow("open, something found") << 5 << false << false;
    }
    void url_progress_closes_a_stage_only_when_nothing_was_found() {
        QFETCH(int, found);
        QFETCH(bool, done);
        QFETCH(bool, forwarded_done);
        ProgressRecorder recorder;
        // url_progress turns a callback with four arguments into one with three by filling in the
        // total. Here 40 becomes the third value of the message, so 3 found and done arrives as
        // ("Found", 3, 40, false).
        scraper::url_progress(recorder.callback(), 40)(QStringLiteral("Found"), found, done);
        QCOMPARE(recorder.messages, (QList<Message>{{"Found", found, 40, forwarded_done}}));
        // Without a callback the adapter is harmless.
        scraper::url_progress({}, 40)(QStringLiteral("Found"), found, done);
    }

    void output_folder_is_below_desktop_or_the_chosen_folder() {
        test_support::TempHome home;
        // An empty first argument stands for no chosen folder, which selects Desktop below the
        // home folder that TempHome provides.
        QCOMPARE(scraper::output_folder({}, QStringLiteral("pics")),
                 QDir::toNativeSeparators(home.filePath(QStringLiteral("Desktop/pics"))));
        // The slash at the end of the chosen folder must not be doubled in the result, and the
        // capital letter of the name is kept.
        QCOMPARE(scraper::output_folder(QStringLiteral("/data/media/"), QStringLiteral("Pics")),
                 QDir::toNativeSeparators(QStringLiteral("/data/media/Pics")));
        // Working out the folder must not create it. Creation happens in download_images, so a run
        // that ends earlier leaves nothing on the disk.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Desktop"))));
    }

    void the_url_path_ends_at_the_query_or_fragment_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "https://i.redd.it/a.jpg"
                               << "/a.jpg";
        // The cut is made at the "?", so "/c.jpg" inside the query does not become the last
        // segment. A file name taken from this path is b.png.
        QTest::newRow("query and fragment") << "https://h/x/b.png?s=1/c.jpg#f"
                                            << "/x/b.png";
        // Here "#" comes first and ends the path; the "?" behind it belongs to the fragment.
        // Whichever of the two marks comes first decides.
        QTest::newRow("fragment before query") << "https://h/x/b.png#f?q"
                                               << "/x/b.png";
        // Decoding "%2F" would put a new slash into the path and change its last segment from
        // "a%2Fb.jpg" to "b.jpg".
        QTest::newRow("percent escapes kept") << "https://h/a%2Fb.jpg"
                                              << "/a%2Fb.jpg";
        QTest::newRow("no path") << "https://h"
                                 << "";
        // The slash stands inside the query. Looking for the first slash after the host without
        // cutting the query off first would give "/y.jpg".
        QTest::newRow("no path, query") << "https://h?x=/y.jpg"
                                        << "";
        QTest::newRow("trailing slash") << "https://h/dir/"
                                        << "/dir/";
    }
    void the_url_path_ends_at_the_query_or_fragment() {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QCOMPARE(scraper::url_path(url), path);
    }

    void a_plain_file_name_has_no_separator_and_is_no_dot_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("name") << "a.jpg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b.jpg" << false;
        // A backslash separates folders on Windows, so it is refused like the slash, whatever
        // platform the test runs on.
        QTest::newRow("backslash") << "..\\b.jpg" << false;
        // Just the exact names "." and ".." are refused for their dots. A name that begins with
        // dots passes here, while the download loop still replaces it by a numbered one, as the
        // table of file names further down shows.
        QTest::newRow("leading dots") << "...jpg" << true;
        // captions.txt puts "|" between file name and title, so a name that holds one could not be
        // read back from its line.
        QTest::newRow("bar") << "x.jpg|y.jpg" << false;
        QTest::newRow("tab") << "a\tb.jpg" << false;
        QTest::newRow("carriage return") << "a.jpg\r" << false;
        // A blank at the start makes a name unusable, while the next row shows that one in the
        // middle does not.
        QTest::newRow("blank in front") << " a.jpg" << false;
        QTest::newRow("blank inside") << "a b.jpg" << true;
    }
    void a_plain_file_name_has_no_separator_and_is_no_dot_name() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(scraper::is_plain_file_name(name), plain);
    }

    // One run through every kind of item, in order: the exact messages, the counts, the files,
    // the pauses and captions.txt.
    void download_loop_runs_every_kind_of_item() {
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out_parent;
        // Neither "new" nor "pics" exists yet, so the run has to create both levels.
        const QString out = out_parent.filePath(QStringLiteral("new/pics"));
        const QString base = server.base_url();
        // In order: a normal image, a refused type, a 404, a name without a dot, an empty last
        // segment, a query that holds another file name, a transfer that breaks off, and a second
        // address whose name is already taken by the first item.
        const QList<ScrapeItem> items{
            {base + "/img/a.jpg", "Title A"},
            {base + "/img/page.jpg?ct=text/html", "Not an image"},
            {base + "/img/missing.jpg", "Missing"},
            {base + "/img/bin?ct=application/octet-stream", "Bytes"},
            {base + "/img/dir/", ""},
            {base + "/img/q.png?name=other.jpg", "Query"},
            {base + "/img/broken.jpg", "Broken"},
            {base + "/other/a.jpg", "Same name"},
        };

        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto counts = scraper::download_images(items, out, progress.callback());

        // The fields are downloaded, skipped and failed. Items 1, 4, 5 and 6 are saved; 2 is
        // skipped for its type and 8 for its existing name; 3 and 7 fail. The three always add up
        // to the 8 items here because the run is not cancelled.
        QCOMPARE(counts, (scraper::DownloadResult{4, 2, 2}));
        // The number in each message is the count of files downloaded so far, not the position in
        // the list: item 7 reports 4. The refused page and the two failures add no message of
        // their own, and the number stays the same after them.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Downloading 1/8: a.jpg", 0, 8, false},
                                 {"Downloading 2/8: page.jpg", 1, 8, false},
                                 {"Downloading 3/8: missing.jpg", 1, 8, false},
                                 {"Downloading 4/8: image_4.jpg", 1, 8, false},
                                 {"Downloading 5/8: image_5.jpg", 2, 8, false},
                                 {"Downloading 6/8: q.png", 3, 8, false},
                                 {"Downloading 7/8: broken.jpg", 4, 8, false},
                                 {"Skipping a.jpg (exists)", 4, 8, false},
                                 {"Done! 4 downloaded, 2 skipped, 2 failed", 4, 8, true}}));
        // Every requested item but the one that was not an image is followed by a pause; the
        // skipped last item is not.
        QCOMPARE(pauses.pauses, (QList<double>{0.3, 0.3, 0.3, 0.3, 0.3, 0.3}));

        // The body repeats the requested path, so this also proves that the eighth item,
        // /other/a.jpg, did not overwrite the file of the first.
        QCOMPARE(read_all(out + "/a.jpg"), QByteArray("image:/img/a.jpg"));
        QCOMPARE(read_all(out + "/image_4.jpg"), QByteArray("image:/img/bin"));
        QCOMPARE(read_all(out + "/image_5.jpg"), QByteArray("image:/img/dir/"));
        QCOMPARE(read_all(out + "/q.png"), QByteArray("image:/img/q.png"));
        // Neither the page, the missing image nor the broken transfer left a file behind.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"a.jpg", "captions.txt", "image_4.jpg", "image_5.jpg", "q.png"}));

        // The later title of a name replaces the earlier one; empty titles are not written.
        const auto captions = captions::load_captions_from_file(out);
        // A skipped item with an existing file still hands in its title, which is how "Same name"
        // gets here. Items 2, 3 and 7 have no file and leave no title, and item 5 has a file but
        // an empty title.
        QCOMPARE(captions,
                 (records::CaptionMap{
                     {"a.jpg", "Same name"}, {"image_4.jpg", "Bytes"}, {"q.png", "Query"}}));

        for (const auto& request : server.requests())
            QCOMPARE(request.header("User-Agent"), QStringLiteral("Tandrel/1.0"));
        // Eight items make seven requests, because the existing name is noticed before anything is
        // asked of the server.
        QCOMPARE(server.request_count(), 7);
    }

    // The name a file is saved under, and that captions.txt records: the address's last path
    // segment, unless that would be no usable name (a hidden file like ".jpg" included).
    void files_are_named_after_the_last_path_segment_or_numbered_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("last segment") << "/img/x/pic.webp"
                                      << "pic.webp";
        QTest::newRow("ends in a slash") << "/img/dir/"
                                         << "image_1.jpg";
        QTest::newRow("no dot") << "/img/bin"
                                << "image_1.jpg";
        // The last segment is ".jpg", which has a dot but would be a hidden file, so the number is
        // used. It is 1 because the item is the first of its list.
        QTest::newRow("suffix only") << "/img/gallery/hJAHTEE/.jpg"
                                     << "image_1.jpg";
        QTest::newRow("dot before a suffix only") << "/img/..jpg"
                                                  << "image_1.jpg";
        QTest::newRow("hidden name with a suffix") << "/img/.cache.png"
                                                   << "image_1.jpg";
        QTest::newRow("dots inside") << "/img/a.b.c.png"
                                     << "a.b.c.png";
        // 241 letters and ".jpg" make 245 bytes, which is refused, while the 196 + 4 = 200 bytes
        // of the next row are accepted.
        QTest::newRow("245 bytes") << "/img/" + QString(241, u'a') + ".jpg"
                                   << "image_1.jpg";
        QTest::newRow("200 bytes")
            << "/img/" + QString(196, u'b') + ".jpg" << QString(196, u'b') + ".jpg";
        QTest::newRow("bar") << "/img/x.jpg|y.jpg"
                             << "image_1.jpg";
        // Each of the 99 letters takes two bytes in UTF-8, so the name has 99 * 2 + 4 = 202 bytes
        // but only 103 characters. It is refused, which shows that the length is measured in
        // bytes.
        QTest::newRow("202 bytes in 103 characters") << "/img/" + QString(99, QChar(0xe9)) + ".jpg"
                                                     << "image_1.jpg";
    }
    void files_are_named_after_the_last_path_segment_or_numbered() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        PauseRecorder pauses;
        ProgressRecorder progress;
        const auto counts = scraper::download_images({{server.base_url() + path, "Title"}},
                                                     out.path(), progress.callback());
        QCOMPARE(counts, (scraper::DownloadResult{1, 0, 0}));
        QCOMPARE(progress.messages.first().text, "Downloading 1/1: " + name);
        // The expected names are sorted like the folder listing, since captions.txt comes after
        // "a.b.c.png" but before "image_1.jpg".
        QStringList files{"captions.txt", name};
        files.sort();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        // The key in captions.txt has to be the name on disk, also when that name was numbered, or
        // the title would belong to no file.
        QCOMPARE(captions::load_captions_from_file(out.path()),
                 (records::CaptionMap{{name, "Title"}}));
    }

    void only_image_or_octet_stream_replies_are_saved_data() {
        QTest::addColumn<QString>("content_type");
        QTest::addColumn<bool>("saved");
        QTest::newRow("jpeg") << "image/jpeg" << true;
        QTest::newRow("octet-stream") << "application/octet-stream" << true;
        QTest::newRow("binary octet-stream") << "binary/octet-stream" << true;
        QTest::newRow("html") << "text/html" << false;
        // The comparison respects case: "image/" is accepted at the start of the type, "Image/" is
        // not.
        QTest::newRow("capitalised image") << "Image/PNG" << false;
        QTest::newRow("absent") << "none" << false;
    }
    void only_image_or_octet_stream_replies_are_saved() {
        QFETCH(QString, content_type);
        QFETCH(bool, saved);
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        PauseRecorder pauses;
        // The second item is needed to see the pause. After the last item there is none, so with
        // x.jpg alone both outcomes would record nothing.
        const QList<ScrapeItem> items{
            {server.base_url() + "/img/x.jpg?ct=" + content_type, "X"},
            {server.base_url() + "/img/y.jpg", "Y"},
        };
        const auto counts = scraper::download_images(items, out.path());
        // A refused type counts as skipped, not as failed: the result is {2, 0, 0} when x.jpg is
        // saved and {1, 1, 0} when it is not.
        QCOMPARE(counts, (scraper::DownloadResult{saved ? 2 : 1, saved ? 0 : 1, 0}));
        QCOMPARE(QFileInfo::exists(out.filePath("x.jpg")), saved);
        QCOMPARE(captions::load_captions_from_file(out.path()).contains("x.jpg"), saved);
        QCOMPARE(pauses.pauses.size(), saved ? 1 : 0);
    }

    void last_item_is_followed_by_no_pause_data() {
        QTest::addColumn<QString>("last");
        QTest::newRow("downloaded last") << "/img/b.jpg";
        QTest::newRow("failed last") << "/img/missing.jpg";
    }
    void last_item_is_followed_by_no_pause() {
        QFETCH(QString, last);
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        PauseRecorder pauses;
        scraper::download_images(
            {{server.base_url() + "/img/a.jpg", ""}, {server.base_url() + last, ""}}, out.path());
        // Two requested items leave a single pause, the one between them. A failed last item
        // changes nothing about that.
        QCOMPARE(pauses.pauses, QList<double>{0.3});
    }

    void second_run_skips_everything_and_writes_titles_again() {
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        const QList<ScrapeItem> items{{server.base_url() + "/img/a.jpg", "A"},
                                      {server.base_url() + "/img/b.jpg", ""},
                                      {server.base_url() + "/img/c.jpg", "C"}};
        {
            // The inner block ends this recorder before the next one is made. Its destructor
            // clears the shared sleep function, which would otherwise also remove the second
            // recorder's.
            PauseRecorder pauses;
            QCOMPARE(scraper::download_images(items, out.path()),
                     (scraper::DownloadResult{3, 0, 0}));
        }
        // Between the runs one title is changed and a line for an unknown file is added, to see
        // what the second run overwrites and what it keeps.
        test_support::write_file(out.filePath("captions.txt"), "a.jpg|edited\nz.jpg|kept\n");
        // Without this the three requests of the first run would be counted in the check for zero
        // further down.
        server.clear_requests();

        PauseRecorder pauses;
        ProgressRecorder progress;
        QCOMPARE(scraper::download_images(items, out.path(), progress.callback()),
                 (scraper::DownloadResult{0, 3, 0}));
        QCOMPARE(
            progress.texts(),
            (QStringList{"Skipping a.jpg (exists)", "Skipping b.jpg (exists)",
                         "Skipping c.jpg (exists)", "Done! 0 downloaded, 3 skipped, 0 failed"}));
        QVERIFY(pauses.pauses.isEmpty());
        QCOMPARE(server.request_count(), 0);
        // The new titles are merged into the file: "edited" is replaced by "A", the line for z.jpg
        // survives, and b.jpg gets no line because its title is empty.
        QCOMPARE(captions::load_captions_from_file(out.path()),
                 (records::CaptionMap{{"a.jpg", "A"}, {"c.jpg", "C"}, {"z.jpg", "kept"}}));
    }

    void a_cancel_before_the_first_item_fetches_nothing() {
        // Nothing listens on the discard port: a request would count as failed.
        const QString base = QStringLiteral("http://127.0.0.1:9");
        QTemporaryDir parent;
        const QString out = parent.filePath("out");
        ProgressRecorder progress;
        const auto counts =
            scraper::download_images({{base + "/img/a.jpg", "A"}, {base + "/img/b.jpg", "B"}}, out,
                                     progress.callback(), [] { return true; });
        QCOMPARE(counts, (scraper::DownloadResult{0, 0, 0}));
        // A cancelled run reports two closing messages, "Cancelled" and then the usual summary, so
        // a receiver must cope with done arriving twice.
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Cancelled", 0, 2, true},
                                 {"Done! 0 downloaded, 0 skipped, 0 failed", 0, 2, true}}));
        // The folder is made before the cancel function is first asked, so it exists although
        // nothing was fetched. captions.txt needs at least one title and is therefore absent.
        QVERIFY(QFileInfo(out).isDir());
        QVERIFY(!QFileInfo::exists(out + "/captions.txt"));
    }

    void cancel_between_items_keeps_the_titles_saved_so_far() {
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        PauseRecorder pauses;
        ProgressRecorder progress;
        // The cancel function is asked once before each item. The first call sees 1 > 1 and lets
        // a.jpg through; the second sees 2 > 1 and stops the run before b.jpg is announced.
        int asked = 0;
        const auto counts = scraper::download_images(
            {{server.base_url() + "/img/a.jpg", "A"}, {server.base_url() + "/img/b.jpg", "B"}},
            out.path(), progress.callback(), [&] { return ++asked > 1; });
        QCOMPARE(counts, (scraper::DownloadResult{1, 0, 0}));
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Downloading 1/2: a.jpg", 0, 2, false},
                                 {"Cancelled", 1, 2, true},
                                 {"Done! 1 downloaded, 0 skipped, 0 failed", 1, 2, true}}));
        QCOMPARE(captions::load_captions_from_file(out.path()),
                 (records::CaptionMap{{"a.jpg", "A"}}));
    }

    void captions_txt_is_not_written_without_titles_to_save_data() {
        QTest::addColumn<bool>("save_captions");
        QTest::addColumn<QString>("title");
        QTest::newRow("captions not saved") << false << "A title";
        QTest::newRow("all titles empty") << true << "";
    }
    void captions_txt_is_not_written_without_titles_to_save() {
        QFETCH(bool, save_captions);
        QFETCH(QString, title);
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        // No PauseRecorder is needed, since a single item is also the last one and no pause
        // follows it. The two empty arguments leave out the progress and cancel callbacks.
        QCOMPARE(scraper::download_images({{server.base_url() + "/img/a.jpg", title}}, out.path(),
                                          {}, {}, save_captions),
                 (scraper::DownloadResult{1, 0, 0}));
        QVERIFY(QFileInfo::exists(out.filePath("a.jpg")));
        QVERIFY(!QFileInfo::exists(out.filePath("captions.txt")));
    }

    void empty_list_still_creates_the_folder() {
        QTemporaryDir parent;
        const QString out = parent.filePath("a/b");
        ProgressRecorder progress;
        // An empty list is not an error: the counts stay zero and one closing message with a total
        // of 0 is sent.
        QCOMPARE(scraper::download_images({}, out, progress.callback()),
                 (scraper::DownloadResult{}));
        QCOMPARE(progress.messages,
                 (QList<Message>{{"Done! 0 downloaded, 0 skipped, 0 failed", 0, 0, true}}));
        QVERIFY(QFileInfo(out).isDir());
    }

    // A file that cannot be saved fails its item alone: the run goes on and captions.txt is
    // written.
    void a_file_that_cannot_be_saved_fails_alone_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("write refused (file size limit)") << "size limit";
        QTest::newRow("name taken while downloading") << "taken";
    }
    void a_file_that_cannot_be_saved_fails_alone() {
        QFETCH(QString, how);
        test_support::LoopbackServer server;
        serve_images(server);
        QTemporaryDir out;
        // A folder (not empty) appears under the name while the reply is on its way.
        server.on("GET", "/taken/b.jpg", [&out](const httplib::Request&, httplib::Response& res) {
            // The folder is made inside the handler, which runs after the loop has looked for an
            // existing name and before it saves the reply. Made earlier, it would meet the check
            // for existing names instead of the save.
            QDir().mkpath(out.filePath("b.jpg/inside"));
            res.set_content("image", "image/jpeg");
        });
        const QString b = how == u"taken" ? "/taken/b.jpg" : "/img/b/big.jpg";
        const QList<ScrapeItem> items{{server.base_url() + "/img/a.jpg", "A"},
                                      {server.base_url() + b, "B"},
                                      {server.base_url() + "/img/c.jpg", "C"}};
        PauseRecorder pauses;
        scraper::DownloadResult counts;
        {
            // The limit is set in one of the two rows and ends with this block, so the checks
            // below already run without it.
            std::optional<FileSizeLimit> limit;
            // 65536 bytes leave room for the small images and captions.txt but not for the 1 MiB
            // of big.jpg. The limit applies to files, not sockets, so the server can still send
            // the whole reply.
            if (how == u"size limit")
                limit.emplace(64 * 1024);
            counts = scraper::download_images(items, out.path());
        }
        QCOMPARE(counts, (scraper::DownloadResult{2, 0, 1}));
        // One pause follows a.jpg and one the failed item; c.jpg is the last and has none.
        QCOMPARE(pauses.pauses.size(), 2);
        QCOMPARE(captions::load_captions_from_file(out.path()),
                 (records::CaptionMap{{"a.jpg", "A"}, {"c.jpg", "C"}}));
        // No temporary file is left behind.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"a.jpg", "c.jpg", "captions.txt"}));
    }

    // A full disk ends the run with its message. The run happens in a copy of this test program
    // that sees a 64 KiB file system over the output folder (a mount namespace of its own, made by
    // unshare); where that is not allowed the test is skipped.
    void a_full_disk_ends_the_run() {
        // The variable tells the two roles of this function apart. Empty means the outer test,
        // which starts the copy and judges its output; set, it names the small file system and the
        // real check further down runs.
        const QByteArray small_disk = qgetenv("SCRAPE_TEST_SMALL_DISK");
        if (small_disk.isEmpty()) {
            QTemporaryDir disk;
            QProcess child;
            // unshare reports its own errors on standard error. Merging the channels puts them
            // into the output that is searched for "unshare: " below.
            child.setProcessChannelMode(QProcess::MergedChannels);
            // After the script, "sh" becomes $0, the folder $1 and this program $2. exec replaces
            // the shell with the test program, so the exit code seen here is the test's own, and
            // 77 is left for a refused mount. The last word limits the copy to this one function.
            child.start(QStringLiteral("unshare"),
                        {"--map-root-user", "--mount", "sh", "-c",
                         "mount -t tmpfs -o size=64k tandrel-test \"$1\" || exit 77; "
                         "SCRAPE_TEST_SMALL_DISK=\"$1\" exec \"$2\" a_full_disk_ends_the_run",
                         "sh", disk.path(), QCoreApplication::applicationFilePath()});
            if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
                QFAIL("the child did not finish");
            const QByteArray output = child.readAll();
            if (child.error() == QProcess::FailedToStart || child.exitCode() == 77 ||
                output.contains("unshare: "))
                QSKIP("no mount namespace can be made here");
            QVERIFY2(child.exitCode() == 0, output.constData());
            // Qt Test also counts initTestCase and cleanupTestCase, so one passed function gives
            // 3. A copy that skipped the test would exit with 0 as well, and this line tells the
            // two apart.
            QVERIFY2(output.contains("Totals: 3 passed, 0 failed"), output.constData());
            return;
        }

        test_support::LoopbackServer server;
        serve_images(server);
        const QString out = QString::fromLocal8Bit(small_disk) + "/out";
        // a.jpg fits on the 64 KiB disk, the 1 MiB of big.jpg does not, and c.jpg would fit again
        // but must no longer be tried.
        const QList<ScrapeItem> items{{server.base_url() + "/img/a.jpg", "A"},
                                      {server.base_url() + "/img/big.jpg", "Big"},
                                      {server.base_url() + "/img/c.jpg", "C"}};
        PauseRecorder pauses;
        ProgressRecorder progress;
        try {
            scraper::download_images(items, out, progress.callback());
            QFAIL("the run went on");
        } catch (const std::runtime_error& e) {
            // Unlike a write that fails with the file size limit, which costs just its own item, a
            // full disk leaves download_images as an exception that names the file.
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Disk full: could not save big.jpg"));
        }
        // The exception cuts the run short: no closing "Done!" message is sent, so the caller has
        // to treat the exception as the end.
        QCOMPARE(progress.texts(),
                 (QStringList{"Downloading 1/3: a.jpg", "Downloading 2/3: big.jpg"}));
        QCOMPARE(server.request_count(), 2);
        // The file saved before stays, nothing partial of big.jpg is left, and captions.txt is not
        // written, so the title of a.jpg is not recorded.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
    }

    void folder_that_cannot_be_created_ends_the_run() {
        QTemporaryDir parent;
        // A regular file stands where a parent folder is needed, so "file/out" cannot be created.
        test_support::write_file(parent.filePath("file"), "x");
        ProgressRecorder progress;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 scraper::download_images({{"http://127.0.0.1:9/a.jpg", "A"}},
                                                          parent.filePath("file/out"),
                                                          progress.callback()));
        // The folder is made before the first message, so the failure reaches the caller as an
        // exception alone.
        QVERIFY(progress.messages.isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, which applicationFilePath needs for starting the copy
// of this program. The .moc file is included below because the class with Q_OBJECT is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(ScrapeTest)
#include "scrape_test.moc"

/*
 * Drives the settings panel of a Page in the real main window: time rows, saving, file counts, the
 * token badge, layout, mouse wheel, keyboard and the folder chooser. Each test prepares the
 * database and files, opens the window through the fixture and clicks the Page's button, which
 * builds the panel from what is stored at that moment. File counts and token checks come back from
 * workers, so tests wait for those to end before they read the results. One test needs a
 * credential store that is locked, so it starts this same program again as a child process and
 * reads what it prints. That is why main is written out here instead of using Qt's macro.
 */
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QWheelEvent>

#include "app_fixture.h"
#include "records/post_times.h"
#include "support/temp_home.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui_test_support.h"

using records::PostTime;
using ui::Theme;

namespace {

// One time row as the user sees it, in texts. The defaulted comparison lets QCOMPARE compare whole
// rows.
struct Row {
    QString hour, minute, ampm;
    bool operator==(const Row&) const = default;
};

// Reads the menus on screen and not the database, so it also sees changes that have not been
// saved.
QList<Row> shown_rows(const ui::App& app) {
    QList<Row> rows;
    for (const auto& e : app._time_entries)
        rows.append({e.hour->value(), e.minute->value(), e.ampm->value()});
    return rows;
}

// Everything a save may write, to prove that a refused save wrote nothing.
QString stored(qint64 id) {
    // The id must exist, as the result is used without a check. A start date that is not set is
    // written as "<null>", so it differs from an empty one.
    const auto p = database::get_page(id);
    return QStringList{p->image_folder,
                       p->caption_mode,
                       p->media_mode,
                       p->post_times,
                       p->start_date.value_or(QStringLiteral("<null>")),
                       QString::number(p->days_out)}
        .join(u'|');
}

// The home folder of the session's keyring (the test command's), where its files live.
QByteArray g_keyring_home;

// One notch of the mouse wheel, down, over the middle of `widget`, delivered as the window
// system would: to the widget, and on to its parents while nobody takes it.
void turn_wheel_down(QWidget* widget) {
    const QPointF middle = QRectF(widget->rect()).center();
    // An angle of -120 is one notch towards the user; the pixel distance stays empty, as with a
    // plain wheel.
    QWheelEvent notch(middle, widget->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Only the window system's own events travel up (as QTest delivers its mouse events).
    QSpontaneKeyEvent::setSpontaneous(&notch);
    // Goes through the application because it is the one that offers an ignored wheel event to the
    // parents; calling the widget's own handler would stop there.
    qApp->notify(widget, &notch);
}

// A fixed base of noon UTC plus some seconds, so tests can set the clock and compare times
// exactly.
QDateTime at(qint64 seconds) {
    return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC).addSecs(seconds);
}

} // namespace

class PagePanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void time_rows_show_the_12_hour_clock_data() {
        QTest::addColumn<QList<PostTime>>("times");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("defaults") << QList<PostTime>{{11, 45}, {20, 30}}
                                  << QStringList{"11 45 AM", "8 30 PM"};
        // The two hours that a plain "subtract 12" gets wrong: 0 is shown as 12 AM and 12 as 12
        // PM.
        QTest::newRow("midnight and noon")
            << QList<PostTime>{{0, 5}, {12, 0}} << QStringList{"12 05 AM", "12 00 PM"};
        // 9:07 is no multiple of five minutes and must still show its own minute, with the leading
        // zero.
        QTest::newRow("late and odd minute")
            << QList<PostTime>{{23, 55}, {9, 7}} << QStringList{"11 55 PM", "9 07 AM"};
    }
    void time_rows_show_the_12_hour_clock() {
        QFETCH(QList<PostTime>, times);
        QFETCH(QStringList, shown);
        AppFixture f;
        database::NewPageOptions options;
        // The times are stored with the Page before the window opens, so the rows are built from
        // the database and not typed in.
        options.post_times = times;
        const qint64 id = AppFixture::add(QStringLiteral("P"), {}, options);
        ui::App& app = f.open();
        f.page_button(id)->click();
        QStringList rows;
        for (const Row& r : shown_rows(app))
            rows << r.hour + u' ' + r.minute + u' ' + r.ampm;
        QCOMPARE(rows, shown);
    }

    // The way back from the clock shown to the 24-hour times stored, including order, duplicates
    // and removal.
    void save_converts_rows_back_in_row_order() {
        AppFixture f;
        database::NewPageOptions options;
        // Starts with a single row at 9:07; the four clicks below bring it to the five rows that
        // are checked.
        options.post_times = {{9, 7}};
        const qint64 id = AppFixture::add(QStringLiteral("P"), {}, options);
        ui::App& app = f.open();
        f.page_button(id)->click();
        // Three new rows showing 12:00 PM; then set them to 12 AM, 12:30 PM and 1:05 PM.
        for (int i = 0; i < 4; ++i)
            f.find<QPushButton>(QStringLiteral("add_time_btn"))->click();
        QCOMPARE(app._time_entries.size(), 5);
        QCOMPARE(shown_rows(app).last(), (Row{"12", "00", "PM"}));
        // A reference to the panel's own list, so after a removal the indexes move up.
        const auto& e = app._time_entries;
        // 12:00 AM must be stored as 0:00; the next two rows become 12:30 and, from 1:05 PM,
        // 13:05.
        e[1].ampm->choose(QStringLiteral("AM"));
        e[2].minute->choose(QStringLiteral("30"));
        e[3].hour->choose(QStringLiteral("1"));
        e[3].minute->choose(QStringLiteral("05"));
        // The last row stays 12:00 PM: an identical row is stored too.
        f.find<QPushButton>(QStringLiteral("save_btn"))->click();
        QCOMPARE(app.status_label->text(), QStringLiteral("Settings saved!"));
        QCOMPARE(ui::label_color(app.status_label), Theme::ACCENT_GREEN);
        // In the order of the rows, with 0:00 after 9:07: saving does not sort.
        const QList<PostTime> expected = {{9, 7}, {0, 0}, {12, 30}, {13, 5}, {12, 0}};
        QCOMPARE(records::parse_post_times(database::get_page(id)->post_times), expected);
        // The selected Page in memory must match the database after a save, or later steps would
        // work with the old times.
        QCOMPARE(records::parse_post_times(app.selected_page->post_times), expected);

        // A removed row is gone from the screen and from the next save.
        e[0].row->findChild<QPushButton*>(QStringLiteral("remove_time_btn"))->click();
        QCOMPARE(app._time_entries.size(), 4);
        f.find<QPushButton>(QStringLiteral("save_btn"))->click();
        // The first entry, 9:07, is gone and the other four keep their order.
        QCOMPARE(records::parse_post_times(database::get_page(id)->post_times), expected.mid(1));
    }

    void refused_saves_store_nothing_data() {
        // A small code for what to break: "rows" removes every time row, "days" enters a word, and
        // "date:" takes the rest of the text as the start date. A plus sign joins several.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("no time rows") << "rows"
                                      << "Add at least one post time";
        QTest::newRow("days not a number") << "days"
                                           << "Days must be a number";
        // Has the right form but names a day that February lacks, so matching the pattern alone is
        // not enough.
        QTest::newRow("no such day") << "date:2024-02-30"
                                     << "Start date must be YYYY-MM-DD format";
        QTest::newRow("other order") << "date:05/01/2024"
                                     << "Start date must be YYYY-MM-DD format";
        QTest::newRow("text after") << "date:2024-05-01x"
                                    << "Start date must be YYYY-MM-DD format";
        QTest::newRow("two-digit year") << "date:24-05-01"
                                        << "Start date must be YYYY-MM-DD format";
        // The first failing check decides.
        QTest::newRow("rows before days") << "rows+days"
                                          << "Add at least one post time";
        // Both values are wrong, and the message must be the one about the days.
        QTest::newRow("days before date") << "days+date:x"
                                          << "Days must be a number";
    }
    void refused_saves_store_nothing() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        // Taken before anything is changed, to compare with the state after the refused save.
        const QString before = stored(id);
        // The folder and the caption mode are changed to acceptable values. A save that wrote some
        // fields before checking the others would show up in the comparison.
        app.folder_var->setText(QStringLiteral("/somewhere/else"));
        app.caption_var->set(QStringLiteral("none"));
        // The first row is looked up again each time because a click takes it out of the list; the
        // loop ends only if every click does so.
        if (change.contains(QLatin1String("rows")))
            while (!app._time_entries.isEmpty())
                app._time_entries.first().row->findChild<QPushButton*>()->click();
        // A menu can hold a value outside its choices, which is how a word gets in here.
        if (change.contains(QLatin1String("days")))
            app.days_var->set_value(QStringLiteral("many"));
        // Skips the five characters of "date:". In "days+date:x" the mark is found at 5, so the
        // text from 10 on, "x", is entered.
        if (const qsizetype at = change.indexOf(QLatin1String("date:")); at >= 0)
            app.start_date_var->setText(change.mid(at + 5));
        // Called directly rather than through the button, because the return value is part of what
        // is tested.
        QVERIFY(!app._save_settings());
        QCOMPARE(app.status_label->text(), message);
        QCOMPARE(ui::label_color(app.status_label), Theme::ACCENT_ORANGE);
        QCOMPARE(stored(id), before);
        if (change == QLatin1String("rows"))
            QVERIFY(app._time_entries.isEmpty()); // the rows stay removed on screen
    }

    void accepted_values_are_stored_as_typed_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("stored_date");
        // Blanks around the date are dropped, but the next row shows that the date itself is not
        // rewritten to two digits.
        QTest::newRow("blanks around") << " 2024-05-01 "
                                       << "2024-05-01";
        QTest::newRow("no leading zeros") << "2024-5-1"
                                          << "2024-5-1";
        QTest::newRow("leap day") << "2024-02-29"
                                  << "2024-02-29";
    }
    void accepted_values_are_stored_as_typed() {
        QFETCH(QString, date);
        QFETCH(QString, stored_date);
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P")); // 45 days by default
        ui::App& app = f.open();
        f.page_button(id)->click();
        // The menu starts at 30, and since the test does not touch it, 30 is what the save must
        // write.
        QCOMPARE(app.days_var->value(), QStringLiteral("30"));
        app.start_date_var->setText(date);
        // Unlike the date, the folder keeps its blank at the end, since a folder's name may really
        // end in one.
        app.folder_var->setText(QStringLiteral("/media/folder "));
        app.findChild<QRadioButton*>(QStringLiteral("media_mode_both"))->click();
        app.findChild<QRadioButton*>(QStringLiteral("caption_mode_file"))->click();
        QVERIFY(app._save_settings());
        const auto page = database::get_page(id);
        QCOMPARE(page->start_date, std::optional<QString>(stored_date));
        QCOMPARE(page->days_out, 30);
        QCOMPARE(page->image_folder, QStringLiteral("/media/folder ")); // not trimmed
        QCOMPARE(page->media_mode, QStringLiteral("both"));
        QCOMPARE(page->caption_mode, QStringLiteral("file"));
    }

    void start_date_shows_today_whatever_is_stored() {
        AppFixture f;
        database::NewPageOptions options;
        // A stored date that differs from the clock below, so the two cannot be confused.
        options.start_date = QStringLiteral("2031-01-01");
        const qint64 id = AppFixture::add(QStringLiteral("P"), {}, options);
        // Set before the window opens, so the clock is already fixed when the panel is built.
        common::set_clock_function([] { return at(0); });
        ui::App& app = f.open();
        f.page_button(id)->click();
        // The user's local day is meant, not the UTC one: thirteen hours ahead of UTC, noon on 1
        // May is already 2 May.
        const QString today = at(0).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(app.start_date_var->text(), today);
        QVERIFY(app._save_settings());
        // Saving replaces the stored 2031 date by today's, although the user did not edit the
        // field.
        QCOMPARE(database::get_page(id)->start_date, std::optional<QString>(today));
    }

    void the_panel_counts_the_files_and_tells_about_captions_txt_data() {
        QTest::addColumn<QString>("folder");      // "tmp" for a prepared folder
        QTest::addColumn<QByteArray>("captions"); // content of captions.txt; "dir" for a folder
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("color");
        // The folder holds a.jpg, b.mp4 and c.txt. The text file is not counted, and a.jpg already
        // has a row in the log, which leaves only b.mp4 as not yet posted.
        const QString mixed = QStringLiteral("2 files (1 photos, 1 videos), 1 not yet posted");
        // Three lines but two file names: the repeated b.mp4 counts once.
        QTest::newRow("captions found")
            << "tmp" << QByteArray("a.jpg|One\nb.mp4|Two\nb.mp4|Again\n") << "photos" << mixed
            << "captions.txt found (2 entries)" << Theme::ACCENT_GREEN;
        QTest::newRow("no captions, mode file")
            << "tmp" << QByteArray() << "photos" << mixed << "captions.txt not found in folder"
            << Theme::ACCENT_ORANGE;
        // An empty line text means that no label is expected at all, so the colour beside it is
        // not used.
        QTest::newRow("no captions, mode auto")
            << "tmp" << QByteArray() << "photos" << mixed << QString() << QColor();
        // "dir" makes a folder with the name captions.txt, which exists but cannot be read as a
        // file.
        QTest::newRow("captions unreadable")
            << "tmp" << QByteArray("dir") << "photos" << mixed << "captions.txt cannot be read"
            << Theme::ACCENT_ORANGE;
        // These bytes are not valid UTF-8, so the file opens but its text is refused.
        QTest::newRow("captions not valid text")
            << "tmp" << QByteArray("a.jpg|\xff\xfe broken\n") << "photos" << mixed
            << "captions.txt cannot be read" << Theme::ACCENT_ORANGE;
        QTest::newRow("empty folder text, mode file")
            << "" << QByteArray() << "photos"
            << "0 files (0 photos, 0 videos), 0 not yet posted"
            << "captions.txt not found in folder" << Theme::ACCENT_ORANGE;
        QTest::newRow("missing folder")
            << "/no/such/folder" << QByteArray() << "photos"
            << "0 files (0 photos, 0 videos), 0 not yet posted" << QString() << QColor();
        // Names that are not text in the system's encoding are left out and counted.
        QTest::newRow("one unreadable name")
            << "tmp+1" << QByteArray() << "photos"
            << mixed + ", 1 file with an unreadable name skipped" << QString() << QColor();
        // The number after the plus sign says how many files with undecodable names to create.
        QTest::newRow("two unreadable names")
            << "tmp+2" << QByteArray() << "photos"
            << mixed + ", 2 files with unreadable names skipped" << QString() << QColor();
    }
    // Prepares the folder the row describes, opens the panel and compares the two lines it shows
    // once the workers are done.
    void the_panel_counts_the_files_and_tells_about_captions_txt() {
        QFETCH(QString, folder);
        QFETCH(QByteArray, captions);
        QFETCH(QString, mode);
        QFETCH(QString, counts);
        QFETCH(QString, line);
        QFETCH(QColor, color);
        AppFixture f;
        // Declared before the guard below and after the fixture. Locals are destroyed in reverse,
        // so the guard runs first, while both the list and the folder still exist.
        QList<QByteArray> raw_paths;
        // Before the temporary home goes, which cannot reach these names to remove them.
        const auto remove_raw = qScopeGuard([&raw_paths] {
            for (const QByteArray& path : std::as_const(raw_paths))
                ::unlink(path.constData());
        });
        if (folder.startsWith(QLatin1String("tmp"))) {
            // "tmp" has nothing after a plus sign, which converts to 0; "tmp+2" gives 2.
            const int raw_names = folder.section(u'+', 1).toInt();
            // From here on the variable holds the real path instead of the row's code word.
            folder = f.home.filePath(QStringLiteral("media"));
            for (const char* name : {"a.jpg", "b.mp4", "c.txt"})
                test_support::write_file(folder + u'/' + QLatin1String(name), "x");
            // Names with bytes that are not valid UTF-8; the first one or two are used, depending
            // on the row.
            const QList<QByteArray> raw_files{"caf\xe9.jpg", "\xff.mp4"};
            for (const QByteArray& raw : raw_files.first(raw_names)) {
                // Built from bytes and opened with the system call, because such a name would not
                // survive the way through a QString.
                const QByteArray path = QFile::encodeName(folder) + '/' + raw;
                const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
                // Leaves the test on failure; the guard still removes the files noted so far.
                QVERIFY(fd >= 0);
                ::close(fd);
                raw_paths.append(path);
            }
            if (captions == "dir")
                QDir().mkpath(folder + QStringLiteral("/captions.txt"));
            else if (!captions.isEmpty())
                test_support::write_file(folder + QStringLiteral("/captions.txt"), captions);
        }
        database::NewPageOptions options;
        options.image_folder = folder;
        // The mode is derived from the expected line: with no captions.txt, "file" must warn and
        // "auto" must stay silent.
        options.caption_mode = line.isEmpty() ? QStringLiteral("auto") : QStringLiteral("file");
        if (QTest::currentDataTag() == QByteArray("captions found"))
            options.caption_mode = QStringLiteral("auto"); // found shows whatever the mode
        const qint64 id = AppFixture::add(QStringLiteral("P"), {}, options);
        database::update_page(id, {{QStringLiteral("media_mode"), mode}});
        // The row is a failed one and still counts as posted, which is why one of the two media
        // files is left.
        database::log_post(id, QStringLiteral("a.jpg"), QString(),
                           QStringLiteral("2024-05-01T11:45:00-04:00"), std::nullopt,
                           QStringLiteral("failed"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        // Before the workers end, the counts line would still show its placeholder.
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(f.find<QLabel>(QStringLiteral("counts_line"))->text(), counts);
        auto* shown = f.find<QLabel>(QStringLiteral("captions_line"));
        if (line.isEmpty()) {
            // Without anything to say the label must not exist, rather than be empty.
            QVERIFY(!shown);
            return;
        }
        QVERIFY(shown);
        // Only the beginning is compared, so the line may go on after these words.
        QVERIFY2(shown->text().startsWith(line), qPrintable(shown->text()));
        QCOMPARE(ui::label_color(shown), color);
        // Choosing another caption mode does not redo the line until the next build.
        app.findChild<QRadioButton*>(QStringLiteral("caption_mode_none"))->click();
        // The same object as before, so choosing the mode has not rebuilt the line.
        QCOMPARE(f.find<QLabel>(QStringLiteral("captions_line")), shown);
    }

    // The hint must change with each click, and the radio buttons and media_mode_var must agree.
    void media_type_hint_follows_the_choice() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        auto* hint = f.find<QLabel>(QStringLiteral("media_type_hint"));
        QCOMPARE(hint->text(), QStringLiteral("Only photos will be scheduled as feed posts"));
        app.findChild<QRadioButton*>(QStringLiteral("media_mode_reels"))->click();
        QCOMPARE(hint->text(), QStringLiteral("Only videos will be posted as Facebook Reels"));
        QCOMPARE(app.media_mode_var->get(), QStringLiteral("reels"));
        QVERIFY(!app.findChild<QRadioButton*>(QStringLiteral("media_mode_photos"))->isChecked());
        app.findChild<QRadioButton*>(QStringLiteral("media_mode_both"))->click();
        QCOMPARE(hint->text(),
                 QStringLiteral("Photos posted as feed posts, videos posted as Reels"));
    }

    void panel_starts_idle() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        // Set by hand instead of running a real batch; the new panel must ignore it and offer
        // Schedule, not Cancel.
        app._scheduling = true; // a batch of an earlier panel still runs
        f.page_button(id)->click();
        QCOMPARE(app.progress_label->text(), QStringLiteral("Ready"));
        QCOMPARE(app.progress_pct_label->text(), QStringLiteral("0%"));
        QCOMPARE(ui::fraction_of(app.progress_bar), 0.0);
        QVERIFY(app.schedule_btn->isEnabled());
        QVERIFY(!app.schedule_cancel_btn->isEnabled());
        QCOMPARE(app.status_label->text(), QStringLiteral("Ready"));
        QCOMPARE(ui::label_color(app.status_label), Theme::TEXT_SECONDARY);
        QCOMPARE(f.find<QLabel>(QStringLiteral("page_id_line"))->text(),
                 QStringLiteral("Page ID: fb-P"));
        // Put back because no batch is really running when the fixture takes the window down.
        app._scheduling = false;
    }

    void token_badge_is_cached_for_300_seconds() {
        AppFixture f;
        // This Page and its twin share the Facebook ID 111 and must therefore share one cache
        // entry; the third Page has its own.
        const qint64 a = AppFixture::add(QStringLiteral("A"), QStringLiteral("111"));
        const qint64 twin = AppFixture::add(QStringLiteral("A twin"), QStringLiteral("111"));
        const qint64 b = AppFixture::add(QStringLiteral("B"), QStringLiteral("222"), {},
                                         QStringLiteral("expired-token"));
        qint64 clock = 0;
        // The closure refers to the variable, so assigning to clock below moves the time for the
        // running window.
        common::set_clock_function([&clock] { return at(clock); });
        ui::App& app = f.open();
        // Finds the label anew on every call, because each selection builds a new panel with new
        // labels.
        auto badge = [&f] { return f.find<QLabel>(QStringLiteral("token_badge_text"))->text(); };

        f.page_button(a)->click();
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(f.debug_token_calls.load(), 1);
        QCOMPARE(badge(), QStringLiteral("  Connected  "));
        QVERIFY(!f.find<QPushButton>(QStringLiteral("reconnect_btn")));
        // The update check's request may come before or after it.
        const auto requests = f.server.requests();
        const auto request = std::ranges::find_if(
            requests, [](const auto& r) { return r.path == QLatin1String("/debug_token"); });
        QVERIFY(request != requests.end());
        QCOMPARE(request->query_value(QStringLiteral("input_token")), QStringLiteral("good-token"));

        // An age of 299 seconds is still fresh; at 300 below the entry has expired.
        clock = 299;
        f.page_button(a)->click();
        QCOMPARE(badge(), QStringLiteral("  Connected  ")); // a cache hit shows at once
        f.page_button(twin)->click();                       // same fb_page_id, same entry
        QCOMPARE(badge(), QStringLiteral("  Connected  "));
        QVERIFY(ui_test::workers_ended());
        // Selecting the same Page again and then its twin has sent no further request.
        QCOMPARE(f.debug_token_calls.load(), 1);

        f.page_button(b)->click(); // its own entry
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(f.debug_token_calls.load(), 2);
        QCOMPARE(badge(), QStringLiteral("  Token Expired  "));
        QCOMPARE(ui::label_color(f.find<QLabel>(QStringLiteral("token_badge_text"))),
                 Theme::ACCENT_RED);
        QVERIFY(f.find<QPushButton>(QStringLiteral("reconnect_btn")));

        clock = 300; // exactly 300 seconds after the first check began
        f.page_button(a)->click();
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(f.debug_token_calls.load(), 3);
        // The entry now carries the time of the new check, so its 300 seconds start again from
        // here.
        QCOMPARE(app._token_cache.at(QStringLiteral("111")).checked, at(300));
    }

    // A check that gets no answer must leave the same state as a token that is refused.
    void failed_token_check_counts_as_expired_and_is_cached() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        common::set_clock_function([] { return at(0); });
        // The window is built by hand because its Graph address has to point where the connection
        // fails; it is then given to the fixture, whose lookups work on it.
        ui::AppOptions options;
        options.backend_url = f.server.base_url();
        options.endpoints.graph_base = QStringLiteral("http://127.0.0.1:1"); // nothing listens
        f.app = std::make_unique<ui::App>(options);
        f.app->show();
        f.page_button(id)->click();
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(f.find<QLabel>(QStringLiteral("token_badge_text"))->text(),
                 QStringLiteral("  Token Expired  "));
        QCOMPARE(f.app->_token_cache.size(), size_t(1));
        // The failure itself is remembered as not valid, so it is not tried again at every
        // selection.
        QCOMPARE(f.app->_token_cache.begin()->second.valid, false);
    }

    // The panel shows at once with the badge "Checking…" and the counts "Counting…"; the window
    // stays live while Facebook is slow to answer, and each line fills in when its answer comes.
    void panel_shows_at_once_and_fills_in_later() {
        AppFixture f;
        const QString folder = f.home.filePath(QStringLiteral("media"));
        for (const char* name : {"a.jpg", "b.mp4"})
            test_support::write_file(folder + u'/' + QLatin1String(name), "x");
        test_support::write_file(folder + QStringLiteral("/captions.txt"), "a.jpg|One\n");
        database::NewPageOptions options;
        options.image_folder = folder;
        // The token "slow-good" makes the test server hold back its answer until release_slow is
        // set.
        const qint64 id =
            AppFixture::add(QStringLiteral("P"), {}, options, QStringLiteral("slow-good"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        auto* badge = f.find<QLabel>(QStringLiteral("token_badge_text"));
        // Read straight after the click, before any waiting, so this is what the user sees first.
        QCOMPARE(badge->text(), QStringLiteral("  Checking\u2026  "));
        QCOMPARE(ui::label_color(badge), Theme::TEXT_SECONDARY);
        QCOMPARE(f.find<QLabel>(QStringLiteral("counts_line"))->text(),
                 QStringLiteral("Counting\u2026"));
        QVERIFY(!f.find<QLabel>(QStringLiteral("captions_line")));
        QVERIFY(app.schedule_btn && app.status_label);

        // Counts timer ticks, which come only while the event loop runs: ten of them show that the
        // window is not blocked.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);
        // Also waits until the request has reached the server, so the token's answer is truly
        // pending in the checks that follow.
        QTRY_VERIFY(ticks >= 10 && f.debug_token_calls == 1);
        QTRY_COMPARE(f.find<QLabel>(QStringLiteral("counts_line"))->text(),
                     QStringLiteral("2 files (1 photos, 1 videos), 2 not yet posted"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("captions_line"))->text(),
                 QStringLiteral("captions.txt found (1 entries)"));
        // The counts have arrived and the badge has not changed: neither waits for the other.
        QCOMPARE(badge->text(), QStringLiteral("  Checking\u2026  "));
        QVERIFY(app._token_cache.empty());

        // Lets the held answer go. The label found at the start is used again, so the badge has to
        // be updated in place and not rebuilt.
        f.release_slow = true;
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(badge->text(), QStringLiteral("  Connected  "));
        QCOMPARE(ui::label_color(badge), Theme::ACCENT_GREEN);
    }

    // Answers asked for a panel that is no longer shown are dropped; the token's answer is still
    // remembered for its Page.
    void a_newer_selection_drops_older_answers() {
        AppFixture f;
        const QString folder = f.home.filePath(QStringLiteral("a-media"));
        test_support::write_file(folder + QStringLiteral("/a.jpg"), "x");
        test_support::write_file(folder + QStringLiteral("/captions.txt"), "a.jpg|One\n");
        database::NewPageOptions options;
        options.image_folder = folder;
        // The first Page has the slow token and a folder with one photo and captions, so each of
        // its answers would be visible if it reached the wrong panel.
        const qint64 a = AppFixture::add(QStringLiteral("A"), QStringLiteral("111"), options,
                                         QStringLiteral("slow-expired"));
        const qint64 b = AppFixture::add(QStringLiteral("B"), QStringLiteral("222"));
        ui::App& app = f.open();
        f.page_button(a)->click();
        f.page_button(b)->click();
        // Both requests must be at the server before the slow one is released; its answer then
        // arrives when the second Page is already shown.
        QTRY_COMPARE(f.debug_token_calls.load(), 2);
        f.release_slow = true;
        QVERIFY(ui_test::workers_ended());
        QCOMPARE(app.selected_page->id, b);
        QCOMPARE(f.find<QLabel>(QStringLiteral("token_badge_text"))->text(),
                 QStringLiteral("  Connected  "));
        QVERIFY(!f.find<QPushButton>(QStringLiteral("reconnect_btn")));
        // The second Page has no folder. A dropped answer that got through would show one file
        // here.
        QCOMPARE(f.find<QLabel>(QStringLiteral("counts_line"))->text(),
                 QStringLiteral("0 files (0 photos, 0 videos), 0 not yet posted"));
        QVERIFY(!f.find<QLabel>(QStringLiteral("captions_line")));
        // The late answer still ends up under its own Facebook ID, as expired.
        QCOMPARE(app._token_cache.at(QStringLiteral("111")).valid, false);
    }

    // With the credential store locked the token cannot be read: the badge says so, in orange,
    // and nothing is remembered, so the Page is checked again once the store is unlocked. The
    // window runs in a child process in a session of its own whose keyring daemon holds this
    // session's keyring but was never unlocked.
    void locked_credential_store_shows_locked() {
        AppFixture f;
        AppFixture::add(QStringLiteral("P"));
        // The child's session gets an empty runtime folder of its own, open to the owner only, so
        // it does not meet the sockets of this session.
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Hands the child the same database, where it finds the Page stored above.
        env.insert(QStringLiteral("TANDREL_TEST_DB"), database::db_path());
        // The fixture has moved HOME to a temporary folder, so the one saved in main is passed on;
        // the keyring files are there.
        env.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(g_keyring_home));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // With these left in, the child could reach this session's bus, and with it the unlocked
        // store, or its display.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        QProcess child;
        child.setProcessEnvironment(env);
        // Starts a private bus that lasts as long as the command. The shell launches the daemon on
        // it and then replaces itself with this program, whose path arrives as "$0" because it is
        // the first argument after the script.
        child.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("gnome-keyring-daemon --components=secrets >/dev/null 2>&1; "
                                    "exec \"$0\" --child-locked"),
                     QCoreApplication::applicationFilePath()});
        // Longer than the 50 seconds the child waits for its workers, so a hang there comes back
        // as its exit code and not as a timeout here.
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        // Compares the five printed lines at once. The badge's text brings its own blanks, which
        // is why two follow the colon. No Reconnect button and no cache entry may exist.
        QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("badge:  Locked  "),
                              QStringLiteral("color: ") + Theme::ACCENT_ORANGE.name(),
                              QStringLiteral("tooltip: The system credential store is locked or "
                                             "unavailable"),
                              QStringLiteral("reconnect: 0"), QStringLiteral("cached: 0")}));
    }

    void a_long_name_is_cut_to_fit_the_panel_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("58 characters")
            << "The Quite Remarkably Long Name Of A Community Page Here 58";
        QTest::newRow("22 wide letters") << QString(22, u'W');
        // The tags must be treated as plain characters, both when the name is measured and when it
        // is shown.
        QTest::newRow("markup") << "<b>Bold</b> & <i>brave</i> " + QString(40, u'M');
    }
    void a_long_name_is_cut_to_fit_the_panel() {
        QFETCH(QString, name);
        AppFixture f;
        // An expired token brings up the Reconnect button, which leaves the name the least room.
        const qint64 id = AppFixture::add(name, {}, {}, QStringLiteral("expired-token"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        QWidget* viewport = app.right_panel->viewport();
        // The position just behind the widget's last pixel, in the viewport's coordinates, so
        // edges of widgets with different parents can be compared.
        auto right_edge = [viewport](QWidget* w) {
            return w->mapTo(viewport, QPoint(w->width(), 0)).x();
        };
        for (const int width : {960, 850}) { // the first size and the smallest
            app.resize(width, 700);
            QPushButton* reconnect = nullptr;
            // The button appears only when the token's answer is in, so it is looked up again on
            // each try; the assignment inside the condition is meant.
            QTRY_VERIFY((reconnect = f.find<QPushButton>(QStringLiteral("reconnect_btn"))) &&
                        reconnect->isVisible());
            auto* label = f.find<QLabel>(QStringLiteral("page_name"));
            QWidget* badge = f.find<QWidget>(QStringLiteral("token_badge"));
            // Once laid out (Reconnect right of the badge, the badge right of the name), the name
            // ends before the badge and Reconnect stays inside the panel's margin.
            const auto left = [viewport](QWidget* w) { return w->mapTo(viewport, QPoint()).x(); };
            QTRY_VERIFY(left(reconnect) > left(badge) && left(badge) > left(label));
            // Lets events that the new layout has queued run before the edges are measured.
            QCoreApplication::processEvents();
            QVERIFY(right_edge(label) <= badge->mapTo(viewport, QPoint()).x());
            QVERIFY(right_edge(reconnect) <= viewport->width() - Theme::CARD_PAD_OUTER);
            // The content is exactly as wide as the view: a long name must not push the panel
            // wider.
            QCOMPARE(app.right_content()->width(), viewport->width());
            QVERIFY(label->text().endsWith(u'\u2026'));
            QVERIFY(label->text().size() > 5); // as much of the name as fits
            // Without the ellipsis the text must be the start of the real name, so markup has been
            // neither interpreted nor escaped.
            QVERIFY(name.startsWith(label->text().chopped(1)));
            QCOMPARE(ui_test::shown_tooltip(label), name);
        }
        // A name that fits shows whole.
        database::update_page(id, {{QStringLiteral("name"), QStringLiteral("Short")}});
        // Selecting the Page again rebuilds the panel from the database, which now has the short
        // name; the window is still at its smallest width.
        f.page_button(id)->click();
        QCOMPARE(f.find<QLabel>(QStringLiteral("page_name"))->text(), QStringLiteral("Short"));
    }

    void the_wheel_scrolls_the_panel_past_menus_without_focus() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        QScrollBar* scroll = app.right_panel->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 0); // once the panel is laid out
        // Two menus in different parts of the panel, both without focus, must let the wheel pass
        // to the panel behind them.
        for (ui::OptionMenu* menu : {app._time_entries[0].hour.data(), app.days_var.data()}) {
            // Back to the top for each menu, so that any scrolling shows as a value above 0.
            scroll->setValue(0);
            const QString before = menu->value();
            QVERIFY(!menu->hasFocus());
            turn_wheel_down(menu);
            QCOMPARE(menu->value(), before);
            QVERIFY(scroll->value() > 0);
        }
        // A menu the user clicked or tabbed to takes the wheel, and the panel stays put.
        ui::OptionMenu* hour = app._time_entries[0].hour;
        app.activateWindow();
        hour->setFocus(Qt::TabFocusReason);
        // The window has to become active first, so the focus may take a moment to arrive.
        QTRY_VERIFY(hour->hasFocus());
        const int position = scroll->value();
        turn_wheel_down(hour);
        // The same notch now changes the hour, and the next check shows that the panel has not
        // moved as well.
        QCOMPARE(hour->value(), QStringLiteral("12"));
        QCOMPARE(scroll->value(), position);
    }

    void enter_in_the_folder_and_date_boxes_schedules() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        // Scheduling saves first; the folder holds nothing, so it stops at its message.
        app.folder_var->setText(QStringLiteral("/no/such/folder"));
        // The save happens during the key press, so the database can be read on the next line.
        QTest::keyClick(app.folder_var, Qt::Key_Return);
        QCOMPARE(database::get_page(id)->image_folder, QStringLiteral("/no/such/folder"));
        QVERIFY(app.status_label->text() != QStringLiteral("Ready"));
        // The second press must not fall into the checks that the first one started.
        QVERIFY(ui_test::workers_ended()); // the press's checks are over
        app.folder_var->setText(QStringLiteral("/elsewhere"));
        // The Enter of the number pad has a key code of its own and must work like Return; the
        // folder typed just before shows that this press saved too.
        QTest::keyClick(app.start_date_var, Qt::Key_Enter);
        QCOMPARE(database::get_page(id)->image_folder, QStringLiteral("/elsewhere"));
    }

    void browse_changes_the_entry_only_data() {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("folder");
        QTest::newRow("a folder is picked") << true << "/old/folder";
        QTest::newRow("cancelled") << false << "/old/folder";
        QTest::newRow("no folder yet: opens at home") << false << "";
    }
    // Picking a folder may change the text field and nothing else; the counts and the stored
    // folder wait for a save or a new panel.
    void browse_changes_the_entry_only() {
        QFETCH(bool, accept);
        QFETCH(QString, folder);
        AppFixture f;
        const QString picked = f.home.filePath(QStringLiteral("picked"));
        test_support::write_file(picked + QStringLiteral("/new.jpg"), "x");
        database::NewPageOptions options;
        options.image_folder = folder;
        const qint64 id = AppFixture::add(QStringLiteral("P"), {}, options);
        ui::App& app = f.open();
        f.page_button(id)->click();
        QVERIFY(ui_test::workers_ended());
        const QString counts = f.find<QLabel>(QStringLiteral("counts_line"))->text();

        bool seen = false;
        QString opened_at;
        // Set up before the click, because the chooser keeps click() from returning until it is
        // closed. The closure runs in the chooser's event loop, while the locals it refers to
        // still exist.
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            seen = true;
            opened_at = chooser->directory().absolutePath();
            if (accept) {
                chooser->setDirectory(picked);
                chooser->selectFile(picked);
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(chooser, "accept");
            } else {
                chooser->reject();
            }
        });
        f.find<QPushButton>(QStringLiteral("browse_btn"))->click();
        // A failed check inside the closure only leaves the closure, so the test confirms here
        // that the chooser was found.
        QVERIFY(seen);
        if (folder.isEmpty()) // as the tool panels do
            QCOMPARE(opened_at, QDir(f.home.path()).absolutePath());
        // A picked folder appears with the system's separators; a cancelled choice leaves the text
        // as it was.
        QCOMPARE(app.folder_var->text(), accept ? QDir::toNativeSeparators(picked) : folder);
        QCOMPARE(f.find<QLabel>(QStringLiteral("counts_line"))->text(), counts);
        QCOMPARE(database::get_page(id)->image_folder, folder);
    }
};

// The child of locked_credential_store_shows_locked: the window over the parent's database,
// with a credential store that cannot give the key. Prints what the badge shows.
int locked_child() {
    // Must come before the window is built, which reads its Pages from this database.
    database::set_db_path(qEnvironmentVariable("TANDREL_TEST_DB"));
    common::set_assets_dir(QStringLiteral("/nonexistent"));
    ui::AppOptions options;
    // Connections are refused at once, so no request of the window can reach a real server.
    options.backend_url = QStringLiteral("http://127.0.0.1:1"); // nothing listens
    options.endpoints.graph_base = options.backend_url;
    ui::App app(options);
    app.show();
    ui::PageListView* list = app.page_listbox;
    // Exit code 2 tells the parent that the database held no Page, and 3 below that the workers
    // did not end in time.
    if (list->pages()->rowCount() == 0)
        return 2;
    // Clicks the middle of the first entry, which selects the Page and starts the token check.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->pages()->index(0)).center());
    if (!QTest::qWaitFor([] { return ui::running_workers() == 0; }, 50000))
        return 3;
    auto* badge = app.right_content()->findChild<QLabel*>(QStringLiteral("token_badge_text"));
    auto* frame = app.right_content()->findChild<QFrame*>(QStringLiteral("token_badge"));
    // The parent compares these lines word for word, so a change here needs the same change there.
    std::printf(
        "badge:%s\ncolor: %s\ntooltip: %s\nreconnect: %d\ncached: %d\n", qPrintable(badge->text()),
        qPrintable(ui::label_color(badge).name()), qPrintable(frame->toolTip()),
        int(bool(app.right_content()->findChild<QPushButton*>(QStringLiteral("reconnect_btn")))),
        int(app._token_cache.size()));
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Decided before the tests start, because the test runner would reject this option as unknown.
    if (argc > 1 && QByteArray(argv[1]) == "--child-locked")
        return locked_child();
    g_keyring_home = qgetenv("HOME"); // before any TempHome moves it
    PagePanelTest test;
    // Tells Qt Test where the source lies, as its own main macros do.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "page_panel_test.moc"

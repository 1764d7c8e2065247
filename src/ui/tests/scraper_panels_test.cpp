/*
 * Drives the three scraper panels of the main window (Reddit, Know Your Meme, Shorts) through
 * their widgets and checks what the user would see. A ToolCase holds the member pointers that let
 * one PanelFixture open a tool, replace its run and read its flags, so the same test body serves
 * several tools. A run works on its own thread, while its progress and result reach the panel
 * through the event loop. Tests therefore wait with the QTRY macros, and a Gate holds a worker at
 * a known point while the panel is inspected. Values shared with a run body go through atomics, a
 * mutex or a Gate.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app_fixture.h"
#include "captions/captions.h"
#include "common/errors.h"
#include "records/page.h"
#include "scraper/scraper.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui_test_support.h"
#include "yt_scraper/yt_scraper.h"

using ui::Theme;

namespace {

// A door a worker waits at until the test opens it; the test can see that the worker arrived.
// A test that fails half-way leaves no worker waiting: the gate opens when it goes out of scope.
class Gate {
public:
    // Opening the door is not enough: a released worker still has to take the mutex again and step
    // out of wait(). The destructor stays until m_waiting is back to 0, so the mutex and the
    // condition variable are not destroyed under a thread that uses them.
    ~Gate() {
        std::unique_lock lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_waiting == 0; });
    }
    // The arrival is recorded under the same lock that guards the waiting, so whatever the worker
    // wrote before calling wait() is visible to a thread that has seen arrived() return true. The
    // door does not close again: once open, later calls pass straight through.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        ++m_waiting;
        m_cv.wait(lock, [this] { return m_open; });
        --m_waiting;
        // Notified while the lock is held. A notification after unlocking could touch a condition
        // variable that the destructor had already let go.
        m_cv.notify_all();
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Stays true once a worker has come, even after it has gone on, so a test polling it cannot
    // miss a short visit.
    bool arrived() {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    // Guards the three values below; the condition variable is used with it for both directions,
    // door opened and worker gone.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_arrived = false;
    // Workers now inside wait(). It is a count and not a flag because the destructor must see the
    // last one out, not just the first.
    int m_waiting = 0;
};

// How a run fails in a failure case: the tool's real run on bad input, or a replaced run that
// throws one of the three kinds of error.
enum class Failure { RealRun, Input, Encoding, Other };

// Where each tool keeps its state on the window.
struct ToolCase {
    // Also the prefix of the panel's object names: "yt" leads to "yt_status", "yt_start" and so
    // on.
    QString key;
    // Pointers to members, not to one object: they are applied to the window a fixture opens, so a
    // ToolCase can be made before that window exists.
    void (ui::App::*show)();
    void (ui::App::*set_run)(ui::ScrapeRun);
    // Atomic because the run's thread and the test's thread both touch these flags.
    std::atomic<bool> ui::App::*busy;
    std::atomic<bool> ui::App::*cancel;
};

// A key other than "kym" or "yt" falls through to the Reddit tool, so a mistyped key in a data row
// tests that panel instead of failing here.
ToolCase tool(const QString& key) {
    if (key == QLatin1String("kym"))
        return {key, &ui::App::_show_kym, &ui::App::set_kym_run, &ui::App::_kym_scraping,
                &ui::App::_kym_cancel};
    if (key == QLatin1String("yt"))
        return {key, &ui::App::_show_yt, &ui::App::set_yt_run, &ui::App::_yt_scraping,
                &ui::App::_yt_cancel};
    return {QStringLiteral("scraper"), &ui::App::_show_scraper, &ui::App::set_scrape_run,
            &ui::App::_scraping, &ui::App::_scrape_cancel};
}

// The main window with one tool panel shown, found by the panel's object names.
struct PanelFixture : AppFixture {
    ToolCase t;

    // Pauses are replaced by a function that returns at once, so code that sleeps through common
    // does not slow the tests. A test that needs to hold a pause sets its own function after
    // building the fixture.
    explicit PanelFixture(const QString& key = QStringLiteral("scraper")) : t(tool(key)) {
        common::set_sleep_function([](double) {});
    }
    // The body runs before the base class part is destroyed, so workers are waited for while the
    // fixture's window is still there. The check sits in a lambda because a failing QVERIFY
    // returns from the function around it; here it leaves the lambda only, and the sleep function
    // is still reset.
    ~PanelFixture() {
        // No worker may outlive the window it reports to.
        if (app)
            [] { QVERIFY(ui_test::workers_ended()); }();
        common::set_sleep_function({});
    }

    // Has to come before fake(), busy() and the widget getters, which need the window that is
    // opened here.
    ui::App& open_tool() {
        ui::App& a = open();
        (a.*t.show)();
        return a;
    }

    // Looks the widget up anew on each call and gives null when the panel has no such part, which
    // tests use to check that a part is absent. Switching tools builds a new panel, so a pointer
    // kept from before the switch must not be used after it.
    template <typename T> T* w(const char* part) const {
        return find<T>(t.key + QLatin1Char('_') + QLatin1String(part));
    }
    QLabel* status() const { return w<QLabel>("status"); }
    QPushButton* start() const { return w<QPushButton>("start"); }
    QPushButton* cancel() const { return w<QPushButton>("cancel"); }
    QWidget* card() const {
        // The card frame; its holder is what is shown or hidden.
        QFrame* frame = w<QFrame>("assign_card");
        return frame ? frame->parentWidget() : nullptr;
    }
    ui::OptionMenu* assign_menu() const { return w<ui::OptionMenu>("assign_menu"); }

    // Replaces the tool's run with `body`.
    void fake(
        std::function<scraper::RunResult(const ui::ScrapeRequest&, const scraper::ProgressCallback&,
                                         const scraper::CancelCheck&)>
            body) {
        (app.get()->*t.set_run)([this, body](const ui::ScrapeRequest& request,
                                             const scraper::ProgressCallback& progress,
                                             const scraper::CancelCheck& cancel) {
            // Called on the run's worker. The closure holds its own copy of the body, but what the
            // body captured by reference belongs to the test and is used from another thread while
            // the test goes on.
            return body(request, progress, cancel);
        });
    }

    // The flag is set by the time a click on Start returns, and it goes down on the worker, before
    // the run's last changes have reached the panel.
    bool busy() const { return (app.get()->*t.busy).load(); }
    // Asks for the buttons as well as the flag. With busy() alone a test could read the panel in
    // the gap between the end of the run and the handling of its result.
    bool idle() const {
        return !busy() && start() && start()->isEnabled() && cancel() && !cancel()->isEnabled();
    }
};

// Shortens the fake runs; the three numbers are easy to mix up, so mind their order: downloaded,
// skipped, failed.
scraper::RunResult result(const QString& source, const QString& folder, int downloaded, int skipped,
                          int failed) {
    return scraper::RunResult{source, folder, downloaded, skipped, failed};
}

// A Reddit listing whose posts link straight to images on `base`.
QByteArray listing(const QString& base, const QStringList& names) {
    // The shape is data.children[].data with a url and a title. For "a.jpg" the url is base +
    // "/img/a.jpg" and the title "Title of a.jpg", the text a test later expects to find as the
    // caption.
    QJsonArray children;
    for (const QString& name : names)
        children.append(QJsonObject{
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("url"), base + QStringLiteral("/img/") + name},
                         {QStringLiteral("title"), QStringLiteral("Title of ") + name}}}});
    return QJsonDocument(QJsonObject{{QStringLiteral("data"),
                                      QJsonObject{{QStringLiteral("children"), children}}}})
        .toJson();
}

// Serves r/pics with the given images, each a few bytes of image/jpeg.
void serve_pics(test_support::LoopbackServer& server, const QStringList& names) {
    // Paths are given as patterns, hence the escaped dot. The listing carries the server's own
    // address, so the image downloads come back to this server too.
    server.reply(QStringLiteral("GET"), QStringLiteral("/r/pics/top\\.json"), 200,
                 listing(server.base_url(), names));
    // One reply serves whatever image name is asked for. The last hex escape ends at the j, which
    // is no hex digit; a text starting with a to f there would be read as part of the escape.
    server.reply(QStringLiteral("GET"), QStringLiteral("/img/.*"), 200, "\xff\xd8\xff\xe0jpeg",
                 QStringLiteral("image/jpeg"));
}

// The real Reddit run, against the loopback server instead of Reddit.
ui::ScrapeRun reddit_against(const QString& base) {
    // The base address is captured by value because the returned function is kept by the window
    // and runs after this call has ended. The request's fields go through unchanged, so the
    // panel's own reading of its entries is still what is tested.
    return [base](const ui::ScrapeRequest& r, const scraper::ProgressCallback& progress,
                  const scraper::CancelCheck& cancel) {
        return scraper::scrape_subreddit(r.input, r.sort, r.count, r.folder, progress, cancel,
                                         r.save_captions, base);
    };
}

} // namespace

// QtTest finds the private slots by name and runs them one after another. A slot ending in _data
// fills the table for the slot named without that ending, which then runs once per row; the names
// and types given to QFETCH must match the columns. Each test builds its own fixture, so no window
// state passes from one row to the next.
class ScraperPanelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Values are streamed into a row in the order of the columns, so a new column needs a value at
    // the same place in all three rows. An empty sort list means that the panel has no sort menu.
    void panels_are_built_idle_with_their_texts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("placeholder"); // empty: no input card
        QTest::addColumn<QStringList>("sorts");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("captions"); // empty: no check box
        QTest::addColumn<QString>("ready");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("tip");
        QTest::addColumn<QString>("assign_text");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("input_hint");
        QTest::addColumn<QString>("folder_placeholder");
        QTest::addColumn<QString>("folder_hint");
        QTest::newRow("reddit") << "scraper"
                                << "Reddit Image Scraper"
                                << "e.g. pugs, reddit.com/r/memes, r/funny"
                                << QStringList{"Top All Time",  "Top This Year", "Top This Month",
                                               "Top This Week", "Hot",           "New"}
                                << "200"
                                << "(up to 1,000)"
                                << "Save Reddit post titles as captions"
                                << "Ready to scrape"
                                << "Scrape Images" << true
                                << "Assign this folder to a page so you can schedule these images."
                                << "Download images from any subreddit"
                                << "Paste a subreddit URL or just type the name"
                                << "Auto-generated from subreddit name"
                                << "Leave blank to auto-save to Desktop/<subreddit>/";
        // This panel has no input box, so both the placeholder and the input hint are empty and
        // the hint is not compared.
        QTest::newRow("know your meme")
            << "kym"
            << "Meme Scraper" << QString() << QStringList{"Popular", "Top", "Recent"} << "200"
            << "(up to 1,000)"
            << "Save meme titles as captions"
            << "Ready to scrape"
            << "Scrape Memes" << true
            << "Assign this folder to a page so you can schedule these images."
            << "Download memes from Know Your Meme" << QString()
            << "Auto-saved to Desktop/KnowYourMeme/"
            << "Leave blank to auto-save to Desktop/KnowYourMeme/";
        // Shorts have neither sort order nor captions, so the list and the caption text are empty,
        // and the tip about captions must be missing as well.
        QTest::newRow("shorts") << "yt"
                                << "YouTube Shorts Scraper"
                                << "e.g. @natureclips, youtube.com/@natureclips" << QStringList{}
                                << "50"
                                << "(up to 200)" << QString() << "Ready to download"
                                << "Download Shorts" << false
                                << "Assign this folder to a page so you can schedule these videos."
                                << "Download Shorts from any YouTube channel"
                                << "Paste a YouTube channel URL or just type the @handle"
                                << "Auto-generated from channel name"
                                << "Leave blank to auto-save to Desktop/<channel>/";
    }
    void panels_are_built_idle_with_their_texts() {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, placeholder);
        QFETCH(QStringList, sorts);
        QFETCH(QString, count);
        QFETCH(QString, limit);
        QFETCH(QString, captions);
        QFETCH(QString, ready);
        QFETCH(QString, start);
        QFETCH(bool, tip);
        QFETCH(QString, assign_text);
        QFETCH(QString, subtitle);
        QFETCH(QString, input_hint);
        QFETCH(QString, folder_placeholder);
        QFETCH(QString, folder_hint);
        PanelFixture f(key);
        f.open_tool();
        // Lets pending layout work finish; the widths and gaps measured below would otherwise come
        // from widgets not yet put in place.
        QCoreApplication::processEvents();
        // A hint stands ELEMENT_GAP below the row of fields above it.
        const auto gap_below = [](QWidget* above, QWidget* below) {
            // Both corners are mapped to the window because the two widgets may have different
            // parents. With a field at y 100 and 30 high, and a hint at y 138, the gap is 138 -
            // (100 + 30) = 8.
            return below->mapTo(below->window(), QPoint()).y() -
                   (above->mapTo(above->window(), QPoint()).y() + above->height());
        };

        QCOMPARE(f.w<QLabel>("title")->text(), title);
        QCOMPARE(f.w<QLabel>("subtitle")->text(), subtitle);
        // Compares presence with expectation, so a part that should be absent but was built fails
        // just like a missing one.
        QCOMPARE(bool(f.w<QLineEdit>("input")), !placeholder.isEmpty());
        if (!placeholder.isEmpty()) {
            QCOMPARE(f.w<QLineEdit>("input")->placeholderText(), placeholder);
            QCOMPARE(f.w<QLineEdit>("input")->width(), 420);
            QCOMPARE(f.w<QLabel>("input_hint")->text(), input_hint);
            QCOMPARE(gap_below(f.w<QLineEdit>("input"), f.w<QLabel>("input_hint")),
                     Theme::ELEMENT_GAP);
        }
        QCOMPARE(bool(f.w<ui::OptionMenu>("sort")), !sorts.isEmpty());
        if (!sorts.isEmpty()) {
            ui::OptionMenu* sort = f.w<ui::OptionMenu>("sort");
            QStringList listed;
            for (int i = 0; i < sort->count(); ++i)
                listed << sort->itemText(i);
            QCOMPARE(listed, sorts);
            // The menu starts on its first entry, so the order in the data row also fixes the
            // default sort.
            QCOMPARE(sort->value(), sorts.first());
            QCOMPARE(sort->width(), 180);
        }
        QCOMPARE(f.w<QLineEdit>("count")->text(), count);
        QCOMPARE(f.w<QLineEdit>("count")->width(), 80);
        QCOMPARE(f.w<QLabel>("limit_hint")->text(), limit);
        QCOMPARE(bool(f.w<QCheckBox>("captions")), !captions.isEmpty());
        if (!captions.isEmpty()) {
            QCOMPARE(f.w<QCheckBox>("captions")->text(), captions);
            QVERIFY(f.w<QCheckBox>("captions")->isChecked());
        }
        QVERIFY(f.w<QLineEdit>("folder")->text().isEmpty());
        QCOMPARE(f.w<QLineEdit>("folder")->width(), 380);
        QCOMPARE(f.w<QLineEdit>("folder")->placeholderText(), folder_placeholder);
        QCOMPARE(f.w<QLabel>("folder_hint")->text(), folder_hint);
        QCOMPARE(gap_below(f.w<QLineEdit>("folder"), f.w<QLabel>("folder_hint")),
                 Theme::ELEMENT_GAP);

        QCOMPARE(f.status()->text(), ready);
        QCOMPARE(ui::label_color(f.status()), Theme::TEXT_SECONDARY);
        // Empty, not "0%": the percentage appears when a run starts.
        QVERIFY(f.w<QLabel>("percent")->text().isEmpty());
        QCOMPARE(f.w<QProgressBar>("bar")->value(), 0);
        QCOMPARE(f.start()->text(), start);
        QVERIFY(f.start()->isEnabled());
        QCOMPARE(f.start()->width(), 160);
        QCOMPARE(f.cancel()->text(), QStringLiteral("Cancel"));
        QVERIFY(!f.cancel()->isEnabled());
        QCOMPARE(f.cancel()->width(), 100);

        QCOMPARE(bool(f.w<QLabel>("tip")), tip);
        if (tip)
            QVERIFY(f.w<QLabel>("tip")->text().startsWith(
                QStringLiteral("Tip: With captions enabled, set your page's caption mode to "
                               "\"From captions.txt\" to use ")));
        // The card is built together with the panel but hidden, so its text can be checked before
        // a run has shown it.
        QVERIFY(f.card()->isHidden());
        QCOMPARE(f.w<QLabel>("assign_text")->text(), assign_text);
    }

    // An accepted count is at least 1, since 0 and negative numbers are raised to 1. That leaves 0
    // free to mark the rows whose text must be refused.
    void count_text_is_read_as_a_whole_number_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 0: refused
        QTest::newRow("25 with spaces around") << "scraper"
                                               << "  25 \t" << 25;
        QTest::newRow("+7") << "scraper"
                            << "+7" << 7;
        QTest::newRow("0 becomes 1") << "kym"
                                     << "0" << 1;
        QTest::newRow("-5 becomes 1") << "scraper"
                                      << "-5" << 1;
        QTest::newRow("above the limit") << "scraper"
                                         << "5000" << 1000;
        // The limit belongs to the tool: 201 becomes 200 here, while the image tools stop at 1000.
        QTest::newRow("above the shorts limit") << "yt"
                                                << "201" << 200;
        QTest::newRow("one underscore between digits") << "kym"
                                                       << "1_000" << 1000;
        // A number too big for the integer type is still a valid number, so it is lowered to the
        // limit and not refused like letters.
        QTest::newRow("too long for 64 bits") << "scraper"
                                              << "99999999999999999999999" << 1000;
        QTest::newRow("comma as thousands separator") << "scraper"
                                                      << "1,000" << 0;
        QTest::newRow("letters") << "yt"
                                 << "abc" << 0;
        QTest::newRow("decimal point") << "kym"
                                       << "2.5" << 0;
        // Underscores may only stand singly between digits: "1_000" above is read as 1000, this
        // one is refused.
        QTest::newRow("two underscores") << "scraper"
                                         << "1__000" << 0;
        QTest::newRow("empty") << "scraper"
                               << "" << 0;
    }
    // The replaced run reports the count it was handed, which shows the value after reading and
    // limiting, not just the text in the box.
    void count_text_is_read_as_a_whole_number() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, expected);
        PanelFixture f(key);
        f.open_tool();
        std::atomic<int> runs{0};
        std::atomic<int> count{0};
        f.fake([&](const ui::ScrapeRequest& r, auto&, auto&) {
            count = r.count;
            ++runs;
            return result(QStringLiteral("x"), QString(), 0, 0, 0);
        });
        // The Know Your Meme panel has no input box. For the others a name is needed, or the run
        // would stop at the empty input before the count is looked at.
        if (auto* input = f.w<QLineEdit>("input"))
            input->setText(QStringLiteral("pics"));
        f.w<QLineEdit>("count")->setText(text);
        f.start()->click();
        // A refusal happens inside the click, before a worker exists, so the panel can be checked
        // at once. The run counter shows that the run was not called.
        if (expected == 0) {
            const QString message = key == QLatin1String("yt")
                                        ? QStringLiteral("Enter a valid number for max videos")
                                        : QStringLiteral("Enter a valid number for max images");
            QCOMPARE(f.status()->text(), message);
            QCOMPARE(ui::label_color(f.status()), Theme::ACCENT_ORANGE);
            QVERIFY(!f.busy());
            QVERIFY(f.start()->isEnabled());
            QCOMPARE(runs.load(), 0);
        } else {
            // Waiting for the idle state first means that the run has ended and its count is in
            // place when the numbers are compared.
            QTRY_VERIFY(f.idle());
            QCOMPARE(runs.load(), 1);
            QCOMPARE(count.load(), expected);
        }
    }

    void empty_input_is_reported_before_a_bad_count_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("reddit") << "scraper"
                                << "Enter a subreddit first";
        QTest::newRow("shorts") << "yt"
                                << "Enter a channel first";
    }
    void empty_input_is_reported_before_a_bad_count() {
        QFETCH(QString, key);
        QFETCH(QString, message);
        PanelFixture f(key);
        f.open_tool();
        // Both entries are wrong on purpose: the blanks count as empty, and "abc" would be refused
        // by itself. The message that appears tells which check comes first.
        f.w<QLineEdit>("input")->setText(QStringLiteral("   "));
        f.w<QLineEdit>("count")->setText(QStringLiteral("abc"));
        f.start()->click();
        QCOMPARE(f.status()->text(), message);
        QCOMPARE(ui::label_color(f.status()), Theme::ACCENT_ORANGE);
        QVERIFY(!f.busy());
        QVERIFY(f.start()->isEnabled() && !f.cancel()->isEnabled());
    }

    void the_run_hands_over_its_values_and_the_running_look() {
        PanelFixture f;
        f.open_tool();
        // Declared after the fixture, so it is destroyed before it. If a check fails early, the
        // gate lets the worker go before the fixture's destructor waits for the workers to end.
        Gate gate;
        std::mutex m;
        ui::ScrapeRequest seen;
        f.fake([&](const ui::ScrapeRequest& r, auto&, auto&) {
            {
                // The block ends the lock before the worker waits at the gate. Holding it there
                // would block the test for good, since it takes the same mutex to read the request
                // before opening the gate.
                std::lock_guard lock(m);
                seen = r;
            }
            gate.wait();
            return result(QStringLiteral("pics"), QString(), 0, 0, 0);
        });
        // The blanks around the input and the folder must be gone in the request, and the other
        // entries differ from their defaults, so a default sent by mistake would show.
        f.w<QLineEdit>("input")->setText(QStringLiteral("  r/pics  "));
        f.w<ui::OptionMenu>("sort")->choose(QStringLiteral("Hot"));
        f.w<QCheckBox>("captions")->setChecked(false);
        f.w<QLineEdit>("folder")->setText(QStringLiteral("  /tmp/out  "));
        f.w<QLineEdit>("count")->setText(QStringLiteral("12"));
        f.start()->click();

        // No event is handled between the click and these checks, so the running look has to be
        // set by the click itself and not by the worker's first message.
        QVERIFY(f.busy());
        QCOMPARE(f.start()->text(), QStringLiteral("Scraping..."));
        QVERIFY(!f.start()->isEnabled());
        QVERIFY(f.cancel()->isEnabled());
        QCOMPARE(f.w<QLabel>("percent")->text(), QStringLiteral("0%"));
        QCOMPARE(f.status()->text(), QStringLiteral("Ready to scrape")); // until the first message
        // The worker stores the request before it reaches the gate, so its arrival means that
        // there is a complete request to compare.
        QTRY_VERIFY(gate.arrived());
        {
            std::lock_guard lock(m);
            QCOMPARE(seen.input, QStringLiteral("r/pics"));
            QCOMPARE(seen.sort, QStringLiteral("Hot"));
            QCOMPARE(seen.count, 12);
            QCOMPARE(seen.folder, QStringLiteral("/tmp/out"));
            QCOMPARE(seen.save_captions, false);
        }
        // A second press while the run goes on changes nothing.
        f.app->_start_scrape();
        // The call above goes to the start method directly because click() does nothing on a
        // disabled button; it is the method's own check for a running run that is tested here.
        QCOMPARE(f.start()->text(), QStringLiteral("Scraping..."));
        gate.open();
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.start()->text(), QStringLiteral("Scrape Images"));
    }

    // Enter in the input box starts a run without the start button, also in the gap between a
    // run's busy flag going down and its last changes reaching the panel. The newer run keeps its
    // running look and its Cancel.
    void enter_between_runs_starts_a_run_that_keeps_its_cancel_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("busy_text");
        QTest::addColumn<QString>("cancelled");
        QTest::newRow("Reddit") << QStringLiteral("scraper") << QStringLiteral("Scraping...")
                                << QStringLiteral("Scrape cancelled");
        QTest::newRow("Shorts") << QStringLiteral("yt") << QStringLiteral("Downloading...")
                                << QStringLiteral("Download cancelled");
    }
    // Builds the gap on purpose: the first run ends on its worker while the test handles no
    // events, then Enter starts a second run that a gate holds open. The late changes of the first
    // run must not give that second run the idle look.
    void enter_between_runs_starts_a_run_that_keeps_its_cancel() {
        QFETCH(QString, key);
        QFETCH(QString, busy_text);
        QFETCH(QString, cancelled);
        PanelFixture f(key);
        f.open_tool();
        Gate second;
        std::atomic<int> runs{0};
        f.fake([&](const ui::ScrapeRequest&, auto&, auto&) {
            // The counter is raised after the comparison: the first run sees 0 and returns at
            // once, the second sees 1 and waits.
            if (runs++ > 0)
                second.wait();
            return result(QStringLiteral("pics"), QStringLiteral("/x/pics"), 1, 0, 0);
        });
        QLineEdit* input = f.w<QLineEdit>("input");
        input->setText(QStringLiteral("pics"));
        f.start()->click();

        // The first run is over on its worker; none of its changes has reached the panel yet,
        // because no event has been handled since.
        QDeadlineTimer deadline(20000);
        // A plain sleep loop, because QTRY_VERIFY would handle events while waiting and so deliver
        // the first run's changes, closing the gap this test needs. The deadline of 20 seconds
        // keeps a run that hangs from hanging the test.
        while (f.busy() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(!f.busy());
        // Start is still disabled although the flag is down, which proves that the first run's
        // changes are still waiting in the queue.
        QVERIFY(!f.start()->isEnabled());
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(f.busy());

        // The first run's last changes run now, and leave the second run's look alone.
        QTRY_VERIFY(second.arrived());
        // Down to one worker, the second run's. The event loop has been turning since the key
        // press, so the looks checked below are those left after the first run's end.
        QTRY_COMPARE(ui::running_workers(), 1);
        QCOMPARE(f.start()->text(), busy_text);
        QVERIFY(!f.start()->isEnabled());
        QVERIFY(f.cancel()->isEnabled());

        // Cancel comes before the gate opens; the other way round the second run could finish
        // before the flag is set.
        f.cancel()->click();
        second.open();
        QTRY_VERIFY(f.idle());
        // The run returned one saved file, yet the cancelled text is shown, so the press on Cancel
        // did reach the newer run.
        QCOMPARE(f.status()->text(), cancelled);
        QCOMPARE(runs.load(), 2);
    }

    void the_assign_card_scrolls_into_view_once() {
        PanelFixture f;
        ui::App& app = f.open_tool();
        // Small enough for the panel to need its scroll bar; in a tall window the card would be in
        // view without scrolling and the test would prove nothing.
        app.resize(960, 600);
        f.fake([](auto&, auto&, auto&) {
            return result(QStringLiteral("pics"), QStringLiteral("/x/pics"), 2, 0, 0);
        });
        QWidget* viewport = app.right_panel->viewport();
        // Maps the widget's whole rectangle into the viewport's coordinates, so a card that is cut
        // off at the edge does not count as in view.
        auto in_view = [viewport](QWidget* w) {
            return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint()), w->size()));
        };
        // The scroll range is known only after the layout has run, so this waits for it before the
        // run starts.
        QTRY_VERIFY(app.right_panel->verticalScrollBar()->maximum() > 0);
        f.w<QLineEdit>("input")->setText(QStringLiteral("pics"));
        f.start()->click();
        // isVisibleTo asks whether the card is hidden anywhere between it and the panel. It does
        // not say that the card is scrolled into view, which is why in_view follows.
        QTRY_VERIFY(f.idle() && f.card()->isVisibleTo(app.right_panel));
        QVERIFY(in_view(f.card()));
        // Shown already, it stays where it is: the next run leaves the panel alone.
        app.right_panel->verticalScrollBar()->setValue(0);
        f.start()->click();
        // The click has raised the busy flag before it returns, so the idle state left by the
        // first run cannot satisfy this wait.
        QTRY_VERIFY(f.idle());
        QCOMPARE(app.right_panel->verticalScrollBar()->value(), 0);
    }

    void start_and_cancel_leave_the_panel_in_place() {
        // With the assign card of an earlier run below, Start hands focus to Cancel (not to the
        // card's menu further down, which would scroll the panel), and the end of the run hands
        // it back.
        PanelFixture f;
        ui::App& app = f.open_tool();
        app.resize(960, 600);
        app.activateWindow();
        // Qt reports a focus widget only for an active window, so the focus checks below depend on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        Gate gate;
        std::atomic<int> runs{0};
        f.fake([&](const ui::ScrapeRequest&, auto&, auto&) {
            // The first run passes and brings up the assign card; the second is held, so focus and
            // scroll position can be read while it runs.
            if (runs++ > 0)
                gate.wait();
            return result(QStringLiteral("pics"), QStringLiteral("/x/pics"), 2, 0, 0);
        });
        f.w<QLineEdit>("input")->setText(QStringLiteral("pics"));
        f.start()->click();
        QTRY_VERIFY(f.idle() && f.card()->isVisibleTo(app.right_panel));

        QScrollBar* scroll = app.right_panel->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 0);
        // A third of the way down leaves room in both directions, so a jump up or down would
        // change the value. A range below 3 would round down to 0, which the check on the position
        // catches.
        scroll->setValue(scroll->maximum() / 3);
        const int position = scroll->value();
        QVERIFY(position > 0);
        // A real mouse click, not click(): the press also moves the focus to Start, as it does for
        // a user, and disabling a button that has the focus is what makes Qt look for the next
        // widget.
        QTest::mouseClick(f.start(), Qt::LeftButton);
        QVERIFY(f.busy());
        QCOMPARE(QApplication::focusWidget(), f.cancel());
        QCOMPARE(scroll->value(), position);

        gate.open();
        QTRY_VERIFY(f.idle());
        QCOMPARE(QApplication::focusWidget(), f.start());
        // Handing the focus back must not scroll either, so the position is compared a second time
        // after the run.
        QCOMPARE(scroll->value(), position);
    }

    // The rows show the order of the rules. A cancelled run says so even when files were saved;
    // next, nothing downloaded and nothing failed counts as nothing found; the rest is "Done!".
    // Skipped items do not matter: 0 downloaded with 4 skipped is still nothing found, while 0
    // downloaded with 3 failed reads "Done! 0 images saved", in green.
    void run_summary_follows_the_first_rule_that_applies_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("downloaded");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QColor>("color");
        // The same path is written again in the test slot below, where the fake run returns it;
        // the two must stay equal, or the "Done!" rows fail.
        const QString out = QStringLiteral("/home/u/Desktop/src");
        QTest::newRow("reddit, every item skipped")
            << "scraper" << 0 << 4 << 0 << false
            << "No images found in r/src. Try a different filter or subreddit."
            << Theme::ACCENT_ORANGE;
        QTest::newRow("memes, nothing listed")
            << "kym" << 0 << 0 << 0 << false << "No memes found. Try a different filter."
            << Theme::ACCENT_ORANGE;
        QTest::newRow("shorts, nothing listed")
            << "yt" << 0 << 0 << 0 << false << "No Shorts found for @src. Check the channel name."
            << Theme::ACCENT_ORANGE;
        QTest::newRow("reddit, every download failed")
            << "scraper" << 0 << 1 << 3 << false << "Done! 0 images saved to " + out
            << Theme::ACCENT_GREEN;
        QTest::newRow("memes saved") << "kym" << 5 << 0 << 1 << false
                                     << "Done! 5 memes saved to " + out << Theme::ACCENT_GREEN;
        QTest::newRow("shorts saved") << "yt" << 2 << 1 << 0 << false
                                      << "Done! 2 Shorts saved to " + out << Theme::ACCENT_GREEN;
        QTest::newRow("reddit, cancelled during the listing")
            << "scraper" << 0 << 0 << 0 << true << "Scrape cancelled" << Theme::ACCENT_ORANGE;
        QTest::newRow("shorts, cancelled after saving")
            << "yt" << 3 << 0 << 0 << true << "Download cancelled" << Theme::ACCENT_ORANGE;
    }
    void run_summary_follows_the_first_rule_that_applies() {
        QFETCH(QString, key);
        QFETCH(int, downloaded);
        QFETCH(int, skipped);
        QFETCH(int, failed);
        QFETCH(bool, cancelled);
        QFETCH(QString, summary);
        QFETCH(QColor, color);
        PanelFixture f(key);
        ui::App& app = f.open_tool();
        const QString out = QStringLiteral("/home/u/Desktop/src");
        f.fake([&](const ui::ScrapeRequest&, const scraper::ProgressCallback& progress, auto&) {
            // One of 8 is reported so that a run without saved files leaves a recognisable value
            // behind for the checks at the end.
            progress(QStringLiteral("Downloading 1/8: a.jpg"), 1, 8, false);
            if (cancelled) // as if Cancel had been pressed while the run went on
                app.*f.t.cancel = true;
            return result(QStringLiteral("src"), out, downloaded, skipped, failed);
        });
        if (auto* input = f.w<QLineEdit>("input"))
            input->setText(QStringLiteral("src"));
        f.start()->click();
        QTRY_VERIFY(f.idle());

        QCOMPARE(f.status()->text(), summary);
        QCOMPARE(ui::label_color(f.status()), color);
        // Decided by the saved files and not by the cancel flag: the Shorts row cancelled after 3
        // downloads also gets its folder, a full bar and the card.
        if (downloaded > 0) {
            QCOMPARE(f.w<QLineEdit>("folder")->text(), out);
            QCOMPARE(f.w<QProgressBar>("bar")->value(), f.w<QProgressBar>("bar")->maximum());
            QCOMPARE(f.w<QLabel>("percent")->text(), QStringLiteral("100%"));
            QVERIFY(f.card()->isVisibleTo(app.right_panel));
        } else {
            // Without saved files: no folder, no card, and the bar keeps the run's last value.
            QVERIFY(f.w<QLineEdit>("folder")->text().isEmpty());
            // 1 of 8 is 12.5 percent, which the label shows as 12% while the bar keeps the exact
            // eighth.
            QCOMPARE(f.w<QLabel>("percent")->text(), QStringLiteral("12%"));
            QCOMPARE(ui::fraction_of(f.w<QProgressBar>("bar")), 0.125);
            QVERIFY(f.card()->isHidden());
        }
    }

    void run_failures_are_shown_in_red_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("input");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // 16 characters and 90 more make 106, well over the 80 at which unexpected errors are cut,
        // so a cut applied to this kind of error would be noticed.
        const QString long_input = QStringLiteral("not a subreddit ") + QString(90, u'x');
        QTest::newRow("reddit input not parseable, in full")
            << "scraper" << long_input << Failure::RealRun << QString()
            << "Could not parse subreddit from: " + long_input;
        QTest::newRow("shorts input not parseable")
            << "yt"
            << "https://www.youtube.com/channel/UC123" << Failure::RealRun << QString()
            << "Could not parse YouTube channel from: https://www.youtube.com/channel/UC123";
        // Also longer than 80 characters, for the same reason: messages of this kind must be shown
        // whole and without the "Error: " prefix.
        const QString encoding = QStringLiteral("Cannot save captions.txt in the system's text "
                                                "encoding: the title \"") +
                                 QString(60, u'e') + QStringLiteral("\" has a character it lacks");
        QTest::newRow("encoding failure, in full")
            << "kym" << QString() << Failure::Encoding << encoding << encoding;
        // 79 letters a and "bcdef" make 84 characters. The cut keeps the first 80, so the shown
        // text ends in b; the prefix "Error: " is not counted.
        const QString long_error = QString(79, u'a') + QStringLiteral("bcdef");
        QTest::newRow("unexpected failure cut to 80")
            << "scraper"
            << "pics" << Failure::Other << long_error << "Error: " + long_error.left(80);
        // The wide character takes two UTF-16 units, places 80 and 81 of the QString. The limit
        // counts characters, 79 + 1 = 80, so 81 units must remain; left(80) would split the pair
        // and leave half a character.
        const QString wide = QString(79, u'a') + QStringLiteral("\U0001F600tail");
        QTest::newRow("cut keeps a wide character whole")
            << "kym" << QString() << Failure::Other << wide << "Error: " + wide.left(81);
        // The tags must appear letter by letter in the status line; a label that guesses its text
        // format could render them instead.
        QTest::newRow("markup in an error shows as text")
            << "scraper"
            << "<h1>pics</h1>" << Failure::Input << "Could not parse subreddit from: <h1>pics</h1>"
            << "Could not parse subreddit from: <h1>pics</h1>";
        QTest::newRow("input error from a replaced run")
            << "yt"
            << "@x" << Failure::Input << "Could not parse YouTube channel from: @x"
            << "Could not parse YouTube channel from: @x";
    }
    void run_failures_are_shown_in_red() {
        QFETCH(QString, key);
        QFETCH(QString, input);
        QFETCH(Failure, failure);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        PanelFixture f(key);
        f.open_tool();
        // For RealRun the window keeps its own run, so the message comes from the tool's real
        // handling of the input. The other kinds are thrown by the replaced run.
        if (failure != Failure::RealRun) {
            // The return type is written out because the body only throws: a deduced type would be
            // void, which does not fit a function that returns a RunResult.
            f.fake([failure, text](const ui::ScrapeRequest&,
                                   const scraper::ProgressCallback& progress,
                                   auto&) -> scraper::RunResult {
                // Leaves 50% (2 of 4) on the panel before the failure, the value the last check
                // expects to find untouched.
                progress(QStringLiteral("Downloading 3/4: c.jpg"), 2, 4, false);
                if (failure == Failure::Input)
                    throw common::InputError(text);
                if (failure == Failure::Encoding)
                    throw common::EncodingError(text);
                // Neither of the two application error types, so it takes the path of unexpected
                // errors, with the prefix and the cut.
                throw std::runtime_error(text.toStdString());
            });
        }
        if (auto* entry = f.w<QLineEdit>("input"))
            entry->setText(input);
        f.start()->click();
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.status()->text(), shown);
        QCOMPARE(f.status()->textFormat(), Qt::PlainText); // outside text, never markup
        QCOMPARE(ui::label_color(f.status()), Theme::ACCENT_RED);
        QVERIFY(f.card()->isHidden());
        if (failure != Failure::RealRun) // the bar and percentage keep the run's last values
            QCOMPARE(f.w<QLabel>("percent")->text(), QStringLiteral("50%"));
    }

    void missing_ytdlp_is_an_unexpected_error() {
        PanelFixture f(QStringLiteral("yt"));
        f.open_tool(); // the fixture's assets folder does not exist
        f.w<QLineEdit>("input")->setText(QStringLiteral("@somebody"));
        f.start()->click();
        QTRY_VERIFY(f.idle());
        // The file name comes from the scraper itself, so the expected text follows whatever name
        // it uses. The cut to 80 is applied here too, before the prefix, so a long name would not
        // break the comparison.
        const QString message = QStringLiteral("yt-dlp binary not found. Expected at assets/") +
                                yt_scraper::_binary_name();
        QCOMPARE(f.status()->text(), QStringLiteral("Error: ") + message.left(80));
        QCOMPARE(ui::label_color(f.status()), Theme::ACCENT_RED);
        // Nothing was created for the channel.
        QVERIFY(!QFileInfo::exists(f.home.filePath(QStringLiteral("Desktop/somebody"))));
    }

    void cancel_after_files_were_saved_keeps_them_on_offer() {
        PanelFixture f;
        serve_pics(f.server,
                   {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
        // The pause after the first download holds the run until the test has pressed Cancel.
        std::atomic<int> pauses{0};
        Gate gate;
        // Replaces the do-nothing pause set by the fixture, so it has to come after the fixture is
        // built. The counter lets only the first pause wait; later ones return at once.
        common::set_sleep_function([&](double) {
            if (pauses++ == 0)
                gate.wait();
        });
        ui::App& app = f.open_tool();
        app.set_scrape_run(reddit_against(f.server.base_url()));
        f.w<QLineEdit>("input")->setText(QStringLiteral("pics"));
        f.start()->click();

        QTRY_VERIFY(gate.arrived());
        // The worker's arrival does not mean that its message has been handled yet, so this has to
        // wait as well.
        QTRY_COMPARE(f.status()->text(), QStringLiteral("Downloading 1/3: a.jpg"));
        QCOMPARE(ui::label_color(f.status()), Theme::TEXT_PRIMARY);
        // The message names the file being worked on, 1 of 3, while the percentage counts those
        // finished before it, still 0.
        QCOMPARE(f.w<QLabel>("percent")->text(), QStringLiteral("0%"));
        f.cancel()->click();
        // Cancel only sets the flag: the screen stays as it is until the run stops.
        QVERIFY(app._scrape_cancel);
        QVERIFY(f.cancel()->isEnabled());
        QCOMPARE(f.status()->text(), QStringLiteral("Downloading 1/3: a.jpg"));
        // Opened only after Cancel was pressed, so the run finds the flag set when it leaves the
        // pause and does not go on to b.jpg.
        gate.open();

        QTRY_VERIFY(f.idle());
        const QString out = f.home.filePath(QStringLiteral("Desktop/pics"));
        QCOMPARE(f.status()->text(), QStringLiteral("Scrape cancelled"));
        QCOMPARE(ui::label_color(f.status()), Theme::ACCENT_ORANGE);
        // The bar is filled although 1 of 3 files was fetched: at the end of a run with saved
        // files it shows that the run is over, not the share that was reached.
        QCOMPARE(f.w<QProgressBar>("bar")->value(), f.w<QProgressBar>("bar")->maximum());
        QCOMPARE(f.w<QLabel>("percent")->text(), QStringLiteral("100%"));
        QCOMPARE(f.w<QLineEdit>("folder")->text(), out);
        QVERIFY(QFileInfo::exists(QDir(out).filePath(QStringLiteral("a.jpg"))));
        QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("b.jpg"))));
        // The captions are read back from the folder, which shows that a cancelled run still
        // writes them for the files it has saved.
        const auto saved = captions::load_captions_from_file(out);
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(saved.at(QStringLiteral("a.jpg")), QStringLiteral("Title of a.jpg"));

        // The card offers the folder, but there is no Page to give it to.
        QVERIFY(f.card()->isVisibleTo(app.right_panel));
        // The single entry is a notice and not a Page, so pressing the assign button must be
        // refused with a message.
        QCOMPARE(f.assign_menu()->count(), 1);
        QCOMPARE(f.assign_menu()->value(), QStringLiteral("No pages yet"));
        f.w<QPushButton>("assign_btn")->click();
        QCOMPARE(f.w<QLabel>("assign_status")->text(), QStringLiteral("Add a page first"));
        QCOMPARE(ui::label_color(f.w<QLabel>("assign_status")), Theme::ACCENT_ORANGE);
    }

    // The finished run writes its folder into the folder box, and the next run reads that box as
    // the place to save under. The subreddit's own folder is then made inside it: Desktop/pics
    // first, Desktop/pics/pics second.
    void a_second_start_saves_inside_the_folder_the_first_run_set() {
        PanelFixture f;
        serve_pics(f.server, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
        ui::App& app = f.open_tool();
        app.set_scrape_run(reddit_against(f.server.base_url()));
        f.w<QLineEdit>("input")->setText(QStringLiteral("pics"));
        f.start()->click();
        QTRY_VERIFY(f.idle());
        const QString first = f.home.filePath(QStringLiteral("Desktop/pics"));
        QCOMPARE(f.status()->text(), QStringLiteral("Done! 2 images saved to ") + first);
        QCOMPARE(ui::label_color(f.status()), Theme::ACCENT_GREEN);
        QCOMPARE(f.w<QLineEdit>("folder")->text(), first);

        // Nothing is typed between the runs; the text left by the first one is the whole
        // difference.
        f.start()->click();
        QTRY_VERIFY(f.idle());
        const QString second = QDir(first).filePath(QStringLiteral("pics"));
        QCOMPARE(f.status()->text(), QStringLiteral("Done! 2 images saved to ") + second);
        QVERIFY(QFileInfo::exists(QDir(second).filePath(QStringLiteral("b.jpg"))));
        QCOMPARE(f.w<QLineEdit>("folder")->text(), second);
        QVERIFY(f.card()->isVisibleTo(app.right_panel));
    }

    // Two gates split the run into three parts: before the panel is left, while another tool is
    // shown, and after the return. Each part sends a progress message, so updates are tried with
    // the old panel, without a panel and with the new one.
    void a_panel_left_during_a_run_comes_back_idle_and_gets_the_result() {
        PanelFixture f;
        ui::App& app = f.open_tool();
        Gate listed;
        Gate finish;
        std::atomic<int> runs{0};
        f.fake([&](const ui::ScrapeRequest&, const scraper::ProgressCallback& progress,
                   const scraper::CancelCheck& cancel) {
            ++runs;
            progress(QStringLiteral("Scanning page 1... (0 images found)"), 0, 10, false);
            listed.wait();
            progress(QStringLiteral("Downloading 1/4: a.jpg"), 0, 4, false);
            finish.wait();
            progress(QStringLiteral("Downloading 4/4: d.jpg"), 3, 4, false);
            // Asks for the cancel flag at the very end: had leaving the panel or pressing Start on
            // the new one set it, the count would be 0 and not the 4 expected below.
            return result(QStringLiteral("pics"), QStringLiteral("/x/Desktop/pics"),
                          cancel() ? 0 : 4, 0, 0);
        });
        f.w<QLineEdit>("input")->setText(QStringLiteral("pics"));
        f.start()->click();
        QTRY_VERIFY(listed.arrived());

        // Away on another tool: the run's updates find no Reddit panel and are dropped.
        app._kym_btn->click();
        // The old panel's widgets are gone from the window, so none of them can be looked up while
        // another tool is shown.
        QVERIFY(!f.find<QLabel>(QStringLiteral("scraper_status")));
        listed.open();
        QTRY_VERIFY(finish.arrived());
        // Handles the message sent between the gates while no Reddit panel exists. It must not
        // land on the panel now shown, whose status is checked next.
        QCoreApplication::processEvents();
        QCOMPARE(f.find<QLabel>(QStringLiteral("kym_status"))->text(),
                 QStringLiteral("Ready to scrape"));

        // Back again: a fresh panel in its idle look, while the run still goes on.
        app._scraper_btn->click();
        QCOMPARE(f.status()->text(), QStringLiteral("Ready to scrape"));
        QCOMPARE(f.start()->text(), QStringLiteral("Scrape Images"));
        // Start is enabled although a run is going on, so here the button's state says nothing
        // about the busy flag.
        QVERIFY(f.start()->isEnabled());
        QVERIFY(!f.cancel()->isEnabled());
        QVERIFY(f.w<QLabel>("percent")->text().isEmpty());
        // Its start does nothing while that run goes on.
        f.w<QLineEdit>("input")->setText(QStringLiteral("other"));
        // The click is turned away because of the busy flag, without a message; the run counter at
        // the end confirms that no second run began.
        f.start()->click();
        QCOMPARE(f.status()->text(), QStringLiteral("Ready to scrape"));
        QCOMPARE(f.start()->text(), QStringLiteral("Scrape Images"));

        finish.open();
        QTRY_VERIFY(!f.busy());
        // The flag falls before the result is handled, so the text needs its own wait. It now
        // appears on the new panel, which was not there when the run began.
        QTRY_COMPARE(f.status()->text(), QStringLiteral("Done! 4 images saved to /x/Desktop/pics"));
        QCOMPARE(f.w<QLineEdit>("folder")->text(), QStringLiteral("/x/Desktop/pics"));
        QVERIFY(f.card()->isVisibleTo(app.right_panel));
        QVERIFY(f.idle());
        QCOMPARE(runs.load(), 1);
    }

    void assign_card_gives_the_folder_to_the_later_of_two_equal_names() {
        PanelFixture f(QStringLiteral("kym"));
        const QString old_folder = QStringLiteral("/old");
        database::NewPageOptions options;
        options.image_folder = old_folder;
        // All three start with the same folder, so a change made to the wrong Page stands out
        // later.
        AppFixture::add(QStringLiteral("Cats"), QStringLiteral("fb-cats-1"), options);
        AppFixture::add(QStringLiteral("Dogs"), QStringLiteral("fb-dogs"), options);
        AppFixture::add(QStringLiteral("Cats"), QStringLiteral("fb-cats-2"), options);
        ui::App& app = f.open_tool();
        f.fake([](const ui::ScrapeRequest&, auto&, auto&) {
            return result(QString(), QStringLiteral("/x/Desktop/KnowYourMeme"), 1, 0, 0);
        });
        f.start()->click();
        QTRY_VERIFY(f.idle());
        QVERIFY(f.card()->isVisibleTo(app.right_panel));

        const QList<records::Page> pages = database::get_all_pages();
        qint64 later = 0;
        // Ids are taken from the stored Pages instead of assumed, and each match overwrites the
        // one before, which leaves the last.
        for (const records::Page& p : pages)
            if (p.name == QLatin1String("Cats"))
                later = p.id; // the last one of that name in the list
        ui::OptionMenu* menu = f.assign_menu();
        QStringList entries;
        for (int i = 0; i < menu->count(); ++i)
            entries << menu->itemText(i);
        // Sorted by name, not in the order of adding, which was Cats, Dogs, Cats. Both Pages of
        // the same name are listed.
        QCOMPARE(entries, (QStringList{"Cats", "Cats", "Dogs"}));
        QCOMPARE(menu->value(), QStringLiteral("Cats"));
        QVERIFY(f.w<QLabel>("assign_status")->text().isEmpty());

        // Either entry named Cats assigns to the later Page; the user's edit is stored trimmed.
        for (int index : {0, 1}) {
            // Setting the index from code does not send the signal that a user's choice sends, so
            // it is emitted by hand on the next line.
            menu->setCurrentIndex(index);
            Q_EMIT menu->activated(index);
            // A different folder for each index, so the second pass cannot succeed on the value
            // stored by the first.
            const QString folder = QStringLiteral("/chosen/%1").arg(index);
            f.w<QLineEdit>("folder")->setText(QStringLiteral("  ") + folder + QStringLiteral(" "));
            f.w<QPushButton>("assign_btn")->click();
            QCOMPARE(f.w<QLabel>("assign_status")->text(), QStringLiteral("Folder set for Cats!"));
            QCOMPARE(ui::label_color(f.w<QLabel>("assign_status")), Theme::ACCENT_GREEN);
            QCOMPARE(database::get_page(later)->image_folder, folder);
        }
        // The earlier Cats and Dogs must still have the folder they were created with.
        for (const records::Page& p : database::get_all_pages())
            if (p.id != later)
                QCOMPARE(p.image_folder, old_folder);

        // Only blanks, which count as no folder. The menu is on a real Page, so the message can
        // only be about the folder.
        f.w<QLineEdit>("folder")->setText(QStringLiteral("   "));
        menu->choose(QStringLiteral("Dogs"));
        f.w<QPushButton>("assign_btn")->click();
        QCOMPARE(f.w<QLabel>("assign_status")->text(), QStringLiteral("No folder to assign"));
        QCOMPARE(ui::label_color(f.w<QLabel>("assign_status")), Theme::ACCENT_ORANGE);

        // A later run shows the card again with a fresh list and a cleared status line.
        AppFixture::add(QStringLiteral("Birds"), QStringLiteral("fb-birds"));
        f.start()->click();
        QTRY_VERIFY(f.idle());
        // The panel has not been rebuilt, so the same menu pointer still holds. Birds sorts first,
        // and the choice goes back to the first entry although Dogs was picked before.
        QCOMPARE(menu->itemText(0), QStringLiteral("Birds"));
        QCOMPARE(menu->value(), QStringLiteral("Birds"));
        QVERIFY(f.w<QLabel>("assign_status")->text().isEmpty());
    }

    // Runs the rejected dialog first, while the typed text is still in the box; after an accepted
    // one there would be nothing left to show that a rejection keeps it.
    void browse_replaces_the_folder_text_only_when_a_folder_is_chosen() {
        PanelFixture f(QStringLiteral("yt"));
        f.open_tool();
        QLineEdit* folder = f.w<QLineEdit>("folder");
        folder->setText(QStringLiteral("typed"));
        const QString chosen = f.home.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(chosen));

        for (bool accept : {false, true}) {
            // The click further down does not return until the dialog is closed, so the code that
            // answers the dialog must be queued before it. It then runs inside the dialog's own
            // event loop.
            QTimer::singleShot(0, [&] {
                // The timer may fire before the dialog is up, so this waits until a file dialog is
                // the active modal widget.
                QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!accept) {
                    dialog->reject();
                    return;
                }
                dialog->setDirectory(chosen);
                dialog->selectFile(chosen);
                // QFileDialog makes accept() protected, while it is public in QDialog. The call
                // through the base class compiles and, being virtual, still runs the file dialog's
                // version.
                static_cast<QDialog*>(dialog)->accept();
            });
            f.w<QPushButton>("browse")->click();
            QCOMPARE(folder->text(),
                     accept ? QDir::toNativeSeparators(chosen) : QStringLiteral("typed"));
        }
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ScraperPanelsTest)
#include "scraper_panels_test.moc"

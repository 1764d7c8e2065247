// The upcoming posts of a Page, read from a real post log on a worker: grouped by the days of the
// Page's zone, each post at its wall time there (unconfirmed ones marked), with its thumbnail
// while its file is in the media folder. Needs the credential store (adding a Page seals its
// token).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include "common/seams.h"
#include "database/database.h"
#include "support/temp_home.h"
#include "support/zone_copy.h"
#include "ui/thumbnails.h"
#include "ui/upcoming.h"
#include "ui_test_support.h"

namespace {

// A Page in New York (or `zone`) over a post log in a temporary home, with the clock at `now`.
struct Fixture {
    test_support::TempHome home;
    QString folder;
    qint64 page_id = 0;
    ui::ThumbnailService thumbnails{home.filePath(QStringLiteral("cache"))};

    explicit Fixture(const QDateTime& now,
                     const QString& zone = QStringLiteral("America/New_York")) {
        database::set_db_path(home.filePath(QStringLiteral("tandrel.db")));
        database::init_db();
        folder = home.filePath(QStringLiteral("media"));
        QDir().mkpath(folder);
        database::NewPageOptions options;
        options.image_folder = folder;
        options.timezone = zone;
        page_id = database::add_page(QStringLiteral("Cats"), QStringLiteral("1"),
                                     QStringLiteral("token"), options);
        common::set_clock_function([now] { return now; });
    }
    ~Fixture() {
        if (!ui_test::workers_ended())
            qFatal("a worker did not end");
        common::set_clock_function({});
    }

    void log(const char* name, const char* time, const char* status = "scheduled") {
        database::log_post(page_id, QString::fromLatin1(name), QStringLiteral("About %1").arg(name),
                           QString::fromLatin1(time), std::nullopt, QString::fromLatin1(status));
    }

    // The view, once the worker has answered.
    std::unique_ptr<ui::UpcomingView> open() {
        auto view = std::make_unique<ui::UpcomingView>(*database::get_page(page_id), &thumbnails);
        view->resize(600, 800);
        view->show();
        if (!QTest::qWaitFor([&view] { return view->loaded(); }, 20000))
            qFatal("the upcoming posts were not read");
        return view;
    }
};

QStringList shown(const ui::UpcomingView& view) {
    QStringList out;
    const QAbstractItemModel* model = view.list()->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        out << model->index(row, 0).data().toString();
    return out;
}

ui::PostTile tile(const ui::UpcomingView& view, int row) {
    return view.list()->model()->index(row, 0).data(ui::POST_TILE_ROLE).value<ui::PostTile>();
}

} // namespace

class UpcomingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // New York falls back on Sunday 3 November 2024. Saturday 23:30 (after midnight in UTC) stays
    // on Saturday, both 01:xx of Sunday and Sunday evening (Monday in UTC) on Sunday, and a post
    // stored in Tokyo's offset shows at its New York time. A pending row is there, marked
    // unconfirmed; past and failed rows are left out.
    void posts_are_grouped_by_the_days_of_the_pages_zone() {
        Fixture f(QDateTime(QDate(2024, 11, 2), QTime(12, 0), Qt::UTC));
        QImage photo(200, 100, QImage::Format_RGB32);
        photo.fill(Qt::green);
        QVERIFY(photo.save(QDir(f.folder).filePath(QStringLiteral("sat_late.jpg"))));
        f.log("past.jpg", "2024-11-02T07:59:00-04:00");
        f.log("mon.jpg", "2024-11-04T09:00:00-05:00");
        f.log("sun_eve.jpg", "2024-11-03T20:30:00-05:00");
        f.log("sun_second.jpg", "2024-11-03T01:30:00-05:00");
        f.log("sat_late.jpg", "2024-11-02T23:30:00-04:00");
        f.log("tokyo.jpg", "2024-11-04T08:00:00+09:00");
        f.log("sun_first.jpg", "2024-11-03T01:15:00-04:00");
        f.log("sun_noon.jpg", "2024-11-03T12:00:00-05:00", "pending");
        f.log("failed.jpg", "2024-11-03T09:00:00-05:00", "failed");

        const auto view = f.open();

        QCOMPARE(shown(*view),
                 (QStringList{"Saturday, Nov 02", "11:30 PM, sat_late.jpg", "Sunday, Nov 03",
                              "01:15 AM, sun_first.jpg", "01:30 AM, sun_second.jpg",
                              "12:00 PM, sun_noon.jpg", "06:00 PM, tokyo.jpg",
                              "08:30 PM, sun_eve.jpg", "Monday, Nov 04", "09:00 AM, mon.jpg"}));
        QVERIFY(view->list()->isVisible());
        QVERIFY(!view->note()->isVisible());
        const QAbstractItemModel* model = view->list()->model();
        QVERIFY(tile(*view, 0).heading);
        QVERIFY(!(model->index(0, 0).flags() & Qt::ItemIsSelectable));
        QCOMPARE(tile(*view, 1).detail, QStringLiteral("sat_late.jpg"));
        QCOMPARE(tile(*view, 1).caption, QStringLiteral("About sat_late.jpg"));
        QCOMPARE(
            QTextDocumentFragment::fromHtml(model->index(1, 0).data(Qt::ToolTipRole).toString())
                .toPlainText(),
            QStringLiteral("About sat_late.jpg"));
        QVERIFY(tile(*view, 1).badge.isEmpty());
        QCOMPARE(tile(*view, 5).badge, QStringLiteral("unconfirmed")); // pending
        QVERIFY(model->index(5, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .contains(QStringLiteral("unconfirmed")));

        // A thumbnail for the file that is in the folder, none for those that are not.
        QTRY_VERIFY(tile(*view, 1).thumbnail && tile(*view, 9).thumbnail);
        QCOMPARE(tile(*view, 1).thumbnail->image.size(), QSize(64, 32));
        QVERIFY(!tile(*view, 9).thumbnail->exists);
    }

    // The stored zone name is looked up below the zone database, never beside it: a name that
    // climbs out of it names no zone, and the posts show at the times they were stored with.
    void a_zone_name_outside_the_zone_database_names_no_zone() {
        const test_support::ZoneCopy copy(QStringLiteral("America/New_York"));
        if (copy.name().isEmpty())
            QSKIP("no zone database at /usr/share/zoneinfo");
        Fixture f(QDateTime(QDate(2024, 11, 2), QTime(12, 0), Qt::UTC), copy.name());
        f.log("tokyo.jpg", "2024-11-04T08:00:00+09:00");

        const auto view = f.open();

        QCOMPARE(shown(*view), (QStringList{"Monday, Nov 04", "08:00 AM, tokyo.jpg"}));
    }

    void nothing_ahead_says_so() {
        Fixture f(QDateTime(QDate(2024, 11, 2), QTime(12, 0), Qt::UTC));
        f.log("past.jpg", "2024-11-02T07:59:00-04:00");

        const auto view = f.open();

        QVERIFY(!view->list()->isVisible());
        QVERIFY(view->note()->isVisible());
        QCOMPARE(view->note()->text(), QStringLiteral("Nothing scheduled ahead."));
    }
};

QTEST_MAIN(UpcomingTest)
#include "upcoming_test.moc"

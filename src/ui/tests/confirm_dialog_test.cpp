// The batch confirmation on its own: what each row shows and tells screen readers, thumbnails
// arriving from workers, the question following the ticks, and the keys that answer it.
#include <atomic>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThread>

#include "common/text.h"
#include "records/modes.h"
#include "scheduling/planner.h"
#include "support/temp_home.h"
#include "ui/confirm_dialog.h"
#include "ui/theme.h"
#include "ui/thumbnails.h"
#include "ui/video_checks.h"
#include "ui_test_support.h"
#include "video/video.h"

namespace {

QDateTime new_york(int day, int hour, int minute) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute), Qt::OffsetFromUTC, -4 * 3600);
}

// a.jpg at 11:45, b.jpg at 20:30 on Wednesday 1 May, c.jpg at 11:45 on Thursday.
QList<scheduling::BatchItem> three_items() {
    return {
        {QStringLiteral("a.jpg"), QStringLiteral("First line\nsecond line"), new_york(1, 11, 45)},
        {QStringLiteral("b.jpg"), QString(), new_york(1, 20, 30)},
        {QStringLiteral("c.jpg"), QStringLiteral("Third"), new_york(2, 11, 45)}};
}

QString message_of(const QList<scheduling::BatchItem>& items) {
    return scheduling::confirm_message(items);
}

// A vertical 20 s clip fit to be a reel, a landscape clip of 2:14 and a copy cut short, as planned
// in mode "both", from the videos made by ffmpeg for the tests.
QList<scheduling::BatchItem> three_videos() {
    return {{QStringLiteral("vertical_20s.mp4"), QString(), new_york(1, 11, 45)},
            {QStringLiteral("landscape_2m14s.mp4"), QStringLiteral("Wide"), new_york(1, 20, 30)},
            {QStringLiteral("truncated.mp4"), QString(), new_york(2, 11, 45)}};
}

const QString LANDSCAPE_CAUTION = QStringLiteral(
    "2:14 long: reels take 3 to 90 seconds; 320\u00d7180 is landscape: reels are 9:16");

// A reader that answers only once the test lets it, reading the real file then.
struct HeldReader {
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    ui::VideoReader reader() const {
        return [go = go](const QString& path) {
            while (!go->load())
                QThread::msleep(2);
            return video::read_video_info(path);
        };
    }
};

// Whether the view shows pixels of `color` within `rect`.
bool shows_color(QListView* view, const QRect& rect, const QColor& color) {
    const QImage shot = view->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    for (int y = int(rect.top() * ratio); y < int(rect.bottom() * ratio); ++y)
        for (int x = int(rect.left() * ratio); x < int(rect.right() * ratio); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 24 && std::abs(c.green() - color.green()) < 24 &&
                std::abs(c.blue() - color.blue()) < 24)
                return true;
        }
    return false;
}

ui::PostTile tile(const ui::BatchConfirmDialog& dialog, int row) {
    return dialog.items_model()->index(row, 0).data(ui::POST_TILE_ROLE).value<ui::PostTile>();
}

} // namespace

class ConfirmDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::apply_dark_appearance(*qApp); }

    // A photo, a video and a file that is gone: English slot texts in a German session, the
    // caption's full text as tooltip, everything ticked; then the thumbnails as workers make
    // them, the photo's painted into the list, and rows that screen readers can read and tick.
    void each_row_shows_its_post() {
        QTemporaryDir dir;
        QImage photo(300, 200, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QVERIFY(photo.save(dir.filePath(QStringLiteral("a.jpg"))));
        test_support::write_file(dir.filePath(QStringLiteral("clip.mp4")),
                                 QByteArray(2'621'440, 'v'));
        QList<scheduling::BatchItem> batch = three_items();
        batch[1].filename = QStringLiteral("clip.mp4");
        batch[2].filename = QStringLiteral("gone.jpg");
        ui::ThumbnailService thumbnails(dir.filePath(QStringLiteral("cache")));
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), batch,
                                      dir.path(), message_of, &thumbnails);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLocale::setDefault(before);

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Confirm Scheduling"));
        const QStringList slots{QStringLiteral("Wed, May 01 \u00b7 11:45 AM"),
                                QStringLiteral("Wed, May 01 \u00b7 08:30 PM"),
                                QStringLiteral("Thu, May 02 \u00b7 11:45 AM")};
        QAbstractItemModel* model = dialog.items_model();
        QCOMPARE(model->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = model->index(row, 0);
            QCOMPARE(index.data().toString(), batch[row].filename);
            QCOMPARE(index.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
            QVERIFY(index.flags() & Qt::ItemIsUserCheckable);
            QCOMPARE(tile(dialog, row).detail, slots[row]);
            QCOMPARE(tile(dialog, row).caption, batch[row].caption);
            // The caption as it is, markup signs and line breaks included.
            QCOMPARE(QTextDocumentFragment::fromHtml(index.data(Qt::ToolTipRole).toString())
                         .toPlainText(),
                     batch[row].caption);
        }
        QVERIFY(!tile(dialog, 0).video);
        QVERIFY(tile(dialog, 1).video);

        QTRY_VERIFY(tile(dialog, 0).thumbnail && tile(dialog, 1).thumbnail &&
                    tile(dialog, 2).thumbnail);
        QCOMPARE(tile(dialog, 0).thumbnail->image.size(), QSize(64, 43));
        QCOMPARE(tile(dialog, 1).thumbnail->file_size, 2'621'440);
        QCOMPARE(ui::file_size_text(tile(dialog, 1).thumbnail->file_size),
                 QStringLiteral("2.5 MB"));
        QVERIFY(tile(dialog, 1).thumbnail->image.isNull());
        QVERIFY(!tile(dialog, 2).thumbnail->exists);

        const QImage shot = dialog.items_view()->viewport()->grab().toImage();
        bool red_painted = false;
        for (int y = 0; y < shot.height() && !red_painted; ++y)
            for (int x = 0; x < shot.width() && !red_painted; ++x) {
                const QColor c = shot.pixelColor(x, y);
                red_painted = c.red() > 220 && c.green() < 30 && c.blue() < 30;
            }
        QVERIFY(red_painted);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(dialog.items_view());
        QVERIFY(list);
        QAccessibleInterface* first = nullptr;
        for (int i = 0; i < list->childCount() && !first; ++i)
            if (list->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("a.jpg")))
                first = list->child(i);
        QVERIFY(first);
        QCOMPARE(first->text(QAccessible::Name),
                 QStringLiteral("a.jpg, Wed, May 01 \u00b7 11:45 AM, First line second line"));
        QVERIFY(first->state().checkable);
        QVERIFY(first->state().checked);
        QVERIFY(ui_test::workers_ended());
    }

    void the_question_follows_the_ticks_data() {
        QTest::addColumn<QList<int>>("untick");
        QTest::addColumn<QString>("text");
        QTest::newRow("all ticked") << QList<int>{}
                                    << QStringLiteral("Schedule 3 posts over 2 days?\n\n"
                                                      "First post: May 01 at 11:45 AM\n"
                                                      "Last post: May 02 at 11:45 AM");
        QTest::newRow("first unticked") << QList<int>{0}
                                        << QStringLiteral("Schedule 2 posts over 1 days?\n\n"
                                                          "First post: May 01 at 08:30 PM\n"
                                                          "Last post: May 02 at 11:45 AM");
        QTest::newRow("last unticked") << QList<int>{2}
                                       << QStringLiteral("Schedule 2 posts over 1 days?\n\n"
                                                         "First post: May 01 at 11:45 AM\n"
                                                         "Last post: May 01 at 08:30 PM");
        QTest::newRow("none ticked")
            << QList<int>{0, 1, 2} << ui::BatchConfirmDialog::NOTHING_TICKED;
    }
    void the_question_follows_the_ticks() {
        QFETCH(QList<int>, untick);
        QFETCH(QString, text);
        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), three_items(),
                                      QString(), message_of, nullptr);
        dialog.show();
        QListView* view = dialog.items_view();
        for (const int row : untick) {
            view->setCurrentIndex(view->model()->index(row, 0));
            QTest::keyClick(view, Qt::Key_Space);
        }

        QCOMPARE(dialog.message(), text);
        QCOMPARE(dialog.yes_button()->isEnabled(), untick.size() < 3);
        QCOMPARE(dialog.ticked_items().size(), 3 - untick.size());
        if (!untick.isEmpty()) {
            // Ticking one again brings the question back.
            view->setCurrentIndex(view->model()->index(untick.first(), 0));
            QTest::keyClick(view, Qt::Key_Space);
            QVERIFY(dialog.yes_button()->isEnabled());
            QVERIFY(dialog.message().startsWith(
                QStringLiteral("Schedule %1 posts").arg(4 - untick.size())));
        }
    }

    // Videos are checked while the question is open: each shows "Checking…", then a video
    // Facebook would refuse is unticked with its reasons in orange, and the question's count and
    // lines follow; in mode "both" a refused reel that would go as a video offers to.
    void checks_untick_and_explain() {
        HeldReader held;
        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), three_videos(),
                                      QStringLiteral(TEST_VIDEOS), message_of, nullptr);
        ui::start_video_checks(dialog.items_model(), records::media_mode::BOTH, held.reader());
        dialog.resize(720, 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        for (int row = 0; row < 3; ++row)
            QCOMPARE(tile(dialog, row).badge, ui::CHECKING_BADGE);
        QVERIFY(dialog.message().endsWith(QStringLiteral("\n\nChecking 3 posts\u2026")));
        QCOMPARE(dialog.ticked_items().size(), 3);

        held.go->store(true);
        QTRY_COMPARE(dialog.items_model()->checking(), 0);
        QVERIFY(tile(dialog, 0).caution.isEmpty());
        QCOMPARE(tile(dialog, 1).caution, LANDSCAPE_CAUTION);
        QCOMPARE(tile(dialog, 1).offer, QStringLiteral("Post as a video instead"));
        QCOMPARE(tile(dialog, 2).caution,
                 QStringLiteral("Cannot be read as a video: its data is damaged or cut short"));
        QVERIFY(tile(dialog, 2).offer.isEmpty());
        for (int row = 0; row < 3; ++row)
            QVERIFY(tile(dialog, row).badge.isEmpty());
        const QAbstractItemModel* model = dialog.items_model();
        QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        QCOMPARE(model->index(2, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        QCOMPARE(dialog.message(),
                 QStringLiteral("Schedule 1 posts over 1 days?\n\nFirst post: May 01 at 11:45 "
                                "AM\nLast post: May 01 at 11:45 AM\n\n2 posts are left unticked "
                                "for the reasons in orange."));
        // Screen readers and the tooltip have the reasons too.
        QVERIFY(model->index(1, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral(", Wide, ") + LANDSCAPE_CAUTION));
        // The reasons are painted in orange, unfaded, on the unticked rows.
        QListView* view = dialog.items_view();
        const QRect row1 = view->visualRect(model->index(1, 0));
        QVERIFY(shows_color(view, row1.adjusted(0, row1.height() * 2 / 3, 0, 0),
                            ui::Theme::ACCENT_ORANGE));

        // The user may still tick a refused post: it then goes as planned.
        view->setCurrentIndex(model->index(2, 0));
        QVERIFY(!dialog.offer_button()->isVisible());
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(dialog.ticked_items().size(), 2);
        QVERIFY(dialog.message().endsWith(
            QStringLiteral("1 post is left unticked for the reason in orange.")));

        // Taking the offer from the keyboard: ticked, posted as a video, no caution left.
        view->setCurrentIndex(model->index(1, 0));
        QVERIFY(dialog.offer_button()->isVisible());
        QCOMPARE(dialog.offer_button()->text(), QStringLiteral("Post as a video instead"));
        dialog.offer_button()->click();
        QVERIFY(!dialog.offer_button()->isVisible());
        QCOMPARE(tile(dialog, 1).badge, ui::AS_VIDEO_BADGE);
        QVERIFY(tile(dialog, 1).caution.isEmpty());
        const QList<scheduling::BatchItem> ticked = dialog.ticked_items();
        QCOMPARE(ticked.size(), 3);
        QVERIFY(!ticked[0].as_video && ticked[1].as_video && !ticked[2].as_video);
        QVERIFY(dialog.message().startsWith(QStringLiteral("Schedule 3 posts")));
        QVERIFY(ui_test::workers_ended());
    }

    // A video's thumbnail is a frame of it with its length written over the bottom right.
    void video_rows_show_a_frame_and_its_length() {
        QTemporaryDir cache;
        ui::ThumbnailService thumbnails(cache.path());
        QList<scheduling::BatchItem> batch = three_videos();
        batch.removeLast();
        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), batch,
                                      QStringLiteral(TEST_VIDEOS), message_of, &thumbnails);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(tile(dialog, 0).thumbnail && tile(dialog, 1).thumbnail);
        QCOMPARE(tile(dialog, 0).thumbnail->image.size(), QSize(36, 64));
        QCOMPARE(common::duration_text(tile(dialog, 0).thumbnail->duration),
                 QStringLiteral("0:20"));
        QCOMPARE(common::duration_text(tile(dialog, 1).thumbnail->duration),
                 QStringLiteral("2:14"));
        // Below the wide frame of the landscape clip the tile is bare but for the length's white
        // figures.
        QListView* view = dialog.items_view();
        const QRect row = view->visualRect(dialog.items_model()->index(1, 0));
        const int tile_top = row.top() + (row.height() - ui::THUMBNAIL_SIZE) / 2;
        const QRect corner(row.left(), tile_top + 51, 140, 11);
        QVERIFY(shows_color(view, corner, QColor(255, 255, 255)));
        QVERIFY(ui_test::workers_ended());
    }

    // The offer is a button in the row too: a click on it takes it.
    void offer_is_taken_by_a_click_in_the_row() {
        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), three_videos(),
                                      QStringLiteral(TEST_VIDEOS), message_of, nullptr);
        ui::start_video_checks(dialog.items_model(), records::media_mode::BOTH);
        dialog.resize(720, 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE(dialog.items_model()->checking(), 0);
        QListView* view = dialog.items_view();
        const QRect row = view->visualRect(dialog.items_model()->index(1, 0));
        // The offer sits at the right end of the third line, outlined in the accent blue.
        const QRect line(row.center().x(), row.top() + row.height() * 2 / 3, row.width() / 2,
                         row.height() / 3);
        QVERIFY(shows_color(view, line, ui::Theme::ACCENT_BLUE));
        QPoint at;
        const QImage shot = view->viewport()->grab().toImage();
        for (int x = line.right(); x > line.left() && at.isNull(); --x)
            for (int y = line.top(); y < line.bottom() && at.isNull(); ++y)
                if (shot.pixelColor(x, y) == ui::Theme::ACCENT_BLUE)
                    at = QPoint(x - 20, y + 3);
        QVERIFY(!at.isNull());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(dialog.items_model()->item(1).as_video);
        QCOMPARE(dialog.ticked_items().size(), 2);
        QVERIFY(ui_test::workers_ended());
    }

    // Yes while checks run waits for them: it goes through when they find nothing, and when they
    // find a caution the user sees it first.
    void yes_waits_for_the_checks_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nothing found") << QStringLiteral("vertical_20s.mp4") << true;
        QTest::newRow("a caution found") << QStringLiteral("landscape_2m14s.mp4") << false;
    }
    void yes_waits_for_the_checks() {
        QFETCH(QString, file);
        QFETCH(bool, accepted);
        QList<scheduling::BatchItem> batch = three_items();
        batch[1].filename = file;
        HeldReader held;
        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), batch,
                                      QStringLiteral(TEST_VIDEOS), message_of, nullptr);
        ui::start_video_checks(dialog.items_model(), records::media_mode::REELS, held.reader());
        dialog.setResult(-1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        dialog.yes_button()->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.yes_button()->isEnabled());
        QCOMPARE(dialog.yes_button()->text(), ui::CHECKING_BADGE);

        held.go->store(true);
        if (accepted) {
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.ticked_items().size(), 3);
        } else {
            QTRY_VERIFY(dialog.yes_button()->isEnabled());
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.ticked_items().size(), 2);
            dialog.yes_button()->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QVERIFY(ui_test::workers_ended());
    }

    // Yes is the default, as in the question box: Return answers Yes, from the button or from the
    // list; Escape answers No.
    void keys_answer_the_question_data() {
        QTest::addColumn<bool>("in_list");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("return") << false << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("return in the list")
            << true << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("escape") << false << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void keys_answer_the_question() {
        QFETCH(bool, in_list);
        QFETCH(int, key);
        QFETCH(int, result);
        ui::BatchConfirmDialog dialog(nullptr, QStringLiteral("Confirm Scheduling"), three_items(),
                                      QString(), message_of, nullptr);
        dialog.setResult(-1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(dialog.yes_button()->isDefault());
        QCOMPARE(dialog.focusWidget(), dialog.yes_button());
        if (in_list) {
            dialog.items_view()->setFocus();
            dialog.items_view()->setCurrentIndex(dialog.items_model()->index(1, 0));
        }

        QTest::keyClick(dialog.focusWidget(), Qt::Key(key));

        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(ConfirmDialogTest)
#include "confirm_dialog_test.moc"

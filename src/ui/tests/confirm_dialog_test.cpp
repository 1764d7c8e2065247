// The batch confirmation on its own: what each row shows and tells screen readers, thumbnails
// arriving from workers, the question following the ticks, and the keys that answer it.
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

#include "scheduling/planner.h"
#include "support/temp_home.h"
#include "ui/confirm_dialog.h"
#include "ui/theme.h"
#include "ui/thumbnails.h"
#include "ui_test_support.h"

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

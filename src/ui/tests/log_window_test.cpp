#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "app_fixture.h"
#include "ui/log_window.h"
#include "ui/theme.h"

using ui::Theme;

namespace {

QList<QLabel*> header_cells(QWidget* row) {
    QList<QLabel*> out = row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    std::sort(out.begin(), out.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    return out;
}

QStringList texts(const ui::LogRow* row) {
    QStringList out;
    for (const auto& c : row->cells())
        out << c.text;
    return out;
}

QList<ui::LogWindow*> open_log_windows(const ui::App& app) {
    return app.findChildren<ui::LogWindow*>(QStringLiteral("log_window"));
}

} // namespace

class LogWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void empty_log_shows_the_count_and_headers_only() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("Quiet [*] Page"));
        ui::App& app = f.open();
        QPixmap icon(16, 16);
        icon.fill(Qt::blue);
        app.setWindowIcon(QIcon(icon));
        f.page_button(id)->click();
        f.find<QPushButton>(QStringLiteral("view_log_btn"))->click();
        const auto windows = open_log_windows(app);
        QCOMPARE(windows.size(), 1);
        ui::LogWindow* w = windows.first();
        // The title shows the name as it is ("[*]" is no mark of unsaved changes).
        QCOMPARE(w->windowHandle()->title(), QStringLiteral("Post Log - Quiet [*] Page"));
        QCOMPARE(w->size(), QSize(800, 500));
        QVERIFY(w->isVisible());
        // A child window of the main one: transient for it (on Linux the window manager learns
        // this only for dialog windows), with its icon, not modal.
        QVERIFY(w->isWindow() && w->parentWidget() == &app);
        QCOMPARE(w->windowType(), Qt::Dialog);
        QCOMPARE(w->windowHandle()->transientParent(), app.windowHandle());
        QVERIFY(!w->isModal());
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(w->windowIcon().cacheKey(), app.windowIcon().cacheKey());
        QCOMPARE(w->count_label()->text(), QStringLiteral("0 posts logged"));
        QVERIFY(w->rows().isEmpty());
        QStringList titles;
        for (QLabel* l : header_cells(w->findChild<QWidget*>(QStringLiteral("log_header"))))
            titles << l->text();
        QCOMPARE(titles, (QStringList{"File", "Caption", "Scheduled", "Status", "Post ID"}));
    }

    void newest_500_rows_with_cuts_and_colours() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("Busy"));
        // 750 rows; the newest (logged last) is a failed one with long texts.
        for (int i = 0; i < 749; ++i)
            database::log_post(id, QStringLiteral("old_%1.jpg").arg(i), QStringLiteral("c"),
                               QStringLiteral("2024-05-01T11:45:00-04:00"),
                               QStringLiteral("123_%1").arg(i));
        database::log_post(id, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123.jpg"),
                           QStringLiteral("Caption of thirty-one letters!!"),
                           QStringLiteral("2024-05-01T11:45:00-04:00"), std::nullopt,
                           QStringLiteral("failed"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        app._view_log();
        ui::LogWindow* w = open_log_windows(app).first();
        QCOMPARE(w->count_label()->text(), QStringLiteral("500 posts logged"));
        QCOMPARE(w->rows().size(), 500);

        // At the first size, with the scroll bar showing, the five columns fit: none is cut.
        auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("log_scroll"));
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QWidget* post_id_title =
            header_cells(w->findChild<QWidget*>(QStringLiteral("log_header"))).last();
        QTRY_VERIFY(post_id_title->x() > 0);
        QVERIFY(post_id_title->mapTo(scroll->viewport(), QPoint(post_id_title->width(), 0)).x() <=
                scroll->viewport()->width());
        QVERIFY(w->rows().first()->sizeHint().width() <= scroll->viewport()->width());

        const ui::LogRow* first = w->rows()[0];
        QCOMPARE(texts(first), (QStringList{"abcdefghijklmnopqrstuvwxy",      // 25
                                            "Caption of thirty-one letters!", // 30
                                            "2024-05-01T11:45:00",            // no offset
                                            "failed", ""}));
        QCOMPARE(first->cells()[3].color, Theme::ACCENT_RED);

        const ui::LogRow* second = w->rows()[1];
        QCOMPARE(texts(second),
                 (QStringList{"old_748.jpg", "c", "2024-05-01T11:45:00", "scheduled", "123_748"}));
        const QList<QColor> colours = {Theme::TEXT_PRIMARY, Theme::TEXT_SECONDARY,
                                       Theme::TEXT_SECONDARY, Theme::ACCENT_GREEN,
                                       Theme::TEXT_TERTIARY};
        const QList<int> widths = {172, 200, 140, 80, 132};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(second->cells()[i].color, colours[i]);
            QCOMPARE(second->cells()[i].width, widths[i]);
        }
        QCOMPARE(second->cells()[4].font.family(), Theme::FONT_FAMILY_MONO);
        QCOMPARE(second->cells()[0].font.pixelSize(), 12);

        // The last shown row is the 500th newest.
        QCOMPARE(w->rows().last()->cells()[0].text, QStringLiteral("old_250.jpg"));

        // Alternating fills: first, third, ... on BG_PRIMARY; second, fourth, ... on
        // BG_SURFACE_ALT.
        for (int i : {0, 1, 2}) {
            const QColor fill = i % 2 ? Theme::BG_SURFACE_ALT : Theme::BG_PRIMARY;
            ui::LogRow* row = w->rows()[i];
            QCOMPARE(row->fill(), fill);
            QCOMPARE(row->grab().toImage().pixelColor(row->width() - 3, row->height() / 2), fill);
        }
    }

    void every_click_opens_its_own_snapshot() {
        AppFixture f;
        const qint64 id = AppFixture::add(QStringLiteral("P"));
        ui::App& app = f.open();
        f.page_button(id)->click();
        app._view_log();
        database::log_post(id, QStringLiteral("a.jpg"), QString(),
                           QStringLiteral("2024-05-01T11:45:00-04:00"), QStringLiteral("9"));
        app._view_log();
        const auto windows = open_log_windows(app);
        QCOMPARE(windows.size(), 2);
        QStringList counts;
        for (auto* w : windows)
            counts << w->count_label()->text();
        counts.sort();
        QCOMPARE(counts, (QStringList{"0 posts logged", "1 posts logged"}));
        // A row without caption shows an empty Caption cell.
        for (auto* w : windows)
            if (!w->rows().isEmpty())
                QCOMPARE(w->rows()[0]->cells()[1].text, QString());
        // Without a selected Page nothing opens.
        app._scraper_btn->click();
        app._view_log();
        QCOMPARE(open_log_windows(app).size(), 2);
    }
};

QTEST_MAIN(LogWindowTest)
#include "log_window_test.moc"

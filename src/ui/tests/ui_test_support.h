#pragma once

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>

#include "ui/confirm_dialog.h"
#include "ui/workers.h"

// Helpers shared by the interface tests.
namespace ui_test {

// Waits until every worker has ended, and with it every task it posted has run or been dropped.
inline bool workers_ended() {
    return QTest::qWaitFor([] { return ui::running_workers() == 0; }, 20000);
}

// Answers the next modal question box with `button` once it is open, and records its title and
// text. The box is found among the open windows, so the code under test asks for real.
struct QuestionAnswer {
    QString title;
    QString text;
    bool seen = false;
};

inline void answer_next_question(QMessageBox::StandardButton button, QuestionAnswer* record) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, record] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        if (record) {
            record->title = box->windowTitle();
            record->text = box->text();
            record->seen = true;
        }
        box->button(button)->click();
    });
    timer->start();
}

// Unticks the items at `rows` (0-based) of an open batch confirmation as the keyboard does it
// (the row made current, then Space), then answers Yes or No with its button.
inline void answer_confirmation(ui::BatchConfirmDialog* dialog, bool yes,
                                const QList<int>& untick = {}) {
    QListView* view = dialog->items_view();
    for (const int row : untick) {
        const QModelIndex index = view->model()->index(row, 0);
        view->setCurrentIndex(index);
        if (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked)
            QTest::keyClick(view, Qt::Key_Space);
    }
    (yes ? dialog->yes_button() : dialog->no_button())->click();
}

// The batch confirmation open now, if one is.
inline ui::BatchConfirmDialog* open_confirmation() {
    return qobject_cast<ui::BatchConfirmDialog*>(QApplication::activeModalWidget());
}

} // namespace ui_test

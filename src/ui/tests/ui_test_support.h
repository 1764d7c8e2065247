#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTextDocumentFragment>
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
    Qt::TextFormat format = Qt::AutoText;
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
            record->format = box->textFormat();
            record->seen = true;
        }
        box->button(button)->click();
    });
    timer->start();
}

// The text a button or check box draws: "&&" is one "&", and a lone "&" marks the mnemonic
// (underlined, not drawn).
inline QString shown_text(const QAbstractButton* button) {
    QString shown;
    const QString text = button->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The text a tooltip shows.
inline QString shown_tooltip(const QWidget* widget) {
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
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

#pragma once

#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QString>

#include "scheduling/batch.h"
#include "ui/post_list.h"

class QLabel;
class QListView;
class QPushButton;

namespace ui {

class ThumbnailService;

// The items of a planned batch, each with a tick box (ticked to begin with): its file name, its
// slot in the Page's zone and its caption, and its thumbnail once a worker has made it.
class BatchItemsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchItemsModel)
public:
    BatchItemsModel(QList<scheduling::BatchItem> batch, QString folder,
                    ThumbnailService* thumbnails, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The ticked items, in batch order.
    QList<scheduling::BatchItem> ticked() const;

Q_SIGNALS:
    void ticks_changed();

private:
    QList<scheduling::BatchItem> m_batch;
    QString m_folder;
    std::vector<char> m_ticked;
    mutable ThumbnailRows m_thumbnails;
};

// The question asked before a batch goes out: the planner's title and text above the batch's
// items, Yes and No below. The text follows the ticks (it is made again from the ticked items),
// and Yes is disabled while nothing is ticked. Yes is the default button and has the focus when
// the dialog opens, as in the plain question box it replaces; Escape and closing the window
// answer No. Thumbnails arrive from workers while the dialog is open and never hold it up.
class BatchConfirmDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchConfirmDialog)
public:
    // The question's text for the items ticked (never called without any).
    using MessageFunction = std::function<QString(const QList<scheduling::BatchItem>&)>;

    // Shown while no item is ticked.
    static inline const QString NOTHING_TICKED =
        QStringLiteral("No post is ticked: tick the posts to schedule.");

    BatchConfirmDialog(QWidget* parent, const QString& title,
                       const QList<scheduling::BatchItem>& batch, const QString& folder,
                       MessageFunction message, ThumbnailService* thumbnails);

    // The items to post once the user said Yes, in batch order.
    QList<scheduling::BatchItem> ticked_items() const { return m_model->ticked(); }

    QString message() const;
    QListView* items_view() const { return m_view; }
    BatchItemsModel* items_model() const { return m_model; }
    QPushButton* yes_button() const { return m_yes; }
    QPushButton* no_button() const { return m_no; }

private:
    void follow_ticks();

    MessageFunction m_message;
    BatchItemsModel* m_model = nullptr;
    QLabel* m_text = nullptr;
    QListView* m_view = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
};

} // namespace ui

#pragma once

#include <functional>
#include <optional>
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

// A row's badge while its checks run, and once it goes to Facebook as a video instead of a reel.
inline const QString CHECKING_BADGE = QStringLiteral("Checking\u2026");
inline const QString AS_VIDEO_BADGE = QStringLiteral("as a video");

// The items of a planned batch, each with a tick box (ticked to begin with): its file name, its
// slot in the Page's zone and its caption, and its thumbnail once a worker has made it.
//
// Checks that run on workers while the confirmation is open (what Facebook would refuse) report
// here, row by row: a row shows "Checking…" from the start of its first check to the end of its
// last, and a check that finds a caution shows it in orange and unticks the row, once; ticking
// it again is the user's choice. setData with OFFER_ROLE takes the row's offer.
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
    // The item of `row` as it stands now, caution and choices included.
    const scheduling::BatchItem& item(int row) const { return m_batch.at(row); }
    const QString& folder() const { return m_folder; }

    // A check of `row` starts, and ends with what it found. Two cautions of one row are joined.
    void begin_check(int row);
    void finish_check(int row, const std::optional<scheduling::Caution>& caution);
    // Takes the offer of `row`'s caution: the caution goes and the row is ticked. False when the
    // row has no offer.
    bool take_offer(int row);

    // Rows whose checks are under way, and rows left unticked with a caution.
    qsizetype checking() const;
    qsizetype cautioned_unticked() const;
    // Cautions found so far, over all rows.
    qsizetype cautions_found() const { return m_cautions_found; }

Q_SIGNALS:
    void ticks_changed();
    // A check started or ended, or an offer was taken.
    void checks_changed();

private:
    void changed(int row, const QList<int>& roles);

    QList<scheduling::BatchItem> m_batch;
    QString m_folder;
    std::vector<char> m_ticked;
    std::vector<int> m_checks; // checks under way per row
    qsizetype m_cautions_found = 0;
    mutable ThumbnailRows m_thumbnails;
};

// The question asked before a batch goes out: the planner's title and text above the batch's
// items, Yes and No below. The text follows the ticks (it is made again from the ticked items,
// with a line for checks under way and one for rows left unticked by a caution), and Yes is
// disabled while nothing is ticked. Yes is the default button and has the focus when the dialog
// opens, as in the plain question box it replaces; Escape and closing the window answer No.
// Thumbnails and checks arrive from workers while the dialog is open and never hold it up; a Yes
// given while checks are still under way waits for them ("Checking…" on the button), and is taken
// once they end, unless they found a caution, which the user then sees first. Below the list, the
// current row's offer ("Post as a video instead") is a button, as it is in the row itself.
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
    QPushButton* offer_button() const { return m_offer; }

private:
    void follow_ticks();
    void follow_current();
    void answer_yes();
    void follow_checks();

    MessageFunction m_message;
    BatchItemsModel* m_model = nullptr;
    QLabel* m_text = nullptr;
    QListView* m_view = nullptr;
    QPushButton* m_offer = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    QString m_yes_text;
    // Yes was given while checks were under way; the cautions found by then.
    bool m_yes_waiting = false;
    qsizetype m_cautions_at_yes = 0;
};

} // namespace ui

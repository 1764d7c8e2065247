/*
 * Asks the user to confirm a planned batch while background checks may still be changing its rows.
 * The model holds each row's item, tick and number of running checks in containers that share the
 * row as index, and signals when ticks or checks change. The dialog keeps no copy of that state:
 * on each signal it works out its text, the Yes button and the offer button again from the model.
 * Every begin_check needs a matching finish_check, because a Yes given in between is held until no
 * row has a check running. After acceptance the caller reads the ticked items back from the
 * dialog.
 */
#include "ui/confirm_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QDir>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/text.h"
#include "media/media.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace ui {

// The sizes are read from m_batch because the parameter has already been moved from. This relies
// on m_batch being declared before m_ticked and m_checks in the class, since members are
// initialised in that order.
BatchItemsModel::BatchItemsModel(QList<scheduling::BatchItem> batch, QString folder,
                                 ThumbnailService* thumbnails, QObject* parent)
    : QAbstractListModel(parent), m_batch(std::move(batch)), m_folder(std::move(folder)),
      m_ticked(std::size_t(m_batch.size()), 1), m_checks(std::size_t(m_batch.size()), 0),
      m_thumbnails(this, thumbnails) {
    m_thumbnails.resize(std::size_t(m_batch.size()));
}

// A flat list: a valid parent is itself a row, and rows have no children.
int BatchItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_batch.size());
}

Qt::ItemFlags BatchItemsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant BatchItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_batch.size())
        return {};
    const scheduling::BatchItem& item = m_batch.at(index.row());
    const bool checking = m_checks[std::size_t(index.row())] > 0;
    switch (role) {
    case Qt::DisplayRole:
        return item.filename;
    case Qt::CheckStateRole:
        return m_ticked[std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    // Caption and caution are separated by a blank line; with neither, an invalid value means no
    // tooltip.
    case Qt::ToolTipRole: {
        QStringList tip;
        if (!item.caption.isEmpty())
            tip << item.caption;
        if (item.caution)
            tip << item.caution->text;
        return tip.isEmpty() ? QVariant()
                             : QVariant(caption_tooltip(tip.join(QStringLiteral("\n\n"))));
    }
    // Unlike the tile, which has room for one badge, the spoken text names both when a row is
    // being checked and also goes out as a video.
    case Qt::AccessibleTextRole: {
        QStringList parts{item.filename, common::english_slot(item.scheduled_time.date(),
                                                              item.scheduled_time.time())};
        if (!item.caption.isEmpty())
            parts << one_line(item.caption);
        if (checking)
            parts << CHECKING_BADGE;
        if (item.as_video)
            parts << AS_VIDEO_BADGE;
        if (item.caution)
            parts << item.caution->text;
        return parts.join(QStringLiteral(", "));
    }
    case POST_TILE_ROLE: {
        PostTile tile;
        tile.title = item.filename;
        tile.detail = common::english_slot(item.scheduled_time.date(), item.scheduled_time.time());
        tile.caption = item.caption;
        tile.video = media::is_video(item.filename);
        // The running check wins the single badge; "as a video" comes back once the row's count is
        // zero again.
        if (checking) {
            tile.badge = CHECKING_BADGE;
            tile.quiet_badge = true;
        } else if (item.as_video) {
            tile.badge = AS_VIDEO_BADGE;
            tile.quiet_badge = true;
        }
        if (item.caution) {
            tile.caution = item.caution->text;
            tile.offer = scheduling::offer_text(item.caution->offer);
        }
        tile.thumbnail = m_thumbnails.get(index.row(), QDir(m_folder).filePath(item.filename));
        return QVariant::fromValue(tile);
    }
    default:
        return {};
    }
}

// Accepts two roles: a tick, and OFFER_ROLE, whose value is ignored because the row alone decides
// which offer is taken.
bool BatchItemsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= m_batch.size())
        return false;
    if (role == OFFER_ROLE)
        return take_offer(index.row());
    if (role != Qt::CheckStateRole)
        return false;
    const char ticked = value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0;
    char& current = m_ticked[std::size_t(index.row())];
    // An unchanged tick counts as success but sends no signal, so the dialog does not make its
    // text again for nothing.
    if (current == ticked)
        return true;
    current = ticked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT ticks_changed();
    return true;
}

QList<scheduling::BatchItem> BatchItemsModel::ticked() const {
    QList<scheduling::BatchItem> out;
    out.reserve(m_batch.size());
    for (qsizetype i = 0; i < m_batch.size(); ++i)
        if (m_ticked[std::size_t(i)])
            out.append(m_batch.at(i));
    return out;
}

void BatchItemsModel::changed(int row, const QList<int>& roles) {
    const QModelIndex index = this->index(row, 0);
    Q_EMIT dataChanged(index, index, roles);
}

void BatchItemsModel::begin_check(int row) {
    if (row < 0 || row >= m_batch.size())
        return;
    // Compares the count before the increase: only the step from 0 to 1 changes what the row
    // shows, and a second check of the same row just raises the number.
    if (m_checks[std::size_t(row)]++ == 0)
        changed(row, {POST_TILE_ROLE, Qt::AccessibleTextRole});
    Q_EMIT checks_changed();
}

// A call without a running check is ignored, which keeps the count from falling below zero.
void BatchItemsModel::finish_check(int row, const std::optional<scheduling::Caution>& caution) {
    if (row < 0 || row >= m_batch.size() || m_checks[std::size_t(row)] == 0)
        return;
    --m_checks[std::size_t(row)];
    scheduling::BatchItem& item = m_batch[row];
    if (caution) {
        // This total only grows, even when an offer later removes the caution, so the dialog can
        // compare two readings to tell whether anything new was found.
        ++m_cautions_found;
        if (item.caution) {
            // Cautions "A" and then "B" become "A; B". The first real offer is kept; a later one
            // is used only if the row had none.
            item.caution->text += QStringLiteral("; ") + caution->text;
            if (item.caution->offer == scheduling::Caution::Offer::None)
                item.caution->offer = caution->offer;
        } else {
            item.caution = caution;
        }
    }
    changed(row, {POST_TILE_ROLE, Qt::AccessibleTextRole, Qt::ToolTipRole});
    // Left out unless the user puts it back.
    if (caution)
        setData(index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
    // Sent last, because the dialog may accept itself on this signal: the count, the caution and
    // the tick must already be final. It is also needed when the row was already unticked, as
    // setData is then silent.
    Q_EMIT checks_changed();
}

bool BatchItemsModel::take_offer(int row) {
    if (row < 0 || row >= m_batch.size())
        return false;
    scheduling::BatchItem& item = m_batch[row];
    if (!item.caution || item.caution->offer == scheduling::Caution::Offer::None)
        return false;
    // The offer is carried out before the caution is reset, since the offer is stored inside the
    // caution.
    switch (item.caution->offer) {
    case scheduling::Caution::Offer::PostAsVideo:
        item.as_video = true;
        break;
    case scheduling::Caution::Offer::None:
        break;
    }
    item.caution.reset();
    changed(row, {POST_TILE_ROLE, Qt::AccessibleTextRole, Qt::ToolTipRole});
    setData(index(row, 0), Qt::Checked, Qt::CheckStateRole);
    // Needed even if the row was ticked already: the caution is gone, and the dialog's text and
    // offer button must follow.
    Q_EMIT checks_changed();
    return true;
}

// Counts rows, not checks: counts of 2, 0 and 1 give 2.
qsizetype BatchItemsModel::checking() const {
    return std::ranges::count_if(m_checks, [](int n) { return n > 0; });
}

// A row the user ticked again despite its caution is not counted.
qsizetype BatchItemsModel::cautioned_unticked() const {
    qsizetype count = 0;
    for (qsizetype i = 0; i < m_batch.size(); ++i)
        if (m_batch.at(i).caution && !m_ticked[std::size_t(i)])
            ++count;
    return count;
}

BatchConfirmDialog::BatchConfirmDialog(QWidget* parent, const QString& title,
                                       const QList<scheduling::BatchItem>& batch,
                                       const QString& folder, MessageFunction message,
                                       ThumbnailService* thumbnails)
    : QDialog(parent), m_message(std::move(message)) {
    setObjectName(QStringLiteral("confirm_dialog"));
    setWindowTitle(title);
    setModal(true);
    setProperty("look", QStringLiteral("primary_bg"));
    setAttribute(Qt::WA_StyledBackground);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(20, 18, 20, 16);
    box->setSpacing(0);

    m_text = make_label(this, QString(), Theme::FONT_BODY(), Theme::TEXT_PRIMARY);
    m_text->setObjectName(QStringLiteral("confirm_text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    box->addWidget(m_text);
    box->addSpacing(14);

    m_model = new BatchItemsModel(batch, folder, thumbnails, this);
    m_view = make_post_list(this);
    m_view->setObjectName(QStringLiteral("confirm_items"));
    m_view->setAccessibleName(QStringLiteral("Posts of this batch"));
    // Every row has the same height, so a long batch is laid out without measuring each row.
    m_view->setUniformItemSizes(true);
    m_view->setModel(m_model);
    box->addWidget(m_view, 1);

    // The current row's offer, for the keyboard and screen readers; the mouse has it in the row.
    m_offer = new QPushButton(this);
    m_offer->setObjectName(QStringLiteral("offer_button"));
    {
        const ButtonVariant look = button_variant(QStringLiteral("secondary"));
        m_offer->setFont(look.font);
        m_offer->setFixedHeight(Theme::BTN_HEIGHT);
        m_offer->setCursor(Qt::PointingHandCursor);
        set_style_property(m_offer, "variant", look.name);
    }
    m_offer->hide();
    box->addSpacing(8);
    box->addWidget(m_offer, 0, Qt::AlignLeft);
    box->addSpacing(8);
    // Taking the offer emits dataChanged, which leads to follow_current and hides this button
    // again.
    connect(m_offer, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid())
            m_model->take_offer(current.row());
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    m_yes = buttons->button(QDialogButtonBox::Yes);
    m_no = buttons->button(QDialogButtonBox::No);
    for (auto [button, variant] : {std::pair{m_yes, "primary"}, std::pair{m_no, "secondary"}}) {
        const ButtonVariant look = button_variant(QString::fromLatin1(variant));
        button->setFont(look.font);
        button->setFixedHeight(Theme::BTN_HEIGHT);
        button->setMinimumWidth(96);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(QIcon()); // the button box's own icons do not belong to the look
        set_style_property(button, "variant", look.name);
    }
    m_yes->setDefault(true);
    // Kept so that follow_checks can restore the label after "Checking…" has replaced it.
    m_yes_text = m_yes->text();
    // Yes goes through answer_yes rather than straight to accept, so that running checks can delay
    // it.
    connect(buttons, &QDialogButtonBox::accepted, this, &BatchConfirmDialog::answer_yes);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);

    connect(m_model, &BatchItemsModel::ticks_changed, this, &BatchConfirmDialog::follow_ticks);
    connect(m_model, &BatchItemsModel::checks_changed, this, &BatchConfirmDialog::follow_checks);
    // A check can add or remove the current row's offer without the selection moving, so changed
    // data is followed as well as the current row.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &BatchConfirmDialog::follow_current);
    // The selection model exists only once setModel has been called, so this connection has to
    // come after it.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &BatchConfirmDialog::follow_current);
    // Fills the text label, empty until now, and sets the first state of Yes; it uses m_yes, so it
    // cannot run before the buttons exist.
    follow_ticks();

    // Room for one to six rows: a batch of 3 opens with three, one of 40 with six and the rest
    // reached by scrolling.
    const int shown_rows = std::clamp(int(batch.size()), 1, 6);
    resize(640, shown_rows * PostTileDelegate::ROW_HEIGHT + 190);
    m_yes->setFocus();
}

QString BatchConfirmDialog::message() const {
    return m_text->text();
}

// m_message is called only with at least one ticked item. The lines on checks and cautions are
// added below either text, and empty ones are dropped.
void BatchConfirmDialog::follow_ticks() {
    const QList<scheduling::BatchItem> items = m_model->ticked();
    QString text = items.isEmpty() ? NOTHING_TICKED : m_message(items);
    QStringList lines;
    for (const QString& line : {scheduling::checking_text(m_model->checking()),
                                scheduling::cautioned_text(m_model->cautioned_unticked())})
        if (!line.isEmpty())
            lines << line;
    if (!lines.isEmpty())
        text += QStringLiteral("\n\n") + lines.join(u'\n');
    m_text->setText(text);
    // The waiting flag keeps Yes disabled if the user changes ticks after pressing it.
    m_yes->setEnabled(!items.isEmpty() && !m_yes_waiting);
}

void BatchConfirmDialog::follow_current() {
    const QModelIndex current = m_view->currentIndex();
    const bool offered =
        current.isValid() && m_model->item(current.row()).caution &&
        m_model->item(current.row()).caution->offer != scheduling::Caution::Offer::None;
    if (offered)
        m_offer->setText(scheduling::offer_text(m_model->item(current.row()).caution->offer));
    m_offer->setVisible(offered);
}

// Does not block: with checks running it only notes the Yes and the cautions found so far, and
// returns to the event loop. follow_checks completes the answer later, and the list stays usable
// meanwhile.
void BatchConfirmDialog::answer_yes() {
    if (m_model->checking() == 0) {
        accept();
        return;
    }
    m_yes_waiting = true;
    m_cautions_at_yes = m_model->cautions_found();
    m_yes->setText(CHECKING_BADGE);
    m_yes->setEnabled(false);
}

// Runs on every checks_changed, but completes a waiting Yes only once no row is being checked; a
// check begun during the wait prolongs it.
void BatchConfirmDialog::follow_checks() {
    if (m_yes_waiting && m_model->checking() == 0) {
        // Cleared before follow_ticks runs below, which would otherwise leave Yes disabled when
        // the dialog stays open.
        m_yes_waiting = false;
        m_yes->setText(m_yes_text);
        // What the checks found is shown before anything goes out.
        if (m_model->cautions_found() == m_cautions_at_yes && !m_model->ticked().isEmpty()) {
            // Reached only if nothing new turned up: with 1 caution at the time of Yes and still 1
            // now, the dialog accepts; with 2 it stays open and Yes must be pressed again. It also
            // stays open if the user has unticked everything during the wait.
            accept();
            return;
        }
    }
    follow_ticks();
    follow_current();
}

} // namespace ui

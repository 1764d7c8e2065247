#include "ui/confirm_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/text.h"
#include "media/media.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace ui {

BatchItemsModel::BatchItemsModel(QList<scheduling::BatchItem> batch, QString folder,
                                 ThumbnailService* thumbnails, QObject* parent)
    : QAbstractListModel(parent), m_batch(std::move(batch)), m_folder(std::move(folder)),
      m_ticked(std::size_t(m_batch.size()), 1), m_thumbnails(this, thumbnails) {
    m_thumbnails.resize(std::size_t(m_batch.size()));
}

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
    switch (role) {
    case Qt::DisplayRole:
        return item.filename;
    case Qt::CheckStateRole:
        return m_ticked[std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        return item.caption.isEmpty() ? QVariant() : QVariant(caption_tooltip(item.caption));
    case Qt::AccessibleTextRole:
        return QStringList{
            item.filename,
            common::english_slot(item.scheduled_time.date(), item.scheduled_time.time()),
            one_line(item.caption)}
            .join(QStringLiteral(", "));
    case POST_TILE_ROLE: {
        PostTile tile;
        tile.title = item.filename;
        tile.detail = common::english_slot(item.scheduled_time.date(), item.scheduled_time.time());
        tile.caption = item.caption;
        tile.video = media::is_video(item.filename);
        tile.thumbnail = m_thumbnails.get(index.row(), QDir(m_folder).filePath(item.filename));
        return QVariant::fromValue(tile);
    }
    default:
        return {};
    }
}

bool BatchItemsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= m_batch.size())
        return false;
    const char ticked = value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0;
    char& current = m_ticked[std::size_t(index.row())];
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
    box->addSpacing(16);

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
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);

    connect(m_model, &BatchItemsModel::ticks_changed, this, &BatchConfirmDialog::follow_ticks);
    follow_ticks();

    const int shown_rows = std::clamp(int(batch.size()), 1, 6);
    resize(640, shown_rows * PostTileDelegate::ROW_HEIGHT + 190);
    m_yes->setFocus();
}

QString BatchConfirmDialog::message() const {
    return m_text->text();
}

void BatchConfirmDialog::follow_ticks() {
    const QList<scheduling::BatchItem> items = m_model->ticked();
    m_text->setText(items.isEmpty() ? NOTHING_TICKED : m_message(items));
    m_yes->setEnabled(!items.isEmpty());
}

} // namespace ui

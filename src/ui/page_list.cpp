#include "ui/page_list.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "common/text.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {
namespace {

// A name longer than 22 characters shows its first 20 and "..." (23 in all). Characters, not
// UTF-16 units: a Page name with emoji is cut where the reader counts, never inside a character.
QString shown_name(const QString& name) {
    const QString head = common::first_characters(name, 22);
    if (head.size() == name.size())
        return name;
    return common::first_characters(name, 20) + QStringLiteral("...");
}

// Each row: a sidebar item 34 high with 2 above and below.
constexpr int ITEM_HEIGHT = 34;
constexpr int ITEM_GAP = 2;

// Paints a row as a sidebar item, bold when active, ringed where the keyboard is.
class PageRowDelegate final : public QStyledItemDelegate {
public:
    explicit PageRowDelegate(QObject* parent)
        : QStyledItemDelegate(parent), m_font(Theme::FONT_BODY_SM()),
          m_active_font(Theme::font(12, true)) {}

    // No width of its own: the list makes every row as wide as itself.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, ITEM_HEIGHT + 2 * ITEM_GAP};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool active = index.data(PageListModel::ActiveRole).toBool();
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const bool ring = view && view->hasFocus() && view->currentIndex() == index &&
                          view->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        paint_sidebar_item(painter, option.rect.adjusted(0, ITEM_GAP, 0, -ITEM_GAP),
                           index.data(Qt::DisplayRole).toString(), active ? m_active_font : m_font,
                           {active, bool(option.state & QStyle::State_MouseOver), ring});
    }

private:
    QFont m_font;
    QFont m_active_font;
};

} // namespace

// --- PageListModel -----------------------------------------------------------------------------

PageListModel::PageListModel(QObject* parent) : QAbstractListModel(parent) {}

int PageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return shown_name(row.name);
    case Qt::ToolTipRole:
        return tooltip_text(row.name); // the whole name, also when the row cuts it
    case Qt::AccessibleTextRole:
        return row.name;
    case PageIdRole:
        return row.id;
    case ActiveRole:
        return row.active;
    default:
        return {};
    }
}

bool PageListModel::set_rows(const QList<Row>& rows) {
    const bool same_pages =
        rows.size() == m_rows.size() &&
        std::equal(rows.begin(), rows.end(), m_rows.begin(),
                   [](const Row& a, const Row& b) { return a.id == b.id && a.name == b.name; });
    if (!same_pages) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return true;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].active == m_rows[i].active)
            continue;
        m_rows[i].active = rows[i].active;
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed, {ActiveRole});
    }
    return false;
}

int PageListModel::row_of(qint64 id) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

// --- PageListView ------------------------------------------------------------------------------

PageListView::PageListView(QWidget* parent) : QListView(parent) {
    setProperty("look", QStringLiteral("side_list"));
    setAccessibleName(QStringLiteral("Pages"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true); // every row is as high, so 500 rows are laid out without measuring
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    setItemDelegate(new PageRowDelegate(this));
    m_model = new PageListModel(this);
    setModel(m_model);
    connect(this, &QAbstractItemView::clicked, this, &PageListView::choose);
}

void PageListView::set_rows(const QList<PageListModel::Row>& rows) {
    const int kept_position = verticalScrollBar()->value();
    const qint64 current_id = currentIndex().data(PageListModel::PageIdRole).toLongLong();
    if (m_model->set_rows(rows)) {
        // Laid out now, so that the position put back means what it meant before and nothing
        // moves on screen in between.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(kept_position);
        if (const int row = m_model->row_of(current_id); row >= 0)
            selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    }
    follow_active();
}

QRect PageListView::row_rect(qint64 id) const {
    const int row = m_model->row_of(id);
    return row < 0 ? QRect() : visualRect(m_model->index(row));
}

void PageListView::follow_active() {
    // The active row is the selected one (for assistive tools) and where the keyboard starts.
    QModelIndex active;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->rows()[row].active)
            active = m_model->index(row);
    if (active.isValid()) {
        selectionModel()->select(active, QItemSelectionModel::ClearAndSelect);
        selectionModel()->setCurrentIndex(active, QItemSelectionModel::NoUpdate);
        scrollTo(active, QAbstractItemView::EnsureVisible);
    } else {
        selectionModel()->clearSelection();
        if (!currentIndex().isValid() && m_model->rowCount() > 0)
            selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
    }
}

void PageListView::choose(const QModelIndex& index) {
    if (index.isValid())
        Q_EMIT page_chosen(index.data(PageListModel::PageIdRole).toLongLong());
}

void PageListView::keyPressEvent(QKeyEvent* event) {
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose(currentIndex());
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Moving by the keyboard: the focus ring shows, as it does after Tab.
            window()->setAttribute(Qt::WA_KeyboardFocusChange);
            break;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void PageListView::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
}

QItemSelectionModel::SelectionFlags PageListView::selectionCommand(const QModelIndex&,
                                                                   const QEvent*) const {
    // Only choosing a Page changes what is selected; the keyboard and the mouse move the
    // current row alone.
    return QItemSelectionModel::NoUpdate;
}

} // namespace ui

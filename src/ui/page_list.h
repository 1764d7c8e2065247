#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>

namespace ui {

// The sidebar's Pages, one row each, in the order given: what each row shows and which one is
// active (the Page whose panel is on screen).
class PageListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageListModel)
public:
    enum Role { PageIdRole = Qt::UserRole + 1, ActiveRole };

    struct Row {
        qint64 id = 0;
        QString name; // the whole name
        bool active = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit PageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the name as the list shows it (a name longer than 22 characters is cut to 20
    // and "..."); ToolTipRole: the whole name; AccessibleTextRole: the whole name as plain text.
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the new rows. Only the rows that changed are reported: a list whose Pages and names
    // are the same is not reset, so a view keeps everything about it. True when it was reset.
    bool set_rows(const QList<Row>& rows);
    const QList<Row>& rows() const { return m_rows; }
    // The row of a Page, or -1.
    int row_of(qint64 id) const;

private:
    QList<Row> m_rows;
};

// The list of Pages in the sidebar: one view over a PageListModel whose rows paint themselves in
// the sidebar item look (no widget per Page). The list is one stop of the Tab key: Up and Down
// (Home and End) move the focus ring between rows without choosing anything, Enter or Space
// chooses the row that has it, a click chooses the row under the mouse. It scrolls up and down
// only, its rows take its width and cut their text to it with "…" (the whole name is in the
// tooltip). Taking new rows keeps the user's place: the scroll position stays, and the active row
// is kept in view and becomes the one the keyboard starts from.
class PageListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageListView)
public:
    explicit PageListView(QWidget* parent = nullptr);

    PageListModel* pages() const { return m_model; }
    void set_rows(const QList<PageListModel::Row>& rows);

    // Where a Page's row stands in the viewport (an empty rectangle when it has none).
    QRect row_rect(qint64 id) const;

Q_SIGNALS:
    // A row was chosen by a click, Enter or Space.
    void page_chosen(qint64 id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void choose(const QModelIndex& index);
    void follow_active();

    PageListModel* m_model = nullptr;
};

} // namespace ui

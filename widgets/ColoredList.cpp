/*
 * Keeps colours and flags as extra data roles on the tree items and paints each cell from them
 * through a delegate. The setters only store values; when a cell is drawn, the delegate asks
 * effectiveText() and effectiveBackground(), which settle cell against row. A stored colour shows
 * only if the matching flag is set as well, so a caller sets both, in either order. An invalid
 * colour from these two methods means that the normal palette applies.
 */
#include "widgets/ColoredList.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kov {

namespace {

// Item data roles of the attribute records; column 0 holds the row-level record too.
enum Role {
    // Starts above Qt::UserRole so the records do not collide with Qt's own roles for text, icon
    // and the like.
    CellText = Qt::UserRole + 1,
    CellFlags,
    RowBackground,
    RowFlags,
    RowText,
};

class ColoredDelegate final : public QStyledItemDelegate {
public:
    explicit ColoredDelegate(ColoredList* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A copy, because the option arrives const and its state and palette are changed below.
        QStyleOptionViewItem o(option);
        // The style's focus frame would tint a coloured row; the selection shows well enough.
        o.state &= ~QStyle::State_HasFocus;
        const QColor back = list_->effectiveBackground(index.row(), index.column());
        if (back.isValid()) {
            // A selected row keeps its colours: the highlight is drawn in them.
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                o.palette.setColor(group, QPalette::Highlight, back);
                o.palette.setColor(group, QPalette::Base, back);
            }
            // Filled before the base class draws, so that text and icon land on top of the colour.
            painter->fillRect(o.rect, back);
        }
        QStyledItemDelegate::paint(painter, o, index);
        // The grid lines of a report list.
        painter->save();
        // Drawn last so the cell's content cannot cover the lines. Only the bottom and right edges
        // are drawn; the neighbouring cells supply the other two.
        painter->setPen(QColor(220, 220, 220));
        painter->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
        painter->drawLine(o.rect.topRight(), o.rect.bottomRight());
        painter->restore();
    }

    // The base paint() calls this on its own copy of the option, so text colours are set here.
    // Text and HighlightedText get the same colour, which keeps it unchanged when the row is
    // selected.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QColor text = list_->effectiveText(index.row(), index.column());
        if (text.isValid())
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                option->palette.setColor(group, QPalette::Text, text);
                option->palette.setColor(group, QPalette::HighlightedText, text);
            }
        // A background brush of the item would be painted over the fill made in paint().
        if (list_->effectiveBackground(index.row(), index.column()).isValid())
            option->backgroundBrush = Qt::NoBrush;
    }

private:
    ColoredList* list_;
};

} // namespace

ColoredList::ColoredList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(false);
    // setItemDelegate takes no ownership; the delegate is deleted with the list because the list
    // is its parent.
    setItemDelegate(new ColoredDelegate(this));
    // A tree widget starts with one column. insertColumn builds on columnCount(), so the count
    // must begin at 0.
    setColumnCount(0);
    header()->setStretchLastSection(false);
    setFrameShape(QFrame::StyledPanel);
}

// Rebuilds the titles with the new one in place: "A", "B" with "C" inserted at 1 gives "A", "C",
// "B". column must lie between 0 and columnCount().
void ColoredList::insertColumn(int column, const QString& title, int width) {
    QStringList titles;
    for (int c = 0; c < columnCount(); ++c)
        titles << headerItem()->text(c);
    titles.insert(column, title);
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    setColumnWidth(column, width);
}

int ColoredList::insertRow(int row, const QString& text, const QIcon& icon) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setIcon(0, icon);
    insertTopLevelItem(row, item);
    // Looked up after the insertion, so the result is the row where the item really stands.
    return indexOfTopLevelItem(item);
}

// Takes effect only while kUseText is set in the cell's flags. A row that does not exist is
// ignored, as in the other setters.
void ColoredList::setCellTextColor(int row, int column, const QColor& color) {
    if (auto* item = topLevelItem(row))
        item->setData(column, CellText, color);
}

void ColoredList::setCellFlags(int row, int column, std::uint32_t flags) {
    if (auto* item = topLevelItem(row))
        item->setData(column, CellFlags, flags);
}

// Stored on column 0 but used for the whole row once setRowFlags has set kUseBackground.
void ColoredList::setRowBackground(int row, const QColor& color) {
    if (auto* item = topLevelItem(row))
        item->setData(0, RowBackground, color);
}

void ColoredList::setRowFlags(int row, std::uint32_t flags) {
    if (auto* item = topLevelItem(row))
        item->setData(0, RowFlags, flags);
}

void ColoredList::setText(int row, int column, const QString& text) {
    if (auto* item = topLevelItem(row))
        item->setText(column, text);
}

QString ColoredList::text(int row, int column) const {
    const auto* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

// Removes the items only; columns and their titles stay.
void ColoredList::deleteAllRows() {
    clear();
}

QColor ColoredList::effectiveText(int row, int column) const {
    const auto* item = topLevelItem(row);
    if (!item)
        return {};
    // A role that was never set reads as 0, so an untouched cell falls through to its row, and an
    // untouched row to an invalid colour.
    if (item->data(column, CellFlags).toUInt() & kUseText)
        return item->data(column, CellText).value<QColor>();
    if (item->data(0, RowFlags).toUInt() & kUseText)
        return item->data(0, RowText).value<QColor>();
    return {};
}

QColor ColoredList::effectiveBackground(int row, int column) const {
    const auto* item = topLevelItem(row);
    if (!item)
        return {};
    // Column 0 is left out because its RowBackground role holds the row's own colour, which the
    // row's flags govern below.
    if (column != 0 && (item->data(column, CellFlags).toUInt() & kUseBackground))
        return item->data(column, RowBackground).value<QColor>();
    if (item->data(0, RowFlags).toUInt() & kUseBackground)
        return item->data(0, RowBackground).value<QColor>();
    return {};
}

} // namespace kov

#pragma once
// A report list whose rows and cells carry their own text and background colours. A cell's
// colour wins over its row's, which wins over the list's own; a selected row keeps the
// colours it was given and shows the highlight only where it has none.
#include <QColor>
#include <QTreeWidget>

#include <cstdint>

namespace kov {

class ColoredList final : public QTreeWidget {
public:
    static constexpr std::uint32_t kUseText = 0x10;
    static constexpr std::uint32_t kUseBackground = 0x20;

    explicit ColoredList(QWidget* parent = nullptr);

    void insertColumn(int column, const QString& title, int width);
    int insertRow(int row, const QString& text, const QIcon& icon = {});
    void setCellTextColor(int row, int column, const QColor& color);
    void setCellFlags(int row, int column, std::uint32_t flags);
    void setRowBackground(int row, const QColor& color);
    void setRowFlags(int row, std::uint32_t flags);
    void setText(int row, int column, const QString& text);
    QString text(int row, int column) const;
    void deleteAllRows();
    int rowCount() const { return topLevelItemCount(); }

    // The colours a cell is drawn in (invalid: the list's default for that state).
    QColor effectiveText(int row, int column) const;
    QColor effectiveBackground(int row, int column) const;
};

} // namespace kov

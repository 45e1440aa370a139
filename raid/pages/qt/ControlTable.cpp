/*
 * Turns a table of control rows into Qt child widgets of a page or dialog. BuildControls first
 * fixes the font and size of the page, then walks the table twice, letting create() choose the
 * widget class for a row and giving the result its objectName and its rectangle. The page owns the
 * widgets through Qt's parent link, and its code finds them later by that objectName.
 */
#include "raid/pages/qt/ControlTable.h"

#include "widgets/DialogUnits.h"
#include "widgets/Fonts.h"
#include "widgets/StyledLabel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace kov {
namespace {

QWidget* create(QWidget& page, const ControlSpec& entry) {
    const QString text = QString::fromLatin1(entry.text ? entry.text : "");
    switch (entry.kind) {
    case ControlKind::Text: {
        // Static texts are single lines beside radios and fields: centred on their height.
        auto* label = new QLabel(text, &page);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }
    case ControlKind::Group:
        return new QGroupBox(text, &page);
    case ControlKind::Label:
    case ControlKind::Icon:
        return new StyledLabel(text, &page);
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(text, &page);
        // All radios of a page share one parent, so Qt's automatic exclusion would treat them as
        // one group: checking Enable would clear the chosen port radio.
        radio->setAutoExclusive(false);
        return radio;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(text, &page);
        // Inside a QDialog a push button is auto-default, so without this Enter in an edit field
        // could click it.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::DropList:
        return new QComboBox(&page);
    case ControlKind::List:
        return new QListWidget(&page);
    case ControlKind::Edit:
        return new QLineEdit(text, &page);
    case ControlKind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(text, &page);
        edit->setReadOnly(true);
        return edit;
    }
    case ControlKind::MultiEdit: {
        auto* edit = new QPlainTextEdit(text, &page);
        edit->setReadOnly(true);
        return edit;
    }
    case ControlKind::Tree: {
        auto* tree = new QTreeWidget(&page);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        return tree;
    }
    case ControlKind::ListView: {
        auto* list = new QTreeWidget(&page);
        list->setRootIsDecorated(false);
        list->setColumnCount(2);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setUniformRowHeights(true);
        list->header()->setStretchLastSection(false);
        return list;
    }
    }
    return nullptr;
}

} // namespace

void BuildControls(QWidget& page, int width, int height, std::span<const ControlSpec> table) {
    // The font comes first because the dialog units are measured from page.font(), and both the
    // page size and the rectangles below depend on them.
    page.setFont(dialogFont());
    const DialogUnits units(page.font());
    page.setFixedSize(units.size(width, height));
    // Groups first: a later sibling is drawn above an earlier one.
    for (bool groups : {true, false}) {
        for (const ControlSpec& entry : table) {
            if ((entry.kind == ControlKind::Group) != groups)
                continue;
            QWidget* widget = create(page, entry);
            // A row with id -1 gets no objectName, so control() cannot find it.
            if (entry.id != -1)
                widget->setObjectName(QString::number(entry.id));
            widget->setGeometry(units.rect(entry.x, entry.y, entry.w, entry.h));
        }
    }
}

} // namespace kov

/*
 * Builds the rebuild window with its two disk lists and joins it to a Rebuild engine that it owns.
 * Clicks, double clicks and row changes go to the engine, which sends list contents back through
 * fillList. The widgets are built first, then the engine, then the connections, and the engine's
 * initialise runs last. runDialog destroys the engine, so one object serves a single run.
 */
#include "raid/copy/qt/RebuildDialog.h"

#include "raid/copy/RebuildTexts.h"
#include "widgets/StyledLabel.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kov {

using namespace rebuild_ctl;

RebuildDialog::RebuildDialog(const CopyDialogEnv& env, int arrayIndex, DeletePageHooks* deletePage)
    : CopyDialogView(env.inventory.services().messageBox, text::kRebuildCaption, env.parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel(kTitle, "", 12));

    auto* lists = new QHBoxLayout;
    auto* available = new QGroupBox(QStringLiteral("[ Available single disk ]"), this);
    (new QVBoxLayout(available))->addWidget(list(kAvailableList));
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    QPushButton* add = button(kAdd, "Add");
    QPushButton* remove = button(kRemove, "Remove");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    auto* selected = new QGroupBox(QStringLiteral("[ Selected to rebuild disk ]"), this);
    (new QVBoxLayout(selected))->addWidget(list(kSelectedList));
    lists->addWidget(available, 1);
    lists->addLayout(buttons);
    lists->addWidget(selected, 1);
    layout->addLayout(lists);

    StyledLabel* note = noteLabel(kNote, text::kRebuildNoteDefault);
    note->setMinimumHeight(note->fontMetrics().lineSpacing() * 3 + 6);
    layout->addWidget(note);
    addProgress(layout, kProgress, kProgressLabel, text::kRebuildProgressLabel);
    QPushButton* start = addStartButton(layout, kStart);

    // The engine receives this object twice, as the view inside its context and as the list port,
    // so the dialog must outlive it.
    engine_ = std::make_unique<Rebuild>(env.context(*this), arrayIndex, deletePage, this);
    connect(start, &QPushButton::clicked, this, [this] { engine_->start(); });
    connect(add, &QPushButton::clicked, this, [this] { engine_->add(); });
    connect(remove, &QPushButton::clicked, this, [this] { engine_->remove(); });
    QListWidget* availableList = list(kAvailableList);
    QListWidget* selectedList = list(kSelectedList);
    // Qt reports row -1 when a list has no current row, and filling a list can change the row too.
    // Neither is a choice by the user, so both are held back from the engine.
    connect(availableList, &QListWidget::currentRowChanged, this, [this](int index) {
        if (!filling_ && index >= 0)
            engine_->selectAvailable(index);
    });
    connect(selectedList, &QListWidget::currentRowChanged, this, [this](int index) {
        if (!filling_ && index >= 0)
            engine_->selectSelected(index);
    });
    connect(availableList, &QListWidget::itemDoubleClicked, this, [this] { engine_->add(); });
    connect(selectedList, &QListWidget::itemDoubleClicked, this, [this] { engine_->remove(); });
    availableList->installEventFilter(this);
    selectedList->installEventFilter(this);
    setCloseHandler([this] { engine_->close(); });
    // Runs last, so that the controls, connections and close handler are in place for whatever the
    // engine does to the view.
    engine_->initialise();
}

RebuildDialog::~RebuildDialog() = default;

// Finds the list by its control id, kept as the object name, and creates it on first use. The
// search covers nested children, so the list is still found after a group box layout has taken it
// over.
QListWidget* RebuildDialog::list(int id) {
    if (auto* existing = findChild<QListWidget*>(QString::number(id)))
        return existing;
    auto* l = new QListWidget(this);
    l->setObjectName(QString::number(id));
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->setMinimumWidth(260);
    l->setFixedHeight(l->fontMetrics().lineSpacing() * 4 + 8);
    return l;
}

void RebuildDialog::fillList(int control, const std::vector<ListItem>& items) {
    QListWidget* l = list(control);
    // Row changes raised between here and the reset below come from the refill, and the handlers
    // in the constructor ignore them while this is set.
    filling_ = true;
    l->clear();
    for (const ListItem& item : items) {
        auto* row = new QListWidgetItem(QString::fromStdString(item.text), l);
        row->setData(Qt::UserRole, item.disk);
    }
    filling_ = false;
}

void RebuildDialog::refill(int control) {
    fillList(control, engine_->listItems(control));
}

// The engine test covers focus events that arrive before the engine is made or after runDialog has
// destroyed it; refill would dereference a null pointer then.
bool RebuildDialog::eventFilter(QObject* watched, QEvent* event) {
    // A list that receives the focus is filled again, as the engine lists it now.
    if (event->type() == QEvent::FocusIn && engine_) {
        if (watched == list(kAvailableList))
            refill(kAvailableList);
        else if (watched == list(kSelectedList))
            refill(kSelectedList);
    }
    return CopyDialogView::eventFilter(watched, event);
}

bool RebuildDialog::runDialog() {
    run();
    // The result has to be read before the reset, since it lives in the engine.
    const bool ok = engine_->succeeded();
    engine_.reset();
    return ok;
}

} // namespace kov

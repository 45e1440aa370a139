#pragma once
// The hot-plug message dialog (resource 158): a modeless top-level window with the event's
// title and note. OK or the title-bar close hides it; the next event's dialog replaces it.
#include "raid/shell/hotplug/DiskEventTexts.h"

#include <QDialog>

class QLabel;

namespace kov {

class StyledLabel;

class MSGDlg final : public QDialog {
public:
    MSGDlg();
    void fill(const DiskEventDialogText& text);
    QString titleText() const;
    QString noteText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

private:
    StyledLabel* title_;
    QLabel* note_;
};

} // namespace kov

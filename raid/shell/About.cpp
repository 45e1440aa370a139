#include "raid/shell/About.h"

#include "platform/qt/QtWindowFrame.h"
#include "raid/shell/ShellTexts.h"
#include "widgets/Fonts.h"
#include "widgets/Resources.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace kov {

About::About() {
    setObjectName(QString::number(shell::kAboutDialog));
    setWindowTitle(QString::fromLatin1(shell::kAboutCaption));
    setWindowIcon(resourceIcon(ResourceSet::Raid, shell::kProgramIcon));
    setFont(dialogFont());
    setDialogFrame(*this);

    auto* icon = new QLabel(this);
    icon->setPixmap(resourceIcon(ResourceSet::Raid, shell::kProgramIcon).pixmap(32, 32));
    auto* version = new QLabel(QString::fromLatin1(shell::kAboutVersion), this);
    version->setObjectName(QString::number(about_ctl::kVersion));
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QString::number(about_ctl::kOk));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(version, 0, 1, Qt::AlignVCenter);
    grid->addWidget(ok, 1, 0, 1, 2, Qt::AlignRight);
    setFixedSize(sizeHint());
}

} // namespace kov

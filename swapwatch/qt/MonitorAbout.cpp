#include "swapwatch/qt/MonitorAbout.h"

#include "platform/qt/QtWindowFrame.h"
#include "swapwatch/DeviceInfo.h"
#include "widgets/Fonts.h"
#include "widgets/Resources.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace kov::swapwatch {

MonitorAbout::MonitorAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(about::kDialog));
    setWindowTitle(QString::fromLatin1(kAboutTitle));
    setWindowIcon(resourceIcon(ResourceSet::Swapwatch, 128));
    setFont(dialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(resourceIcon(ResourceSet::Swapwatch, 128).pixmap(32, 32));
    auto* version = new QLabel(QString::fromLatin1(kAboutLine), this);
    version->setObjectName(QString::number(about::kVersionLine));
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QString::number(about::kOk));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setColumnStretch(1, 1); // the line stays beside the icon in a dialog its caption widens
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(version, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(ok, 1, 0, 1, 2, Qt::AlignRight);
    fitTitle(*this);
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}

} // namespace kov::swapwatch

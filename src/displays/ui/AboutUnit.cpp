#include "displays/ui/AboutUnit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrel::displays {

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("About Kavrel"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  layout->setContentsMargins(18, 16, 18, 12);

  ProductName = new QLabel(QStringLiteral("Kavrel"), this);
  QFont big = ProductName->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  ProductName->setFont(big);
  auto* purpose = new QLabel(QStringLiteral("Monitor for GPS-disciplined frequency and time references"), this);
  Maker = new QLabel(QStringLiteral("Made by the Kavrel developers"), this);

  Link = new QLabel(this);
  Link->setObjectName(QStringLiteral("Link"));
  Link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(kProjectPage)));
  Link->setTextFormat(Qt::RichText);
  Link->setTextInteractionFlags(Qt::TextBrowserInteraction);
  Link->setOpenExternalLinks(true);  // opens the page in the desktop's browser

  Notice = new QLabel(QStringLiteral("This program is freeware. It is provided as is, without any warranty; "
                                     "the authors accept no liability for any damage or loss, direct or "
                                     "indirect, that may arise from its use."),
                      this);
  Notice->setWordWrap(true);

  for (QLabel* l : {ProductName, purpose, Maker, Link}) l->setAlignment(Qt::AlignHCenter);
  layout->addWidget(ProductName);
  layout->addWidget(purpose);
  layout->addSpacing(6);
  layout->addWidget(Maker);
  layout->addWidget(Link);
  layout->addSpacing(6);
  layout->addWidget(Notice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setFixedWidth(380);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kavrel::displays

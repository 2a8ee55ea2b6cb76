/*
 * Builds the About dialog from a TAboutInfo in one constructor. It is a single column of labels
 * (product, version, purpose, maker, data folder, documentation link and licence notice) closed by
 * one OK button. The labels that may need later access are kept in public pointers; every label is
 * a child of the dialog, so Qt deletes them with it.
 */
#include "displays/ui/AboutUnit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrel::displays {

TAboutBox::TAboutBox(const TAboutInfo& info, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("About Kavrel"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  layout->setContentsMargins(18, 16, 18, 12);

  ProductName = new QLabel(QStringLiteral("Kavrel"), this);
  QFont big = ProductName->font();
  // The product name is drawn 1.6 times the dialog's font size, in bold.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  ProductName->setFont(big);
  auto* version = new QLabel(QStringLiteral("Version %1").arg(info.Version), this);
  auto* purpose = new QLabel(QStringLiteral("Monitor for GPS-disciplined frequency and time references"), this);
  Maker = new QLabel(QStringLiteral("Made by the Kavrel developers"), this);

  Folder = new QLabel(QStringLiteral("Files: %1").arg(info.DataFolder), this);
  Folder->setObjectName(QStringLiteral("Folder"));
  // As plain text, a path that holds < or & shows literally instead of being read as markup.
  Folder->setTextFormat(Qt::PlainText);
  Folder->setWordWrap(true);
  Folder->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The documentation that came with the program, opened in the desktop's file manager or browser.
  Link = new QLabel(this);
  Link->setObjectName(QStringLiteral("Link"));
  Link->setWordWrap(true);
  if (info.Documentation.isEmpty()) {
    Link->setTextFormat(Qt::PlainText);
    Link->setText(QStringLiteral("Documentation: not found beside the program"));
  } else {
    // The path is turned into a percent-encoded file URL, and both the href and the visible path
    // are HTML-escaped, because the label is rich text.
    const QString url = QUrl::fromLocalFile(info.Documentation).toString(QUrl::FullyEncoded);
    Link->setText(QStringLiteral("Documentation: <a href=\"%1\">%2</a>")
                      .arg(url.toHtmlEscaped(), info.Documentation.toHtmlEscaped()));
    Link->setTextFormat(Qt::RichText);
    Link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The link opens through the desktop's handler, not through a signal of the dialog.
    Link->setOpenExternalLinks(true);
  }

  // The licence name from the info is placed into the parentheses.
  Notice = new QLabel(QStringLiteral("Kavrel is free software under the GNU General Public License, version 3 or "
                                     "later (%1). It is provided as is, without any warranty; the authors "
                                     "accept no liability for any damage or loss, direct or indirect, that may "
                                     "arise from its use.")
                          .arg(info.Licence),
                      this);
  Notice->setWordWrap(true);

  for (QLabel* l : {ProductName, version, purpose, Maker}) l->setAlignment(Qt::AlignHCenter);
  layout->addWidget(ProductName);
  layout->addWidget(version);
  layout->addWidget(purpose);
  layout->addSpacing(6);
  layout->addWidget(Maker);
  layout->addWidget(Folder);
  layout->addWidget(Link);
  layout->addSpacing(6);
  layout->addWidget(Notice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // Word-wrapped labels fold to the fixed width, and the size constraint then keeps the dialog at
  // its layout's size, so it cannot be resized.
  setFixedWidth(420);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kavrel::displays

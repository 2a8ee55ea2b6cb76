#pragma once
// The About box: static texts, the licence, the folder that holds the program's files and a link
// to the documentation that ships with the program.

#include <QDialog>
#include <QString>

class QLabel;

namespace kavrel::displays {

struct TAboutInfo {
  QString Version;
  QString Licence;
  // The folder in use for settings, data files and logs, as told to the user.
  QString DataFolder;
  // The documentation folder; empty when none was found.
  QString Documentation;
};

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(const TAboutInfo& info, QWidget* owner = nullptr);

  QLabel* ProductName = nullptr;
  QLabel* Maker = nullptr;
  QLabel* Folder = nullptr;
  QLabel* Link = nullptr;
  QLabel* Notice = nullptr;
};

}  // namespace kavrel::displays

#pragma once
// The About box: static texts and a link to the project's page.

#include <QDialog>

class QLabel;

namespace kavrel::displays {

inline constexpr const char* kProjectPage = "https://kavrel.example.org/";

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  QLabel* ProductName = nullptr;
  QLabel* Maker = nullptr;
  QLabel* Link = nullptr;
  QLabel* Notice = nullptr;
};

}  // namespace kavrel::displays

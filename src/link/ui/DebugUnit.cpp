#include "link/ui/DebugUnit.h"

#include <sys/stat.h>
#include <QMenuBar>
#include <cstdio>
#include <utility>

#include "KavrelVersion.h"
#include "link/ui/Console.h"

namespace kavrel::link {

TDebugForm::TDebugForm(std::function<void(bool hold)> hold, const std::string& folder, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_hold(std::move(hold)), m_folder(folder) {
  setWindowTitle(QStringLiteral("Kavrel Debug Window"));
  resize(733, 392);

  m_console = new TConsole(this);
  m_console->setObjectName("Console");
  m_console->SetRows(500);
  m_console->SetCols(80);
  m_console->SetLineBreak(TLineBreak::CrLf);
  setCentralWidget(m_console);

  QMenu* file1 = menuBar()->addMenu(QStringLiteral("&File"));
  m_logtoFile = file1->addAction(QStringLiteral("Log to File"));
  m_logtoFile->setCheckable(true);
  QMenu* window1 = menuBar()->addMenu(QStringLiteral("&Window"));
  m_hold1 = window1->addAction(QStringLiteral("&Hold"));
  m_hold1->setCheckable(true);
  m_clear1 = window1->addAction(QStringLiteral("&Clear"));
  // The check marks toggle themselves; the handlers pass the new state on.
  connect(m_logtoFile, &QAction::triggered, this, &TDebugForm::LogtoFileClick);
  connect(m_hold1, &QAction::triggered, this, &TDebugForm::Hold1Click);
  connect(m_clear1, &QAction::triggered, this, &TDebugForm::Clear1Click);
}

std::string TDebugForm::DebugFilePath() const {
  return m_folder.empty() ? std::string(kDebugFileName) : m_folder + "/" + kDebugFileName;
}

void TDebugForm::ShowTrace(const std::vector<std::string>& items) {
  const bool logging = m_logtoFile->isChecked();
  std::string batch;
  for (const std::string& item : items) {
    if (logging) LogDebugLine(item);
    batch += item;
  }
  m_console->Write(batch);
}

bool TDebugForm::LogDebugLine(const std::string& item) {
  const std::string path = DebugFilePath();
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  bool ok = true;
  if (!exists) {
    const std::string head = std::string("Kavrel Vers ") + kavrel::kVersionText + "\r\n";
    ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  }
  if (ok) ok = std::fwrite(item.data(), 1, item.size(), f) == item.size();
  if (std::fflush(f) != 0) ok = false;
  std::fclose(f);
  return ok;
}

void TDebugForm::LogtoFileClick() {
  // Nothing else to do: the next drained item looks at the check mark.
}

void TDebugForm::Hold1Click() {
  if (m_hold) m_hold(m_hold1->isChecked());
}

void TDebugForm::Clear1Click() {
  m_console->Clear();
}

}  // namespace kavrel::link

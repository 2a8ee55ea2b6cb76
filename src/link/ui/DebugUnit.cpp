#include "link/ui/DebugUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMenuBar>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "KavrelVersion.h"
#include "base/SafeFile.h"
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
    const std::string told = m_fileError;
    if (logging && !LogDebugLine(item) && !m_fileError.empty() && m_fileError != told)
      batch += "Debug file not written: " + DebugFilePath() + ": " + m_fileError + "\r\n";
    batch += item;
  }
  m_console->Write(batch);
}

bool TDebugForm::LogDebugLine(const std::string& item) {
  // Appended without following a link (base/SafeFile.h); a new file starts with the version line.
  int error = 0;
  const int fd = base::OpenNoLink(DebugFilePath(), O_WRONLY | O_CREAT | O_APPEND, error, 0644);
  if (fd < 0) {
    // A refused link is told in the console (the debug file's only reader is this window); a
    // folder without the file costs only the copy, as it always has.
    m_fileError = error == ELOOP ? base::FileErrorText(error) : std::string();
    return false;
  }
  struct stat st {};
  const bool fresh = ::fstat(fd, &st) == 0 && st.st_size == 0;
  std::string text;
  if (fresh) {
    text = "Kavrel Vers ";
    text += kavrel::kVersionText;
    text += "\r\n";
  }
  text += item;
  error = base::WriteAllBytes(fd, text.data(), text.size());
  if (::close(fd) != 0 && error == 0) error = errno;
  m_fileError.clear();
  return error == 0;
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

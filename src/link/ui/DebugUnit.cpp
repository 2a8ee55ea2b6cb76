#include "link/ui/DebugUnit.h"

#include <sys/stat.h>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>

#include "KavrelVersion.h"
#include "link/ui/Console.h"

namespace kavrel::link {

TDebugForm::TDebugForm(THandOff& handOff, const std::string& folder, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_handOff(handOff), m_folder(folder) {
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

  m_timer1 = new QTimer(this);
  m_timer1->setInterval(100);
  connect(m_timer1, &QTimer::timeout, this, &TDebugForm::Timer1Timer);
  m_timer1->start();

  // FormCreate: from now on the polling thread may talk to the receiver; its trace has a home.
  m_handOff.DebugWindowReady.store(true);
}

std::string TDebugForm::DebugFilePath() const {
  return m_folder.empty() ? std::string(kDebugFileName) : m_folder + "/" + kDebugFileName;
}

void TDebugForm::Timer1Timer() {
  const bool logging = m_logtoFile->isChecked();
  std::string batch;
  // The whole batch goes to the file under the trace lock, so file order is trace order.
  m_handOff.DrainTraceLines([&](const std::string& item) {
    if (logging) LogDebugLine(item);
    batch += item;
  });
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
  m_handOff.TraceHold.store(m_hold1->isChecked());
}

void TDebugForm::Clear1Click() {
  m_console->Clear();
}

}  // namespace kavrel::link

#pragma once
// TCommandForm, "Kavrel Manual Command Entry": the user picks or types any command and sends it
// while the polling thread pauses its cycles; the receiver's output comes back through the
// hand-off's UI-effect queue (PumpManualOutput) and is written to the console by whoever drains
// that queue (WriteConsole). A yellow lamp shows that the thread has finished its last cycle.
//
// Hand-over: showing the window sets ManualMode, closing it (by the user, or by itself after 180 s
// without activity) clears it. Timer1 runs from creation, also while the window is hidden, and
// follows CycleBusy with the lamp and the Send button.
//
// The window holds the line through its manual-link role (link/ManualLink.h): manual mode, sending
// to the line the polling thread polls, and whether a cycle is still running.
//
// Ownership: the program's entry (src/app/main.cpp) creates the one window of a run, parented to the
// main window. UI thread only. The manual link and the clock (the session's) must outlive the window.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <string>

#include "base/Clock.h"
#include "link/ManualLink.h"
#include "link/ui/Console.h"
#include "link/ui/LEDPaint.h"

namespace kavrel::link {

// The 114 entries of the command list (the last one empty), in order.
const QStringList& ManualCommandList();

// Seconds without activity after which the window closes itself and polling resumes.
constexpr double kManualIdleCloseSeconds = 180.0;

class TCommandForm : public QWidget {
  Q_OBJECT
 public:
  // clock: "now" for the activity time (tests pass a virtual clock).
  TCommandForm(TManualLink& link, base::TClock& clock = base::DefaultClock(), QWidget* parent = nullptr);

  // Writes received text to the console unchanged (the drain of the UI-effect queue calls it).
  void WriteConsole(const std::string& text);

  // Event handlers, public so that the main window and tests can drive them.
  void Timer1Timer();
  void SendButtonClick();
  void ComboBoxChange();
  void FormResize();

  base::TDateTime ActivityTime() const { return m_activityTime; }

  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  TLEDPaint* LED = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QComboBox* ComboBox = nullptr;
  QPushButton* SendButton = nullptr;
  TConsole* Console = nullptr;
  QLabel* Label2 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void PlaceAnchored();

  TManualLink& m_link;
  base::TClock& m_clock;
  base::TDateTime m_activityTime = 0.0;
};

}  // namespace kavrel::link

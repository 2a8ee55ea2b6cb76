#pragma once
// TDebugForm, the "Kavrel Debug Window": shows the trace of the conversation with the receiver.
// Every 100 ms (also while hidden) it drains the shared trace list into its console and, while
// "Log to File" is checked, appends every item to "KavrelDebug.Txt" in the program's folder.
// "&Hold" drops new trace lines at their source; "&Clear" empties the console only.
//
// Creating the window opens the polling thread's start gate (DebugWindowReady). Closing it only
// hides it. Ownership: the program's entry (src/app/main.cpp) creates the one window of a run,
// parented to the main window. UI thread only; the hand-off (the session's) must outlive the window.

#include <QMainWindow>
#include <string>

#include "link/HandOff.h"

class QAction;
class QTimer;

namespace kavrel::link {

class TConsole;

// The program's version text, shown in captions and written at the head of a new debug file.
inline constexpr const char* kVersionText = "20160504";
inline constexpr const char* kDebugFileName = "KavrelDebug.Txt";

class TDebugForm : public QMainWindow {
  Q_OBJECT
 public:
  // folder: where the debug file goes (the program's folder).
  TDebugForm(THandOff& handOff, const std::string& folder, QWidget* parent = nullptr);

  // Moves every trace item present to the console (and the file while logging). Timer1's handler.
  void Timer1Timer();
  // Appends one item to the debug file, creating it with the version line first. False when the
  // file could not be written (the item still went to the console).
  bool LogDebugLine(const std::string& item);

  void LogtoFileClick();
  void Hold1Click();
  void Clear1Click();

  TConsole* Console() const { return m_console; }
  QAction* LogtoFile() const { return m_logtoFile; }
  QAction* Hold1() const { return m_hold1; }
  QAction* Clear1() const { return m_clear1; }
  std::string DebugFilePath() const;

 private:
  THandOff& m_handOff;
  std::string m_folder;
  TConsole* m_console;
  QAction* m_logtoFile;
  QAction* m_hold1;
  QAction* m_clear1;
  QTimer* m_timer1;
};

}  // namespace kavrel::link

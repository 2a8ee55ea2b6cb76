#pragma once
// TDebugForm, the "Kavrel Debug Window": shows the trace of the conversation with the receiver.
// Its owner drains the shared trace list (the session, every 100 ms, also while the window is
// hidden) and hands every batch to ShowTrace, which writes it to the console and, while "Log to
// File" is checked, appends every item to "KavrelDebug.Txt" in the program's folder. "&Hold" drops
// new trace lines at their source (through the hold callback); "&Clear" empties the console only.
//
// Closing the window only hides it. Ownership: the program's entry (src/app/main.cpp) creates the
// one window of a run, parented to the main window. UI thread only.

#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

class QAction;

namespace kavrel::link {

class TConsole;

inline constexpr const char* kDebugFileName = "KavrelDebug.Txt";

class TDebugForm : public QMainWindow {
  Q_OBJECT
 public:
  // hold: switches dropping at the source on and off ("&Hold"); folder: where the debug file goes
  // (the program's folder).
  TDebugForm(std::function<void(bool hold)> hold, const std::string& folder, QWidget* parent = nullptr);

  // One drained batch, oldest first: to the console (and to the file while logging, in order).
  void ShowTrace(const std::vector<std::string>& items);
  // Appends one item to the debug file, creating it with the version line first. False when the
  // file could not be written (the item still went to the console). A debug file planted as a
  // symbolic link is refused, and the console says so once.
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
  std::function<void(bool)> m_hold;
  std::string m_folder;
  std::string m_fileError;  // the reason told last; empty while the file takes the lines
  TConsole* m_console;
  QAction* m_logtoFile;
  QAction* m_hold1;
  QAction* m_clear1;
};

}  // namespace kavrel::link

#pragma once
// The one window class behind the three text windows (Receiver Status, Status Log, Error Log): a memo
// on the button-face colour filling the window, with a vertical scroll bar, centred over its parent
// when first shown (unless the window leaves that to whoever shows it). Whether the memo takes edits (never saved) and
// whether long lines wrap is each window's choice. UI thread only.

#include <QPlainTextEdit>
#include <QWidget>
#include <string>
#include <vector>

namespace kavrel::core {

class TLogWindow : public QWidget {
  Q_OBJECT
 public:
  struct TStyle {
    bool readOnly = false;
    bool wrap = true;          // false: long lines stay whole, with a horizontal scroll bar
    bool fixedPitch = false;   // columns of a screen table stay aligned
    bool centreOnShow = true;  // false: whoever shows the window places it
  };
  TLogWindow(const QString& caption, QSize size, const TStyle& style, const char* memoName, QWidget* parent = nullptr);

  QPlainTextEdit* Memo() const { return m_memo; }
  // Replaces the text by these 8-bit lines (shown as Latin-1), in one go.
  void SetLines(const std::vector<std::string>& lines);
  // Adds one 8-bit line at the end.
  void AppendLine(const std::string& line);

 private:
  QPlainTextEdit* m_memo;
};

}  // namespace kavrel::core

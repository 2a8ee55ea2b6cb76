#pragma once
// TStatusForm, the "Kavrel Receiver Status" window: the last status screen of the receiver as it
// came, in a read-only fixed-pitch memo. The main window's HandleStatus writes it once per cycle.
// UI thread only.

#include <QWidget>
#include <string>
#include <vector>

#include "core/ui/LogWindow.h"

namespace kavrel::core {

class TStatusForm : public TLogWindow {
  Q_OBJECT
 public:
  explicit TStatusForm(QWidget* parent = nullptr);

  // Empties the memo and appends every line in order (8-bit text, shown as Latin-1).
  void ShowLines(const std::vector<std::string>& lines);

  QPlainTextEdit* Memo1() const { return Memo(); }
};

}  // namespace kavrel::core

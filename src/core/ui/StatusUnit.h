#pragma once
// TStatusForm, the "Kavrel Receiver Status" window: the last status screen of the receiver as it
// came, in a read-only fixed-pitch memo. The session hands each screen over once per cycle (its
// sample pipeline's HandleStatus) and the program passes it to ShowLines; the window owns its memo.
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

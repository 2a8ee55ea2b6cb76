#pragma once
// Terminal-style text window shared by the debug window and the manual command window.
// It interprets carriage return and line feed, wraps text at its column count and keeps only
// its last rows. Text is 8-bit (shown as Latin-1), as the receiver sends it.
//
// UI thread only. Text from the polling thread must be queued to the UI thread first.

#include <QAbstractScrollArea>
#include <deque>
#include <string>
#include <string_view>

namespace kavrel::link {

// What ends a row: with CrLf a CR returns to the start of the row and an LF moves to the next
// row (keeping the column, as a terminal does); with Cr or Lf that one character does both and
// the other one is ignored.
enum class TLineBreak { CrLf, Cr, Lf };

// The character grid behind TConsole, kept apart so that its rules can be checked without painting.
class TConsoleBuffer {
 public:
  TConsoleBuffer();

  void SetCols(int cols);  // at least 1
  void SetRows(int rows);  // at least 1; extra old rows are dropped at once
  void SetLineBreak(TLineBreak lineBreak) { m_lineBreak = lineBreak; }
  int Cols() const { return m_cols; }
  int Rows() const { return m_rows; }
  TLineBreak LineBreak() const { return m_lineBreak; }

  void Write(std::string_view text);
  void Clear();

  // Rows from the oldest kept one; the cursor row is the last one.
  const std::deque<std::string>& Lines() const { return m_lines; }
  int CursorRow() const { return m_cursorRow; }
  int CursorCol() const { return m_cursorCol; }
  // Widest row, in characters.
  int MaxWidth() const;

 private:
  void NewRow();
  void PutChar(char c);
  void DropOldRows();

  std::deque<std::string> m_lines;
  int m_cols = 80;
  int m_rows = 500;
  TLineBreak m_lineBreak = TLineBreak::CrLf;
  int m_cursorRow = 0;
  int m_cursorCol = 0;
};

class TConsole : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TConsole(QWidget* parent = nullptr);

  void SetCols(int cols);
  void SetRows(int rows);
  void SetLineBreak(TLineBreak lineBreak) { m_buffer.SetLineBreak(lineBreak); }
  int Cols() const { return m_buffer.Cols(); }
  int Rows() const { return m_buffer.Rows(); }

  // Writes bytes, control characters interpreted; follows the end when the view was at the end.
  void Write(std::string_view text);
  void Clear();

  const TConsoleBuffer& Buffer() const { return m_buffer; }
  // Kept rows joined by "\n", trailing blanks of each row removed (for copying and tests).
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void UpdateScrollBars();
  int LineHeight() const;
  int CharWidth() const;

  TConsoleBuffer m_buffer;
};

}  // namespace kavrel::link

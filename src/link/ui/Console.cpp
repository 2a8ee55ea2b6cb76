/*
 * Holds a wrapped, size-limited grid of text rows and shows it in a scrolling widget.
 * TConsoleBuffer::Write walks the bytes, turns carriage return, line feed, backspace and tab into
 * cursor moves according to the line-break mode, and stores printable bytes through PutChar, which
 * wraps at the column count. NewRow and DropOldRows keep at most m_rows rows, dropping the oldest.
 * TConsole forwards writes to the buffer, then recomputes the scroll ranges before repainting, so
 * the scroll value always indexes the first visible row.
 */
#include "link/ui/Console.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace kavrel::link {

namespace {
constexpr int kTabWidth = 8;
constexpr int kMarginPx = 2;
}  // namespace

TConsoleBuffer::TConsoleBuffer() {
  // At least one row always exists, so the cursor row 0 indexes a real string; Clear keeps this
  // too.
  m_lines.emplace_back();
}

void TConsoleBuffer::SetCols(int cols) {
  m_cols = std::max(1, cols);
}

void TConsoleBuffer::SetRows(int rows) {
  m_rows = std::max(1, rows);
  // Shrinking applies at once: with 500 rows kept, SetRows(100) drops the 400 oldest and moves the
  // cursor up by 400.
  DropOldRows();
}

void TConsoleBuffer::Clear() {
  m_lines.clear();
  m_lines.emplace_back();
  m_cursorRow = 0;
  m_cursorCol = 0;
}

int TConsoleBuffer::MaxWidth() const {
  std::size_t w = 0;
  for (const auto& line : m_lines) w = std::max(w, line.size());
  return static_cast<int>(w);
}

void TConsoleBuffer::NewRow() {
  ++m_cursorRow;
  // A row is appended only when the cursor moves past the last existing one.
  if (m_cursorRow >= static_cast<int>(m_lines.size())) m_lines.emplace_back();
  DropOldRows();
}

void TConsoleBuffer::DropOldRows() {
  while (static_cast<int>(m_lines.size()) > m_rows) {
    m_lines.pop_front();
    // Each dropped row shifts every kept row up by one, so the cursor follows it.
    --m_cursorRow;
  }
  m_cursorRow = std::max(0, m_cursorRow);
}

void TConsoleBuffer::PutChar(char c) {
  // A character that no longer fits continues on the next row.
  if (m_cursorCol >= m_cols) {
    NewRow();
    m_cursorCol = 0;
  }
  std::string& line = m_lines[static_cast<std::size_t>(m_cursorRow)];
  const auto col = static_cast<std::size_t>(m_cursorCol);
  // Pads with blanks when the cursor stands beyond the row's end. For example, an LF in CrLf mode
  // at column 5 starts an empty row, and the next character lands after 5 blanks.
  if (line.size() < col) line.resize(col, ' ');
  if (line.size() == col) {
    line.push_back(c);
  } else {
    line[col] = c;
  }
  ++m_cursorCol;
}

void TConsoleBuffer::Write(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      // A CR does nothing in Lf mode, starts a new row at column 0 in Cr mode, and returns to
      // column 0 in CrLf mode.
      case '\r':
        if (m_lineBreak == TLineBreak::Lf) break;
        if (m_lineBreak == TLineBreak::Cr) NewRow();
        m_cursorCol = 0;
        break;
      case '\n':
        // An LF is ignored in Cr mode; in CrLf mode it keeps the column, and in Lf mode it also
        // returns to column 0.
        if (m_lineBreak == TLineBreak::Cr) break;
        NewRow();
        if (m_lineBreak == TLineBreak::Lf) m_cursorCol = 0;
        break;
      case '\b':
        m_cursorCol = std::max(0, m_cursorCol - 1);
        break;
      case '\t': {
        // Moves to the next multiple of 8, capped at the column count. Column 3 gets 5 blanks;
        // column 78 of 80 fills to 80 without wrapping.
        const int next = std::min(m_cols, (m_cursorCol / kTabWidth + 1) * kTabWidth);
        while (m_cursorCol < next) PutChar(' ');
        break;
      }
      default:
        // Other control characters (bell, NUL, escape ...) have no place in a plain console.
        if (u >= 0x20 && u != 0x7f) PutChar(c);
        break;
    }
  }
}

TConsole::TConsole(QWidget* parent) : QAbstractScrollArea(parent) {
  // CharWidth measures one glyph for every column, so the font must be fixed-pitch.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(8);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  viewport()->setBackgroundRole(QPalette::Button);
  viewport()->setAutoFillBackground(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UpdateScrollBars();
}

void TConsole::SetCols(int cols) {
  m_buffer.SetCols(cols);
  UpdateScrollBars();
}

void TConsole::SetRows(int rows) {
  m_buffer.SetRows(rows);
  UpdateScrollBars();
  viewport()->update();
}

void TConsole::Write(std::string_view text) {
  if (text.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  // Follows new output only when the view was already at the bottom before this write.
  const bool atEnd = bar->value() >= bar->maximum();
  m_buffer.Write(text);
  UpdateScrollBars();
  if (atEnd) bar->setValue(bar->maximum());
  viewport()->update();
}

void TConsole::Clear() {
  m_buffer.Clear();
  UpdateScrollBars();
  viewport()->update();
}

QString TConsole::Text() const {
  QStringList rows;
  for (const auto& line : m_buffer.Lines()) {
    std::string_view v(line);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    rows << QString::fromLatin1(v.data(), static_cast<qsizetype>(v.size()));
  }
  return rows.join('\n');
}

int TConsole::LineHeight() const {
  return std::max(1, fontMetrics().lineSpacing());
}

int TConsole::CharWidth() const {
  return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

void TConsole::UpdateScrollBars() {
  const int total = static_cast<int>(m_buffer.Lines().size());
  const int visible = std::max(1, (viewport()->height() - 2 * kMarginPx) / LineHeight());
  // The scroll value is the first row painted: 500 rows with 20 visible give a range of 0 to 480.
  verticalScrollBar()->setRange(0, std::max(0, total - visible));
  verticalScrollBar()->setPageStep(visible);
  // Rows written before a narrower SetCols may be longer; the range counts at most Cols
  // characters.
  const int widthPx = std::min(m_buffer.MaxWidth(), m_buffer.Cols()) * CharWidth() + 2 * kMarginPx;
  horizontalScrollBar()->setRange(0, std::max(0, widthPx - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(CharWidth());
}

void TConsole::resizeEvent(QResizeEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  // Resizing changes how many rows fit and so the maximum; whether the view was at the bottom is
  // read first.
  const bool atEnd = bar->value() >= bar->maximum();
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (atEnd) bar->setValue(bar->maximum());
}

void TConsole::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::ButtonText));
  const int lineHeight = LineHeight();
  const int ascent = fontMetrics().ascent();
  const auto& lines = m_buffer.Lines();
  const int first = verticalScrollBar()->value();
  const int x = kMarginPx - horizontalScrollBar()->value();
  int y = kMarginPx;
  for (int i = first; i < static_cast<int>(lines.size()) && y < viewport()->height(); ++i, y += lineHeight) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    // Empty rows are not drawn, but the loop's increment still advances y.
    if (line.empty()) continue;
    // drawText takes a baseline, hence y plus the font ascent.
    painter.drawText(x, y + ascent, QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
  }
}

void TConsole::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("Copy All"));
  if (menu.exec(event->globalPos()) == copy) QApplication::clipboard()->setText(Text());
}

}  // namespace kavrel::link

/*
 * TLogWindow builds one plain-text memo in a zero-margin layout, set up from TStyle. It turns
 * 8-bit lines into Latin-1 text, either replacing the whole text at once or appending one line.
 */
#include "core/ui/LogWindow.h"

#include <QFontDatabase>
#include <QVBoxLayout>

#include "widgets/WindowPlacement.h"

namespace kavrel::core {
namespace {

// Latin-1 maps each byte to one character, so no byte is dropped or refused, whatever the line
// holds.
QString Latin1(const std::string& line) {
  return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

}  // namespace

TLogWindow::TLogWindow(const QString& caption, QSize size, const TStyle& style, const char* memoName, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setWindowTitle(caption);
  resize(size);
  if (style.centreOnShow) widgets::CentreOnParentOnFirstShow(this);
  m_memo = new QPlainTextEdit(this);
  m_memo->setObjectName(memoName);
  m_memo->setReadOnly(style.readOnly);
  m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (style.wrap) {
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  if (style.fixedPitch) m_memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_memo->setBackgroundRole(QPalette::Button);
  QPalette pal = m_memo->palette();
  // Painting Base in the Button colour turns the text area itself into the button face; the
  // background role alone would leave it white.
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  m_memo->setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_memo);
}

void TLogWindow::SetLines(const std::vector<std::string>& lines) {
  // One setPlainText for the whole text: years of log lines would be slow one by one.
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line breaks go only between lines, so the text does not end in an empty line.
    if (i > 0) text += QLatin1Char('\n');
    text += Latin1(lines[i]);
  }
  m_memo->setPlainText(text);
}

void TLogWindow::AppendLine(const std::string& line) {
  m_memo->appendPlainText(Latin1(line));
}

}  // namespace kavrel::core

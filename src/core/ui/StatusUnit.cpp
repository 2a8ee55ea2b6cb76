#include "core/ui/StatusUnit.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kavrel::core {

TStatusForm::TStatusForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Kavrel Receiver Status"));
  resize(680, 484);
  m_memo1 = new QPlainTextEdit(this);
  m_memo1->setObjectName("Memo1");
  m_memo1->setReadOnly(true);
  // The screen is a table laid out in columns: keep its rows whole and its columns aligned.
  m_memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_memo1->setBackgroundRole(QPalette::Button);
  QPalette pal = m_memo1->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  m_memo1->setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_memo1);
}

void TStatusForm::ShowLines(const std::vector<std::string>& lines) {
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += QString::fromLatin1(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
  }
  m_memo1->setPlainText(text);
}

}  // namespace kavrel::core

#include "core/ui/ErrorUnit.h"

#include <QVBoxLayout>

#include "core/ui/StausLogUnit.h"

namespace kavrel::core {

TErrorForm::TErrorForm(ErrorLog& log, QWidget* parent) : QWidget(parent, Qt::Window), m_log(log) {
  setWindowTitle("Kavrel Error Log");
  resize(497, 359);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // long lines wrap
  QPalette pal = Memo->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  Memo->setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo);

  QStringList lines;
  for (const auto& line : m_log.LoadErrorLog()) lines.append(LogLineToQString(line));
  Memo->setPlainText(lines.join('\n'));
  m_log.SetMemoSink([this](const std::string& line) { Memo->appendPlainText(LogLineToQString(line)); });
}

TErrorForm::~TErrorForm() {
  m_log.SetMemoSink(nullptr);
}

void TErrorForm::showEvent(QShowEvent* event) {
  if (!m_placed) {
    m_placed = true;
    CentreOnParent(this);
  }
  QWidget::showEvent(event);
}

}  // namespace kavrel::core

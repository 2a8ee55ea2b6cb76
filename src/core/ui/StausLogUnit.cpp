#include "core/ui/StausLogUnit.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>
#include <QVBoxLayout>

namespace kavrel::core {

QString LogLineToQString(const std::string& line) {
  return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

std::string QStringToLogLine(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CentreOnParent(QWidget* window) {
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  QRect area;
  if (owner && owner->isVisible()) {
    area = owner->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

TStatusLogForm::TStatusLogForm(StatusLog& log, QWidget* parent) : QWidget(parent, Qt::Window), m_log(log) {
  setWindowTitle("Kavrel Status Log");
  resize(568, 375);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // long lines wrap
  QPalette pal = Memo1->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  Memo1->setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);

  // LoadStatusLog: one setPlainText for the whole file, years of lines would be slow one by one.
  QStringList lines;
  for (const auto& line : m_log.LoadStatusLog()) lines.append(LogLineToQString(line));
  Memo1->setPlainText(lines.join('\n'));
  m_log.SetMemoSink([this](const std::string& line) { Memo1->appendPlainText(LogLineToQString(line)); });
}

TStatusLogForm::~TStatusLogForm() {
  m_log.SetMemoSink(nullptr);
}

std::string TStatusLogForm::WriteCommentToLog(base::TDateTime sampleTime) {
  QWidget* owner = parentWidget() ? parentWidget() : this;
  bool ok = false;
  const QString comment = QInputDialog::getText(owner, "Adding comments to the status history",
                                                "Please enter your comment", QLineEdit::Normal, QString(), &ok);
  if (!ok || comment.isEmpty()) return {};
  return m_log.WriteCommentToLog(sampleTime, QStringToLogLine(comment));
}

void TStatusLogForm::showEvent(QShowEvent* event) {
  if (!m_placed) {
    m_placed = true;
    CentreOnParent(this);
  }
  QWidget::showEvent(event);
}

}  // namespace kavrel::core

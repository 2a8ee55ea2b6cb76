/*
 * Converts log text between 8-bit strings and QString via Latin-1. Also runs the status log
 * window, which loads the log into its memo and then receives new comment lines through the log's
 * memo sink.
 */
#include "core/ui/StausLogUnit.h"

#include <QInputDialog>

namespace kavrel::core {

QString LogLineToQString(const std::string& line) {
  // Latin-1 maps each byte to exactly one character, so every byte of a log line shows and none is
  // dropped.
  return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

std::string QStringToLogLine(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TStatusLogForm::TStatusLogForm(StatusLog& log, QWidget* parent)
    : TLogWindow("Kavrel Status Log", QSize(568, 375), {}, "Memo1", parent), m_log(log) {
  Memo1 = Memo();
  // LoadStatusLog, then the memo is where comments go once they are in the file.
  SetLines(m_log.LoadStatusLog());
  m_log.SetMemoSink([this](const std::string& line) { AppendLine(line); });
}

TStatusLogForm::~TStatusLogForm() {
  // Clears the sink, so the log no longer appends to a memo that is being destroyed.
  m_log.SetMemoSink(nullptr);
}

std::string TStatusLogForm::WriteCommentToLog(base::TDateTime sampleTime) {
  QWidget* owner = parentWidget() ? parentWidget() : this;
  bool ok = false;
  const QString comment = QInputDialog::getText(owner, "Adding comments to the status history",
                                                "Please enter your comment", QLineEdit::Normal, QString(), &ok);
  // A cancelled box or an empty answer writes nothing and returns an empty string.
  if (!ok || comment.isEmpty()) return {};
  return m_log.WriteCommentToLog(sampleTime, QStringToLogLine(comment)).Line;
}

}  // namespace kavrel::core

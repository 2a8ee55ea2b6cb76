/*
 * Runs the EFC statistics window: seven fields filled from the EFC points the main chart currently
 * shows, plus a fit line drawn on that chart while the window stays open. ShowFromMenu sets the
 * wait cursor and shows the window. The program-caused show event runs FormShow, which computes,
 * fills the fields, draws the line and restores the cursor. The matching hide event removes the
 * line again. SetSources must come before the first show, or FormShow computes nothing.
 */
#include "displays/ui/DriftUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPen>
#include <QVBoxLayout>

#include "base/Exceptions.h"
#include "charts/ui/ChartExport.h"
#include "charts/ui/ChartOverlay.h"
#include "displays/EfcStatistics.h"
#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

TDriftForm::TDriftForm(QWidget* owner) : QDialog(owner, kCloseBoxOnly) {
  setWindowTitle(QStringLiteral("Kavrel EFC Statistics"));
  CentreOverOnFirstShow(this, owner);
  // Every field is 73 pixels wide.
  auto edit = [this] {
    auto* e = new QLineEdit(this);
    e->setFixedWidth(73);
    return e;
  };
  auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
  Edit1 = edit(), Edit2 = edit();
  Label1 = label("Minimum EFC value in displayed time interval");
  Label2 = label("Maximum EFC value in displayed time interval");
  Label3 = label("resembling a relative frequency offset of");
  Label4 = label("resembling a relative frequency offset of");
  Edit3 = edit(), Edit4 = edit();
  Label5 = label("EFC Slope");
  Edit5 = edit();
  Label6 = label("per day resembling a relative OCXO drift of ");
  Edit6 = edit();
  Label7 = label("per day  QOF");
  Edit7 = edit();

  // A dialog has no menu bar of its own: this one sits in the layout's menu-bar slot.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  m_menu = new QMenuBar(this);
  // In the menu-bar slot, the bar spans the full width above the grid, which keeps its own
  // margins.
  outer->setMenuBar(m_menu);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  grid->addWidget(Label1, 0, 0), grid->addWidget(Edit1, 0, 1), grid->addWidget(Label3, 0, 2);
  grid->addWidget(Edit3, 0, 3);
  grid->addWidget(Label2, 1, 0), grid->addWidget(Edit2, 1, 1), grid->addWidget(Label4, 1, 2);
  grid->addWidget(Edit4, 1, 3);
  grid->addWidget(Label5, 2, 0, Qt::AlignRight), grid->addWidget(Edit5, 2, 1), grid->addWidget(Label6, 2, 2);
  grid->addWidget(Edit6, 2, 3), grid->addWidget(Label7, 2, 4), grid->addWidget(Edit7, 2, 5);
  // The empty seventh column takes the spare width, so the fields stay packed to the left.
  grid->setColumnStretch(6, 1);
  setMinimumSize(620, 85);
  resize(sizeHint().expandedTo(QSize(620, 85)));
  // Pictures of the window and its figures as CSV.
  m_export =
      new charts::TChartExportMenu(this, m_menu, this, QStringLiteral("kavrel-efc-statistics"),
                                   [this](const QString& path) { return charts::SaveExportFile(path, FiguresCsv()); });
}

void TDriftForm::SetSources(TSources sources) {
  m_src = std::move(sources);
}

void TDriftForm::ShowFromMenu() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The flag makes sure RestoreCursor pops the override exactly once for each push.
  m_cursorSet = true;
  // Lets the wait cursor appear before the computation starts.
  QCoreApplication::processEvents();
  if (isVisible()) {
    // An open window gets no new show event, so the cursor is restored here rather than by
    // FormShow.
    RestoreCursor();
  } else {
    show();  // FormShow computes and restores the cursor
  }
  raise();
  activateWindow();
}

void TDriftForm::RestoreCursor() {
  // Keeps a show that did not come through ShowFromMenu from popping a cursor that was never set.
  if (!m_cursorSet) return;
  m_cursorSet = false;
  QApplication::restoreOverrideCursor();
}

void TDriftForm::FormShow() {
  try {
    // Only the first two fields are emptied; the other five keep their earlier texts until a
    // computation succeeds.
    Edit1->clear();
    Edit2->clear();
    QCoreApplication::processEvents();  // the emptied fields show while the computation runs
    // Without both sources, or with fewer than two points in the shown interval, no figures are
    // written and no line is drawn.
    if (m_src.efc && m_src.mainChart) {
      const auto [from, to] = m_src.mainChart->ShownInterval();
      const auto stats = ComputeEfcStatistics(*m_src.efc, from, to);
      if (stats) {
        // With no scale callback, the figures are scaled by 1 × 10^-12.
        const auto [mantissa, exponent] = m_src.efcScale ? m_src.efcScale() : std::pair<double, int>{1.0, -12};
        const auto texts = FormatEfcStatistics(*stats, mantissa, exponent, m_decimal);
        QLineEdit* edits[] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7};
        for (std::size_t i = 0; i < texts.size(); ++i) {
          edits[i]->setText(QString::fromStdString(texts[i]));
          edits[i]->setCursorPosition(0);  // a long QOF shows its leading digits
        }
        // The line runs from the first to the last point of the whole series, not just the
        // filtered points, and takes its values from the fit.
        m_src.mainChart->SetLine(
            QString::fromLatin1(kEfcFitTitle),
            {{stats->xFirst, stats->FitAt(stats->xFirst)}, {stats->xLast, stats->FitAt(stats->xLast)}},
            QPen(Qt::black, 1.5));
      }
    }
  } catch (...) {
    // Stops where it failed, without a message box; what was thrown goes to the program's log.
    qWarning("EFC statistics failed: %s", base::CurrentExceptionText().c_str());
  }
  // Reached on every path, including after an exception, so the wait cursor never stays on.
  RestoreCursor();
}

void TDriftForm::FormClose() {
  // The line is removed by its title, the same one FormShow used to draw it.
  if (m_src.mainChart) m_src.mainChart->RemoveLine(QString::fromLatin1(kEfcFitTitle));
}

std::string TDriftForm::FiguresCsv() const {
  const QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7};
  const QLineEdit* edits[] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7};
  // The fields in reading order; labels 3 and 4 read alike, so the row says what they belong to.
  const char* names[] = {"minimum EFC",
                         "maximum EFC",
                         "minimum relative frequency offset",
                         "maximum relative frequency offset",
                         "EFC slope per day",
                         "relative drift per day",
                         "QOF"};
  // A header row, then one CRLF-terminated row per field.
  std::string out = "figure,value,label\r\n";
  for (int i = 0; i < 7; ++i) {
    QString value = edits[i]->text();
    if (m_decimal != '.') value.replace(QChar(m_decimal), '.');  // a CSV field: "." whatever the locale
    // The label is quoted, and any quote inside it is doubled, so commas and quotes in a label
    // stay within one field.
    out += std::string(names[i]) + ',' + value.toStdString() + ",\"" +
           labels[i]->text().trimmed().replace('"', "\"\"").toStdString() + "\"\r\n";
  }
  return out;
}

void TDriftForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when the window is restored,
  // so they do not recompute.
  if (!event->spontaneous()) FormShow();
}

void TDriftForm::hideEvent(QHideEvent* event) {
  // Every way of closing (close box, Escape) ends here.
  QDialog::hideEvent(event);
  // A spontaneous hide, such as minimising, leaves the fit line on the main chart.
  if (!event->spontaneous()) FormClose();
}

}  // namespace kavrel::displays

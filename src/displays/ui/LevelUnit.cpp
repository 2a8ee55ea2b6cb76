/*
 * Builds the C/N window: a menu bar with a chart-editor entry, a QCustomPlot holding one bar
 * chart, and an export menu, then turns level bars into chart bars. SetBars converts each
 * TLevelBar into a TBarChart bar and hands over the whole list at once. MarkTexts reads the marks
 * back from that same TBarChart.
 */
#include "displays/ui/LevelUnit.h"

#include <qcustomplot.h>

#include <QAction>
#include <QMenuBar>

#include "charts/ui/BarChart.h"
#include "charts/ui/ChartEditor.h"
#include "charts/ui/ChartExport.h"
#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

TLevelForm::TLevelForm(QWidget* owner) : QMainWindow(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Kavrel Satellite C/N levels"));
  resize(531, 393);
  CentreOverOnFirstShow(this, owner);
  Charteditor1 = menuBar()->addAction(QStringLiteral("Chart Editor"));
  connect(Charteditor1, &QAction::triggered, this, &TLevelForm::Charteditor1Click);

  Chart = new QCustomPlot(this);
  Chart->setObjectName(QStringLiteral("Chart"));
  setCentralWidget(Chart);
  m_bars = new charts::TBarChart(Chart, QStringLiteral("Satellite C/N Chart"),
                                 QStringLiteral("Satellite C/N in receiver specific units"), QColor(255, 0, 0), this);
  Series1 = m_bars->Series();
  m_export = new charts::TChartExportMenu(this, menuBar(), Chart, QStringLiteral("kavrel-cn-levels"));
}

void TLevelForm::SetBars(const std::vector<TLevelBar>& bars) {
  std::vector<charts::TBarChart::TBar> shown;
  shown.reserve(bars.size());
  // The C/N figure becomes the bar value and the label is copied from std::string. Input order is
  // kept, so bar i is input i.
  for (const TLevelBar& bar : bars) shown.push_back({double(bar.cn), QString::fromStdString(bar.label)});
  m_bars->SetBars(shown);
}

QStringList TLevelForm::MarkTexts() const {
  return m_bars->Marks();
}

void TLevelForm::Charteditor1Click() {
  charts::ShowChartEditor(Chart, this);
}

}  // namespace kavrel::displays

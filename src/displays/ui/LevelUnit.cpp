#include "displays/ui/LevelUnit.h"

#include <qcustomplot.h>

#include <QAction>
#include <QMenuBar>

#include "core/ui/BarChart.h"
#include "core/ui/ChartEditor.h"
#include "core/ui/ChartExport.h"
#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

TLevelForm::TLevelForm(QWidget* owner) : QMainWindow(owner, Qt::Window), m_owner(owner) {
  setWindowTitle(QStringLiteral("Kavrel Satellite C/N levels"));
  resize(531, 393);
  Charteditor1 = menuBar()->addAction(QStringLiteral("Chart Editor"));
  connect(Charteditor1, &QAction::triggered, this, &TLevelForm::Charteditor1Click);

  Chart = new QCustomPlot(this);
  Chart->setObjectName(QStringLiteral("Chart"));
  setCentralWidget(Chart);
  m_bars = new core::BarChart(Chart, QStringLiteral("Satellite C/N Chart"),
                              QStringLiteral("Satellite C/N in receiver specific units"), QColor(255, 0, 0), this);
  Series1 = m_bars->Series();
  m_export = new core::ChartExportMenu(this, menuBar(), Chart, QStringLiteral("kavrel-cn-levels"));
}

void TLevelForm::SetBars(const std::vector<LevelBar>& bars) {
  std::vector<core::BarChart::Bar> shown;
  shown.reserve(bars.size());
  for (const LevelBar& bar : bars) shown.push_back({double(bar.cn), QString::fromStdString(bar.label)});
  m_bars->SetBars(shown);
}

QStringList TLevelForm::MarkTexts() const {
  return m_bars->Marks();
}

void TLevelForm::Charteditor1Click() {
  core::ShowChartEditor(Chart, this);
}

void TLevelForm::showEvent(QShowEvent* event) {
  if (!m_placed) {
    m_placed = true;
    CenterOver(this, m_owner);
  }
  QMainWindow::showEvent(event);
}

}  // namespace kavrel::displays

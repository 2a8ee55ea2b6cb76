#include "displays/ui/LevelUnit.h"

#include <qcustomplot.h>

#include <QAction>
#include <QMenuBar>
#include <algorithm>

#include "displays/ui/FormUtil.h"

#if __has_include("core/ui/ChartEditor.h")
#include "core/ui/ChartEditor.h"
#define KAVREL_HAVE_CHART_EDITOR 1
#endif

namespace kavrel::displays {

TLevelForm::TLevelForm(QWidget* owner) : QMainWindow(owner, Qt::Window), m_owner(owner) {
  setWindowTitle(QStringLiteral("Kavrel Satellite C/N levels"));
  resize(531, 393);
  Charteditor1 = menuBar()->addAction(QStringLiteral("Chart Editor"));
  connect(Charteditor1, &QAction::triggered, this, &TLevelForm::Charteditor1Click);

  Chart = new QCustomPlot(this);
  Chart->setObjectName(QStringLiteral("Chart"));
  setCentralWidget(Chart);
  Chart->legend->setVisible(false);
  Chart->plotLayout()->insertRow(0);
  auto* title =
      new QCPTextElement(Chart, QStringLiteral("Satellite C/N Chart"), QFont(font().family(), 11, QFont::Bold));
  Chart->plotLayout()->addElement(0, 0, title);

  Chart->xAxis->setVisible(false);
  Chart->xAxis->grid()->setVisible(false);
  Chart->yAxis->setLabel(QStringLiteral("Satellite C/N in receiver specific units"));

  Series1 = new QCPBars(Chart->xAxis, Chart->yAxis);
  Series1->setName(QStringLiteral("Series1"));
  Series1->setWidth(0.7);
  // Top to bottom gradient inside every bar, from a light to the full red.
  QLinearGradient gradient(0, 0, 0, 1);
  gradient.setCoordinateMode(QGradient::ObjectMode);
  gradient.setColorAt(0, QColor(255, 170, 170));
  gradient.setColorAt(1, QColor(255, 0, 0));
  Series1->setBrush(gradient);
  Series1->setPen(QPen(QColor(160, 0, 0)));
  SetBars({});
}

void TLevelForm::SetBars(const std::vector<LevelBar>& bars) {
  Chart->clearItems();
  QVector<double> keys, values;
  int top = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double key = static_cast<double>(i);
    keys.push_back(key);
    values.push_back(bars[i].cn);
    top = std::max(top, bars[i].cn);
    auto* mark = new QCPItemText(Chart);
    mark->position->setCoords(key, bars[i].cn);
    mark->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    mark->setPadding(QMargins(2, 1, 2, 1));
    mark->setBrush(QColor(255, 255, 225));
    mark->setPen(QPen(QColor(120, 120, 120)));
    mark->setText(QString::fromStdString(bars[i].label));
    mark->setClipToAxisRect(false);
  }
  Series1->setData(keys, values, true);
  const int n = static_cast<int>(bars.size());
  Chart->xAxis->setRange(-0.6, std::max(n, 1) - 0.4);
  // The left axis follows the largest bar, with headroom for the marks.
  Chart->yAxis->setRange(0, top > 0 ? top * 1.15 : 10);
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

QStringList TLevelForm::MarkTexts() const {
  QStringList texts;
  for (int i = 0; i < Chart->itemCount(); ++i)
    if (auto* t = qobject_cast<QCPItemText*>(Chart->item(i))) texts << t->text();
  return texts;
}

void TLevelForm::Charteditor1Click() {
#ifdef KAVREL_HAVE_CHART_EDITOR
  auto* editor = new core::ChartEditor(Chart, this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->show();
#endif
}

void TLevelForm::showEvent(QShowEvent* event) {
  if (!m_placed) {
    m_placed = true;
    CenterOver(this, m_owner);
  }
  QMainWindow::showEvent(event);
}

}  // namespace kavrel::displays

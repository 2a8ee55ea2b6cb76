/*
 * Edits one QCustomPlot in place from a dialog with a series part and an axis part. Reload lists
 * the plot's plottables and its visible axes, keeping the axes in m_axes so that combo index and
 * axis match, then fills the fields through ShowSeries and ShowAxis; changing either combo refills
 * its part. Apply writes only the selected series and axis back, rescales an axis left on
 * automatic and replots. ShowChartEditor finds or builds the dialog of a plot among its owner's
 * children and reloads it before showing it.
 */
#include "charts/ui/ChartEditor.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "charts/ui/TimeChart.h"

namespace kavrel::charts {

namespace {
const char* const kDateTimeFormat = "yyyy-MM-dd hh:mm:ss";

bool IsDateTimeAxis(QCPAxis* axis) {
  // An axis counts as a date-time axis when its ticker is a QCPAxisTickerDateTime; its values are
  // then taken as seconds since the epoch.
  return !axis->ticker().dynamicCast<QCPAxisTickerDateTime>().isNull();
}

QString AxisName(QCPAxis* axis) {
  switch (axis->axisType()) {
    case QCPAxis::atLeft:
      return QObject::tr("Left");
    case QCPAxis::atRight:
      return QObject::tr("Right");
    case QCPAxis::atBottom:
      return QObject::tr("Bottom");
    case QCPAxis::atTop:
      return QObject::tr("Top");
  }
  return {};
}
}  // namespace

ChartEditor::ChartEditor(QCustomPlot* plot, QWidget* parent) : QDialog(parent), m_plot(plot) {
  setWindowTitle(tr("Chart Editor"));

  auto* seriesGroup = new QGroupBox(tr("Series"), this);
  auto* seriesForm = new QFormLayout(seriesGroup);
  m_seriesBox = new QComboBox(seriesGroup);
  m_seriesBox->setObjectName("seriesBox");
  m_visibleCheck = new QCheckBox(tr("Visible"), seriesGroup);
  m_visibleCheck->setObjectName("visibleCheck");
  m_colorButton = new QPushButton(seriesGroup);
  m_colorButton->setObjectName("colorButton");
  m_widthSpin = new QSpinBox(seriesGroup);
  m_widthSpin->setObjectName("widthSpin");
  m_widthSpin->setRange(0, 10);
  seriesForm->addRow(tr("Series"), m_seriesBox);
  seriesForm->addRow(QString(), m_visibleCheck);
  seriesForm->addRow(tr("Colour"), m_colorButton);
  seriesForm->addRow(tr("Width"), m_widthSpin);

  auto* axisGroup = new QGroupBox(tr("Axis"), this);
  auto* axisForm = new QFormLayout(axisGroup);
  m_axisBox = new QComboBox(axisGroup);
  m_axisBox->setObjectName("axisBox");
  m_titleEdit = new QLineEdit(axisGroup);
  m_titleEdit->setObjectName("titleEdit");
  m_autoCheck = new QCheckBox(tr("Automatic"), axisGroup);
  m_autoCheck->setObjectName("autoCheck");
  m_minEdit = new QLineEdit(axisGroup);
  m_minEdit->setObjectName("minEdit");
  m_maxEdit = new QLineEdit(axisGroup);
  m_maxEdit->setObjectName("maxEdit");
  axisForm->addRow(tr("Axis"), m_axisBox);
  axisForm->addRow(tr("Title"), m_titleEdit);
  axisForm->addRow(QString(), m_autoCheck);
  axisForm->addRow(tr("Minimum"), m_minEdit);
  axisForm->addRow(tr("Maximum"), m_maxEdit);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
  QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
  apply->setObjectName("applyButton");
  connect(apply, &QPushButton::clicked, this, &ChartEditor::Apply);
  // Close only hides the dialog (the constructor sets no delete-on-close), so it stays a child of
  // its owner and ShowChartEditor can find it again.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(seriesGroup);
  layout->addWidget(axisGroup);
  layout->addWidget(buttons);

  connect(m_seriesBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ChartEditor::ShowSeries);
  connect(m_axisBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ChartEditor::ShowAxis);
  connect(m_colorButton, &QPushButton::clicked, this, &ChartEditor::ChooseColor);
  connect(m_autoCheck, &QCheckBox::toggled, this, [this](bool on) {
    m_minEdit->setEnabled(!on);
    m_maxEdit->setEnabled(!on);
  });
  Reload();
}

void ChartEditor::Reload() {
  // Signals stay blocked while the combos are refilled, so ShowSeries and ShowAxis do not run once
  // per added item; both are called once at the end with the final index.
  m_seriesBox->blockSignals(true);
  m_seriesBox->clear();
  for (int i = 0; i < m_plot->plottableCount(); ++i) {
    const QString name = m_plot->plottable(i)->name();
    // Unnamed plottables are numbered from 1 in plot order, e.g. the third becomes "Series 3".
    m_seriesBox->addItem(name.isEmpty() ? tr("Series %1").arg(i + 1) : name);
  }
  m_seriesBox->blockSignals(false);

  // The axis rect also lists hidden axes (the top one first); only shown axes can be edited.
  m_axes.clear();
  m_axisBox->blockSignals(true);
  m_axisBox->clear();
  for (QCPAxis* axis : {m_plot->xAxis, m_plot->yAxis, m_plot->yAxis2, m_plot->xAxis2}) {
    // Null and hidden axes are skipped, so an m_axes index and a combo index always name the same
    // axis.
    if (!axis || !axis->visible()) continue;
    m_axes.append(axis);
    m_axisBox->addItem(axis->label().isEmpty() ? AxisName(axis) : AxisName(axis) + ": " + axis->label());
  }
  m_axisBox->blockSignals(false);
  ShowSeries(m_seriesBox->currentIndex());
  ShowAxis(m_axisBox->currentIndex());
}

void ChartEditor::ShowSeries(int index) {
  // An index of -1 (empty combo) or one out of range disables the fields and leaves their contents
  // as they were.
  const bool valid = index >= 0 && index < m_plot->plottableCount();
  for (QWidget* w : std::initializer_list<QWidget*>{m_visibleCheck, m_colorButton, m_widthSpin}) w->setEnabled(valid);
  if (!valid) return;
  QCPAbstractPlottable* p = m_plot->plottable(index);
  m_visibleCheck->setChecked(p->visible());
  SetColor(p->pen().color());
  m_widthSpin->setValue(p->pen().width());
}

void ChartEditor::ShowAxis(int index) {
  const bool valid = index >= 0 && index < m_axes.size();
  for (QWidget* w : std::initializer_list<QWidget*>{m_titleEdit, m_autoCheck, m_minEdit, m_maxEdit})
    w->setEnabled(valid);
  if (!valid) return;
  QCPAxis* axis = m_axes[index];
  m_titleEdit->setText(axis->label());
  const QVariant automatic = axis->property(kAutoRangeProperty);
  // An axis without the property counts as automatic, as does one whose property is true.
  m_autoCheck->setChecked(!automatic.isValid() || automatic.toBool());
  m_minEdit->setEnabled(!m_autoCheck->isChecked());
  m_maxEdit->setEnabled(!m_autoCheck->isChecked());
  m_minEdit->setText(AxisValueText(axis, axis->range().lower));
  m_maxEdit->setText(AxisValueText(axis, axis->range().upper));
}

void ChartEditor::ChooseColor() {
  const QColor chosen = QColorDialog::getColor(m_color, this, tr("Series Colour"));
  // A cancelled colour dialog returns an invalid colour, which leaves m_color unchanged.
  if (chosen.isValid()) SetColor(chosen);
}

void ChartEditor::SetColor(const QColor& color) {
  m_color = color;
  m_colorButton->setText(m_color.name());
  m_colorButton->setStyleSheet(QStringLiteral("background-color: %1").arg(m_color.name()));
}

QString ChartEditor::AxisValueText(QCPAxis* axis, double value) const {
  if (IsDateTimeAxis(axis)) {
    // Seconds times 1000, rounded to whole milliseconds and shown in UTC; sub-second digits do not
    // appear in the text.
    return QDateTime::fromMSecsSinceEpoch(qRound64(value * 1000.0), Qt::UTC).toString(kDateTimeFormat);
  }
  // Eight significant digits in the system locale: 12.3456789 shows as 12.345679 where "." is the
  // decimal point.
  return QLocale::system().toString(value, 'g', 8);
}

bool ChartEditor::ParseAxisValue(QCPAxis* axis, const QString& text, double& value) const {
  if (IsDateTimeAxis(axis)) {
    // The text is parsed as local wall-clock time and then relabelled as UTC with the same fields,
    // so it reads back what AxisValueText wrote.
    QDateTime t = QDateTime::fromString(text.trimmed(), kDateTimeFormat);
    if (!t.isValid()) return false;
    t.setTimeSpec(Qt::UTC);
    value = static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
    return true;
  }
  bool ok = false;
  value = QLocale::system().toDouble(text.trimmed(), &ok);
  if (!ok) value = text.trimmed().toDouble(&ok);  // "." is always understood as well
  return ok;
}

void ChartEditor::Apply() {
  const int s = m_seriesBox->currentIndex();
  if (s >= 0 && s < m_plot->plottableCount()) {
    QCPAbstractPlottable* p = m_plot->plottable(s);
    p->setVisible(m_visibleCheck->isChecked());
    QPen pen = p->pen();
    pen.setColor(m_color);
    pen.setWidth(m_widthSpin->value());
    p->setPen(pen);
  }
  const int a = m_axisBox->currentIndex();
  if (a >= 0 && a < m_axes.size()) {
    QCPAxis* axis = m_axes[a];
    axis->setLabel(m_titleEdit->text());
    // The property is written whether or not the range below is taken, so a binder sees the
    // checkbox state after every Apply.
    axis->setProperty(kAutoRangeProperty, m_autoCheck->isChecked());
    double lo = 0;
    double hi = 0;
    // A range that does not parse, or is empty, is not applied; the fields show the range in force.
    if (!m_autoCheck->isChecked() && ParseAxisValue(axis, m_minEdit->text(), lo) &&
        ParseAxisValue(axis, m_maxEdit->text(), hi) && lo < hi) {
      axis->setRange(lo, hi);
    }
    if (m_autoCheck->isChecked()) {
      // Hand the axis back: fit it to its data at once; its binder keeps it fitted afterwards.
      axis->rescale(true);
    }
    m_minEdit->setText(AxisValueText(axis, axis->range().lower));
    m_maxEdit->setText(AxisValueText(axis, axis->range().upper));
  }
  m_plot->replot();
  emit Applied();
}

ChartEditor* ShowChartEditor(QCustomPlot* plot, QWidget* owner, const QString& caption) {
  ChartEditor* editor = nullptr;
  if (owner) {
    // Only direct children of owner are searched; without an owner every call builds a new dialog.
    for (ChartEditor* e : owner->findChildren<ChartEditor*>(QString(), Qt::FindDirectChildrenOnly))
      if (e->Plot() == plot) editor = e;
  }
  if (!editor) editor = new ChartEditor(plot, owner);
  editor->setWindowTitle(caption.isEmpty() ? ChartEditor::tr("Chart Editor") : caption);
  // Reloaded on every call, so series added since the last call appear.
  editor->Reload();
  editor->show();
  editor->raise();
  editor->activateWindow();
  return editor;
}

}  // namespace kavrel::charts

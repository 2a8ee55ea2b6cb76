#pragma once
// The chart editor: one small dialog for any QCustomPlot of the program. It edits, for the running
// chart only (nothing is saved): each series' visibility, colour and line width, and each shown
// axis' title and range. Unchecking "Automatic" fixes an axis at the entered range and sets the
// axis' dynamic property kAutoRangeProperty (TimeChart.h) to false, so binders stop rescaling it;
// checking it again hands the axis back to its binder.
//
// Child widgets carry object names (seriesBox, visibleCheck, colorButton, widthSpin, axisBox,
// titleEdit, autoCheck, minEdit, maxEdit, applyButton) so that tests can drive them.
// UI thread only; the plot must outlive the dialog.

#include <QColor>
#include <QDialog>
#include <QList>

class QCustomPlot;
class QCPAxis;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kavrel::charts {

class ChartEditor : public QDialog {
  Q_OBJECT
 public:
  explicit ChartEditor(QCustomPlot* plot, QWidget* parent = nullptr);

  // Re-reads the plot (series may have been added since the dialog was built).
  void Reload();
  // Writes the fields of the selected series and axis to the plot and replots.
  void Apply();
  // The colour that Apply gives the selected series (what the colour button's dialog sets).
  void SetColor(const QColor& color);
  QColor Color() const { return m_color; }
  QCustomPlot* Plot() const { return m_plot; }

 signals:
  void Applied();

 private:
  void ShowSeries(int index);
  void ShowAxis(int index);
  void ChooseColor();
  QString AxisValueText(QCPAxis* axis, double value) const;
  bool ParseAxisValue(QCPAxis* axis, const QString& text, double& value) const;

  QCustomPlot* m_plot;
  QList<QCPAxis*> m_axes;
  QColor m_color;
  QComboBox* m_seriesBox;
  QCheckBox* m_visibleCheck;
  QPushButton* m_colorButton;
  QSpinBox* m_widthSpin;
  QComboBox* m_axisBox;
  QLineEdit* m_titleEdit;
  QCheckBox* m_autoCheck;
  QLineEdit* m_minEdit;
  QLineEdit* m_maxEdit;
};

// The one way the windows open the chart editor: one non-modal dialog per chart and owner, re-read
// and raised on every call. caption is the dialog's title.
ChartEditor* ShowChartEditor(QCustomPlot* plot, QWidget* owner, const QString& caption = QString());

}  // namespace kavrel::charts

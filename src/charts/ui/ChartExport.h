#pragma once
// Export of a chart window: pictures (PNG at the view's size or a chosen size, PDF and SVG as vector
// drawings, the clipboard) and, where the window has numbers behind its picture, CSV.
//
// The view is the widget that shows the chart: a QCustomPlot is drawn through its own painter code
// (vector lines in PDF and SVG); any other widget is drawn with QWidget::render.
//
// TChartExportMenu adds a "&File" menu to a window with one item per export and the usual shortcuts;
// its file dialogs start in the folder the last export went to. Where that folder is kept is the
// caller's: the program hands every window's menu the same TExportFolder (its session's settings, which
// the settings file keeps), so all windows share it; a menu given none keeps it for itself. Tests and
// callers can replace the dialog with SetPathChooser.
//
// UI thread only. The view must outlive the menu.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <string_view>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace kavrel::charts {

// The view drawn into an image of `size` (the view's own size when empty), at one device pixel per
// pixel.
QImage RenderChartImage(QWidget* view, QSize size = {});
// Every export file is written whole through base::ReplaceFileWhole: never through a symbolic link
// at the chosen name (refused, false), never half written.
bool SaveExportFile(const QString& path, std::string_view bytes);
bool SaveChartPng(QWidget* view, const QString& path, QSize size = {});
// One page exactly the size of the view, in points (1 px = 1 pt).
bool SaveChartPdf(QWidget* view, const QString& path);
bool SaveChartSvg(QWidget* view, const QString& path);
void CopyChartToClipboard(QWidget* view);

// Where the folder of the last export is kept: Read gives the folder the next dialog opens in (empty:
// the user's home), Write takes the folder an export went to.
struct TExportFolder {
  std::function<QString()> Read;
  std::function<void(const QString&)> Write;
};

class TChartExportMenu : public QObject {
  Q_OBJECT
 public:
  // Writes the data file; false when it could not be written.
  using CsvWriter = std::function<bool(const QString& path)>;
  // Asks for a file name: caption, file-type filter, suggested path. Empty: cancelled.
  using PathChooser = std::function<QString(const QString& caption, const QString& filter, const QString& suggested)>;
  // Asks for a picture size (starting at the view's size); false: cancelled.
  using SizeChooser = std::function<bool(QSize& size)>;

  // Adds "&File" as the first menu of bar (owned by window). baseName names the suggested files.
  TChartExportMenu(QWidget* window, QMenuBar* bar, QWidget* view, const QString& baseName, CsvWriter csv = {});

  QMenu* Menu() const { return m_menu; }
  QAction* PngAction() const { return m_png; }
  QAction* PngSizedAction() const { return m_pngSized; }
  QAction* PdfAction() const { return m_pdf; }
  QAction* SvgAction() const { return m_svg; }
  QAction* CopyAction() const { return m_copy; }
  QAction* CsvAction() const { return m_csv; }  // null without a CSV writer

  void SetView(QWidget* view) { m_view = view; }
  // From now on the folder is read from and written to folder (both functions must be set); before
  // that, and for a menu never given one, the menu keeps the folder itself.
  void SetFolder(TExportFolder folder) { m_folder = std::move(folder); }
  QString Folder() const { return m_folder.Read(); }
  void SetPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
  void SetSizeChooser(SizeChooser chooser) { m_chooseSize = std::move(chooser); }

 signals:
  // After a file was written (path), or when writing failed (path, false).
  void Exported(const QString& path, bool ok);

 private:
  void Export(const QString& caption, const QString& filter, const QString& suffix,
              const std::function<bool(const QString&)>& write);
  QString ChoosePath(const QString& caption, const QString& filter, const QString& suffix);

  QWidget* m_window;
  QWidget* m_view;
  QString m_baseName;
  CsvWriter m_writeCsv;
  QString m_ownFolder;
  TExportFolder m_folder;
  PathChooser m_choosePath;
  SizeChooser m_chooseSize;
  QMenu* m_menu = nullptr;
  QAction* m_png = nullptr;
  QAction* m_pngSized = nullptr;
  QAction* m_pdf = nullptr;
  QAction* m_svg = nullptr;
  QAction* m_copy = nullptr;
  QAction* m_csv = nullptr;
};

}  // namespace kavrel::charts

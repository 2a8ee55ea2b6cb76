/*
 * Turns a chart widget into picture files, clipboard images and, through a caller's writer, CSV
 * files, and hangs these on a File menu. Each picture is drawn by Paint into a QImage, a PDF
 * writer or an SVG generator held in memory, and only a finished, non-empty buffer is passed to
 * SaveExportFile, which writes the file whole. The menu's file actions go through Export:
 * ChoosePath proposes a name in the remembered folder, and Export stores the chosen folder, runs
 * the writer and reports a failure in a non-modal box and through Exported.
 */
#include "charts/ui/ChartExport.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSpinBox>
#include <QSvgGenerator>
#include <cerrno>
#include <string_view>

#include "base/SafeFile.h"

namespace kavrel::charts {
namespace {

// At 20000 px a side an ARGB32 image takes 20000 × 20000 × 4 = 1.6 GB.
constexpr int kMaxPictureSidePx = 20000;  // a picture side beyond this would need gigabytes

QSize ViewSize(QWidget* view, QSize size) {
  // QSize::isEmpty is true when either side is 0 or less, so a default QSize means the view's
  // current size.
  return size.isEmpty() ? view->size() : size;
}

// Draws the view at `size` onto a painter whose device has that many units a side. A QCustomPlot lays
// itself out anew for the size and draws with its own painter (lines stay lines in PDF and SVG).
void Paint(QWidget* view, QCPPainter& painter, QSize size) {
  if (auto* plot = qobject_cast<QCustomPlot*>(view)) {
    plot->toPainter(&painter, size.width(), size.height());
    return;
  }
  const QSize own = view->size();
  if (own.width() > 0 && own.height() > 0 && own != size)
    painter.scale(double(size.width()) / own.width(), double(size.height()) / own.height());
  view->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

bool ValidSize(QSize size) {
  return size.width() > 0 && size.height() > 0 && size.width() <= kMaxPictureSidePx &&
         size.height() <= kMaxPictureSidePx;
}

// Asks for width and height in pixels.
bool AskPictureSize(QWidget* parent, QSize& size) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QObject::tr("Picture Size"));
  auto* form = new QFormLayout(&dialog);
  auto* width = new QSpinBox(&dialog);
  auto* height = new QSpinBox(&dialog);
  for (QSpinBox* box : {width, height}) {
    box->setRange(16, kMaxPictureSidePx);
    box->setSuffix(QObject::tr(" px"));
  }
  width->setValue(size.width());
  height->setValue(size.height());
  form->addRow(QObject::tr("Width"), width);
  form->addRow(QObject::tr("Height"), height);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // The spin boxes belong to the stack dialog and go with it; size is changed only on OK.
  if (dialog.exec() != QDialog::Accepted) return false;
  size = QSize(width->value(), height->value());
  return true;
}

}  // namespace

QImage RenderChartImage(QWidget* view, QSize size) {
  size = ViewSize(view, size);
  if (!ValidSize(size)) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's memory is undefined, so it is filled white before drawing; the PNG gets a white
  // background, not transparency.
  image.fill(Qt::white);
  QCPPainter painter(&image);
  // No pixmap caching: each element is drawn straight onto the image.
  painter.setMode(QCPPainter::pmNoCaching);
  Paint(view, painter, size);
  painter.end();
  return image;
}

bool SaveExportFile(const QString& path, std::string_view bytes) {
  // The path is converted to the file system's 8-bit name encoding; 0666 is the mode handed to
  // ReplaceFileWhole.
  return base::ReplaceFileWhole(QFile::encodeName(path).toStdString(), bytes, 0666).Ok();
}

namespace {

bool SaveBuffer(const QString& path, const QBuffer& buffer) {
  return buffer.size() > 0 &&
         SaveExportFile(path, std::string_view(buffer.data().constData(), static_cast<std::size_t>(buffer.size())));
}

}  // namespace

bool SaveChartPng(QWidget* view, const QString& path, QSize size) {
  const QImage image = RenderChartImage(view, size);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // The PNG is encoded in memory first so the file receives all its bytes in one replace; a null
  // image (invalid size) stops the chain before any write.
  return !image.isNull() && image.save(&buffer, "PNG") && SaveBuffer(path, buffer);
}

bool SaveChartPdf(QWidget* view, const QString& path) {
  const QSize size = ViewSize(view, {});
  if (!ValidSize(size)) return false;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setCreator(QStringLiteral("Kavrel"));
  writer.setTitle(view->window()->windowTitle());
  // With 72 dots per inch and the page sized in points, one unit is one point: an 800 × 600 view
  // gives an 800 × 600 pt page.
  writer.setResolution(72);  // one unit per point: the page is the view's size with 1 px = 1 pt
  writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                   QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  QCPPainter painter;
  if (!painter.begin(&writer)) return false;
  painter.setMode(QCPPainter::pmVectorized);
  // setMode sets one flag per call, so vectorized drawing and no caching are both on.
  painter.setMode(QCPPainter::pmNoCaching);
  Paint(view, painter, size);
  return painter.end() && SaveBuffer(path, buffer);
}

bool SaveChartSvg(QWidget* view, const QString& path) {
  const QSize size = ViewSize(view, {});
  if (!ValidSize(size)) return false;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size);
  // A view box equal to the size makes one SVG unit one view pixel.
  generator.setViewBox(QRect(QPoint(0, 0), size));
  // The generator writes the title as it stands; a caption such as "Holdover Uncertainity & Sats"
  // would end the XML there.
  generator.setTitle(view->window()->windowTitle().toHtmlEscaped());
  QCPPainter painter;
  if (!painter.begin(&generator)) return false;
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  Paint(view, painter, size);
  return painter.end() && SaveBuffer(path, buffer);
}

void CopyChartToClipboard(QWidget* view) {
  const QImage image = RenderChartImage(view);
  // An invalid size gives a null image and leaves the clipboard as it was.
  if (!image.isNull()) QApplication::clipboard()->setImage(image);
}

// Until SetFolder is called, the folder lives in m_ownFolder through these two lambdas, so Read
// and Write are set from the start.
TChartExportMenu::TChartExportMenu(QWidget* window, QMenuBar* bar, QWidget* view, const QString& baseName,
                                   CsvWriter csv)
    : QObject(window),
      m_window(window),
      m_view(view),
      m_baseName(baseName),
      m_writeCsv(std::move(csv)),
      m_folder{[this] { return m_ownFolder; }, [this](const QString& folder) { m_ownFolder = folder; }} {
  // Ctrl+C copies, unless the window already gives it to something else (the stability window's
  // chart editor): then Ctrl+Shift+C.
  bool ctrlCTaken = false;
  // The scan runs before this menu's actions exist, so only actions already in the window, at any
  // depth, count.
  for (QAction* a : window->findChildren<QAction*>())
    if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_C)) ctrlCTaken = true;

  m_menu = new QMenu(tr("&File"), window);
  m_menu->setObjectName(QStringLiteral("FileMenu"));
  QList<QAction*> existing = bar->actions();
  // Inserted before the first existing menu, so File comes first; an empty bar simply gets it.
  if (existing.isEmpty())
    bar->addMenu(m_menu);
  else
    bar->insertMenu(existing.first(), m_menu);

  auto add = [this](const QString& text, const QString& name, const QKeySequence& key) {
    QAction* a = m_menu->addAction(text);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
  };
  m_png = add(tr("Save Picture as &PNG..."), QStringLiteral("ExportPng"), QKeySequence(Qt::CTRL | Qt::Key_S));
  m_pngSized = add(tr("Save Picture as PNG at &Size..."), QStringLiteral("ExportPngSized"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  m_pdf = add(tr("Save Picture as P&DF..."), QStringLiteral("ExportPdf"), QKeySequence(Qt::CTRL | Qt::Key_D));
  m_svg = add(tr("Save Picture as S&VG..."), QStringLiteral("ExportSvg"), QKeySequence(Qt::CTRL | Qt::Key_G));
  m_copy = add(tr("&Copy Picture"), QStringLiteral("ExportCopy"),
               ctrlCTaken ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C) : QKeySequence(Qt::CTRL | Qt::Key_C));
  // The CSV item and its Ctrl+E exist only with a writer; CsvAction stays null otherwise.
  if (m_writeCsv) {
    m_menu->addSeparator();
    m_csv = add(tr("Save &Data as CSV..."), QStringLiteral("ExportCsv"), QKeySequence(Qt::CTRL | Qt::Key_E));
  }

  const QString pngFilter = tr("PNG pictures (*.png)");
  connect(m_png, &QAction::triggered, this, [this, pngFilter] {
    Export(tr("Save Picture as PNG"), pngFilter, ".png", [this](const QString& p) { return SaveChartPng(m_view, p); });
  });
  connect(m_pngSized, &QAction::triggered, this, [this, pngFilter] {
    QSize size = m_view->size();
    // A size chooser set by the caller replaces the size dialog; either starts from the view's
    // current size.
    const bool chosen = m_chooseSize ? m_chooseSize(size) : AskPictureSize(m_window, size);
    // Checked again because a chooser may hand back any size; a refused size exports nothing and
    // says nothing.
    if (!chosen || !ValidSize(size)) return;
    Export(tr("Save Picture as PNG"), pngFilter, ".png",
           [this, size](const QString& p) { return SaveChartPng(m_view, p, size); });
  });
  connect(m_pdf, &QAction::triggered, this, [this] {
    Export(tr("Save Picture as PDF"), tr("PDF documents (*.pdf)"), ".pdf",
           [this](const QString& p) { return SaveChartPdf(m_view, p); });
  });
  connect(m_svg, &QAction::triggered, this, [this] {
    Export(tr("Save Picture as SVG"), tr("SVG drawings (*.svg)"), ".svg",
           [this](const QString& p) { return SaveChartSvg(m_view, p); });
  });
  connect(m_copy, &QAction::triggered, this, [this] { CopyChartToClipboard(m_view); });
  if (m_csv) {
    connect(m_csv, &QAction::triggered, this,
            [this] { Export(tr("Save Data as CSV"), tr("CSV files (*.csv)"), ".csv", m_writeCsv); });
  }
}

QString TChartExportMenu::ChoosePath(const QString& caption, const QString& filter, const QString& suffix) {
  QString folder = m_folder.Read();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString suggested = QDir(folder).filePath(m_baseName + suffix);
  QString path = m_choosePath ? m_choosePath(caption, filter, suggested)
                              : QFileDialog::getSaveFileName(m_window, caption, suggested, filter);
  if (path.isEmpty()) return {};
  // A name without suffix gets the export's: "chart" becomes "chart.png", while "chart.txt" is
  // kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += suffix;
  return path;
}

void TChartExportMenu::Export(const QString& caption, const QString& filter, const QString& suffix,
                              const std::function<bool(const QString&)>& write) {
  const QString path = ChoosePath(caption, filter, suffix);
  if (path.isEmpty()) return;
  // The folder is stored before writing, so even a failed export's folder is offered next time.
  m_folder.Write(QFileInfo(path).absolutePath());
  const bool ok = write(path);
  if (!ok) {
    // A user asked for this file: a failure is said, without stopping the window.
    auto* box = new QMessageBox(QMessageBox::Warning, caption, tr("Could not write \"%1\".").arg(path), QMessageBox::Ok,
                                m_window);
    box->setObjectName(QStringLiteral("ExportFailedBox"));
    // A link at the chosen name is never written through (base/SafeFile.h): say so.
    if (QFileInfo(path).isSymLink()) box->setInformativeText(QString::fromStdString(base::FileErrorText(ELOOP)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
  }
  // Emitted for success and failure alike; a cancelled dialog returns earlier and emits nothing.
  emit Exported(path, ok);
}

}  // namespace kavrel::charts

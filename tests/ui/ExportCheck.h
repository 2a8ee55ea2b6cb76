#pragma once
// Reading exported pictures back: PNG size and content, the pages of a PDF and their MediaBox, SVG
// as XML that QtSvg can draw. Header-only, for the widget tests.

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <string>
#include <vector>

#include "support/EventLoop.h"

namespace kavrel::test {

// How many different colours the picture holds (a blank picture has one).
inline int ColourCount(const QImage& image, int limit = 16) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= limit) return limit;
    }
  return int(seen.size());
}

struct TPdfPages {
  int count = 0;                 // "/Type /Page" objects
  std::vector<QSizeF> mediaBox;  // width and height of every MediaBox, in points
};

// Qt writes uncompressed page dictionaries, so the page objects and their boxes can be read directly.
inline TPdfPages ReadPdfPages(const QString& path) {
  TPdfPages pages;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return pages;
  const QString text = QString::fromLatin1(file.readAll());
  if (!text.startsWith("%PDF-")) return pages;
  pages.count = int(text.count(QRegularExpression("/Type\\s*/Page(?![s\\w])")));
  QRegularExpression box("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]");
  for (auto it = box.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    pages.mediaBox.emplace_back(m.captured(3).toDouble() - m.captured(1).toDouble(),
                                m.captured(4).toDouble() - m.captured(2).toDouble());
  }
  return pages;
}

struct TSvgInfo {
  bool wellFormed = false;  // parsed to its end without an XML error, root element <svg>
  bool drawable = false;    // QSvgRenderer accepts it
  QSizeF viewBox;
  int paths = 0;  // drawing elements (path, polyline, polygon, line, rect, text)
};

inline TSvgInfo ReadSvg(const QString& path) {
  TSvgInfo info;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return info;
  QXmlStreamReader xml(&file);
  bool root = true;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = xml.name();
    if (root) {
      root = false;
      if (name != u"svg") return info;
      const QStringList box = xml.attributes().value("viewBox").toString().split(' ', Qt::SkipEmptyParts);
      if (box.size() == 4) info.viewBox = QSizeF(box[2].toDouble(), box[3].toDouble());
      continue;
    }
    if (name == u"path" || name == u"polyline" || name == u"polygon" || name == u"line" || name == u"rect" ||
        name == u"text")
      ++info.paths;
  }
  info.wellFormed = !xml.hasError() && !root;
  info.drawable = QSvgRenderer(path).isValid();
  return info;
}

// The window with its File menu open, as the user sees it: the window's picture with the menu's
// picture laid over it under its title in the menu bar.
inline QImage WindowWithFileMenu(QWidget* window, QMenuBar* bar, QMenu* menu) {
  window->show();
  test::ProcessEventsFor(50);
  QImage picture = window->grab().toImage();
  const QRect title = bar->actionGeometry(menu->menuAction());
  const QPoint at = bar->mapTo(window, title.bottomLeft() + QPoint(0, 1));
  menu->popup(window->mapToGlobal(at));
  test::ProcessEventsFor(50);
  const QImage open = menu->grab().toImage();
  menu->hide();
  const QSize size(std::max(picture.width(), at.x() + open.width()),
                   std::max(picture.height(), at.y() + open.height()));
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(QColor(240, 240, 240));
  QPainter painter(&out);
  painter.drawImage(0, 0, picture);
  painter.drawImage(at, open);
  painter.setPen(QColor(120, 120, 120));
  painter.drawRect(QRect(at, open.size()).adjusted(0, 0, -1, -1));
  painter.end();
  return out;
}

}  // namespace kavrel::test

#include "link/ui/LEDPaint.h"

#include <QPaintEvent>
#include <QPainter>

namespace kavrel::link {
namespace {

const QColor kOnOutline(128, 128, 128);   // grey
const QColor kOffOutline(192, 192, 192);  // silver

// One bevel ring of the given width: light on the top and left edges and dark on the bottom and
// right when raised, the other way round when lowered.
void PaintBevel(QPainter& p, QRect& rect, TLEDPaint::TBevel bevel, int width, const QPalette& palette) {
  if (bevel == TLEDPaint::TBevel::None || width <= 0) return;
  const bool raised = bevel == TLEDPaint::TBevel::Raised;
  const QColor topLeft = raised ? palette.color(QPalette::Light) : palette.color(QPalette::Dark);
  const QColor bottomRight = raised ? palette.color(QPalette::Dark) : palette.color(QPalette::Light);
  for (int i = 0; i < width && rect.width() > 1 && rect.height() > 1; ++i) {
    p.setPen(topLeft);
    p.drawLine(rect.topLeft(), rect.topRight());
    p.drawLine(rect.topLeft(), rect.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    p.drawLine(rect.topRight(), rect.bottomRight());
    rect.adjust(1, 1, -1, -1);
  }
}

}  // namespace

TLEDPaint::TLEDPaint(QWidget* parent) : QWidget(parent), m_background(palette().color(QPalette::Button)) {
  resize(19, 19);
}

void TLEDPaint::SetBackGround(const QColor& color) {
  m_background = color;
  update();
}
void TLEDPaint::SetBevelOuter(TBevel bevel) {
  m_bevelOuter = bevel;
  update();
}
void TLEDPaint::SetBevelInner(TBevel bevel) {
  m_bevelInner = bevel;
  update();
}
void TLEDPaint::SetBevelWidth(int width) {
  m_bevelWidth = width < 0 ? 0 : width;
  update();
}
void TLEDPaint::SetLEDColor(const QColor& color) {
  m_ledColor = color;
  update();
}
void TLEDPaint::SetLEDOffColor(const QColor& color) {
  m_ledOffColor = color;
  update();
}
void TLEDPaint::SetLEDType(TLEDType type) {
  m_ledType = type;
  update();
}
void TLEDPaint::SetDrawEllipse(bool draw) {
  m_drawEllipse = draw;
  update();
}

void TLEDPaint::SetLEDOn(bool on) {
  if (on == m_ledOn) return;
  m_ledOn = on;
  // Only the face changes; the bevels stay as they are.
  repaint(FaceRect());
}

int TLEDPaint::BevelsWidth() const {
  int width = 0;
  if (m_bevelOuter != TBevel::None) width += m_bevelWidth;
  if (m_bevelInner != TBevel::None) width += m_bevelWidth;
  return width;
}

QRect TLEDPaint::FaceRect() const {
  const int inset = BevelsWidth();
  return rect().adjusted(inset, inset, -inset, -inset);
}

void TLEDPaint::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect face = FaceRect();
  if (!face.contains(event->rect())) {
    QRect ring = rect();
    PaintBevel(p, ring, m_bevelOuter, m_bevelWidth, palette());
    PaintBevel(p, ring, m_bevelInner, m_bevelWidth, palette());
    // A background in the window colour is left to the parent, as a transparent lamp would be.
    if (m_background != palette().color(QPalette::Base)) p.fillRect(ring, m_background);
  }
  if (face.width() <= 0 || face.height() <= 0) return;

  const QColor fill = m_ledOn ? m_ledColor : m_ledOffColor;
  const QColor outline = m_ledOn ? kOnOutline : kOffOutline;
  if (m_ledType == TLEDType::ltRect) {
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawRect(face.adjusted(0, 0, -1, -1));
    p.fillRect(face.adjusted(1, 1, -1, -1), fill);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(outline);
  p.setBrush(fill);
  p.drawEllipse(QRectF(face).adjusted(0.5, 0.5, -0.5, -0.5));
  if (m_drawEllipse) {
    // A highlight arc in the upper left, inset by a sixth of the width, makes the lamp look domed.
    const int inset = face.width() / 6;
    p.setPen(QPen(fill.lighter(170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawArc(face.adjusted(inset, inset, -inset, -inset), 90 * 16, 90 * 16);
  }
}

}  // namespace kavrel::link

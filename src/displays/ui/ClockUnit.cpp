#include "displays/ui/ClockUnit.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "displays/ClockDigits.h"
#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

namespace {

// The cathode of a digit as a single wire line in a box of 26 x 46 units (y downwards), the way
// the bent wires of a display tube run.
QPainterPath Cathode(int digit) {
  constexpr double W = 26, H = 46;
  QPainterPath p;
  switch (digit) {
    case 0:
      p.addEllipse(QRectF(0, 0, W, H));
      break;
    case 1:
      p.moveTo(W * 0.22, H * 0.2);
      p.lineTo(W * 0.55, 0);
      p.lineTo(W * 0.55, H);
      break;
    case 2:
      p.arcMoveTo(QRectF(0, 0, W, H * 0.5), 165);
      p.arcTo(QRectF(0, 0, W, H * 0.5), 165, -215);
      p.lineTo(0, H);
      p.lineTo(W, H);
      break;
    case 3:
      p.arcMoveTo(QRectF(W * 0.04, 0, W * 0.9, H * 0.48), 155);
      p.arcTo(QRectF(W * 0.04, 0, W * 0.9, H * 0.48), 155, -245);
      p.arcTo(QRectF(0, H * 0.48, W, H * 0.52), 90, -265);
      break;
    case 4:
      p.moveTo(W * 0.78, H);
      p.lineTo(W * 0.78, 0);
      p.lineTo(0, H * 0.68);
      p.lineTo(W, H * 0.68);
      break;
    case 5:
      p.moveTo(W * 0.95, 0);
      p.lineTo(W * 0.12, 0);
      p.lineTo(W * 0.04, H * 0.44);
      p.arcTo(QRectF(0, H * 0.36, W, H * 0.64), 145, -295);
      break;
    case 6:
      p.moveTo(W * 0.88, H * 0.03);
      p.cubicTo(W * 0.35, H * 0.08, 0, H * 0.4, 0, H * 0.7);
      p.addEllipse(QRectF(0, H * 0.4, W, H * 0.6));
      break;
    case 7:
      p.moveTo(0, 0);
      p.lineTo(W, 0);
      p.lineTo(W * 0.32, H);
      break;
    case 8:
      p.addEllipse(QRectF(W * 0.1, 0, W * 0.8, H * 0.45));
      p.addEllipse(QRectF(0, H * 0.45, W, H * 0.55));
      break;
    case 9: {
      // A 6 turned half round.
      QTransform turn;
      turn.translate(W, H);
      turn.rotate(180);
      p = turn.map(Cathode(6));
      break;
    }
    default:
      break;
  }
  return p;
}

}  // namespace

QImage TClockForm::MakeDigitPicture(int digit) {
  QImage img(kClockDigitWidth, kClockDigitHeight, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);

  // Glass envelope: a dark, slightly warm tube with a faint highlight on its left side.
  const QRectF tube(2.5, 1.5, 40, 61);
  QLinearGradient glass(tube.topLeft(), tube.topRight());
  glass.setColorAt(0, QColor(34, 26, 22));
  glass.setColorAt(0.5, QColor(18, 14, 12));
  glass.setColorAt(1, QColor(26, 20, 17));
  g.setPen(QPen(QColor(70, 58, 50), 1));
  g.setBrush(glass);
  g.drawRoundedRect(tube, 9, 9);
  g.setPen(QPen(QColor(255, 255, 255, 28), 1.5));
  g.drawLine(QPointF(6, 10), QPointF(6, 54));

  // Anode mesh in front of the cathodes.
  g.save();
  g.setClipRect(tube.adjusted(2, 2, -2, -2));
  g.setPen(QPen(QColor(90, 70, 55, 45), 0.6));
  for (int k = -80; k < 80; k += 4) {
    g.drawLine(QPointF(k, 0), QPointF(k + 64, 64));
    g.drawLine(QPointF(k + 64, 0), QPointF(k, 64));
  }
  g.restore();

  const QTransform place = QTransform::fromTranslate(9.5, 9);
  // The unlit cathodes stacked behind, barely visible.
  g.setBrush(Qt::NoBrush);
  g.setPen(QPen(QColor(110, 85, 70, 55), 0.8));
  for (int k = 0; k < 10; ++k)
    if (k != digit) g.drawPath(place.map(Cathode(k)));

  // Warm haze around the lit digit.
  QRadialGradient haze(QPointF(22.5, 32), 30);
  haze.setColorAt(0, QColor(255, 110, 20, 70));
  haze.setColorAt(1, QColor(255, 90, 10, 0));
  g.setPen(Qt::NoPen);
  g.setBrush(haze);
  g.drawRoundedRect(tube, 9, 9);

  // The lit cathode: wide dim strokes for the glow, then a bright hot core.
  const QPainterPath lit = place.map(Cathode(digit));
  g.setBrush(Qt::NoBrush);
  const struct {
    double width;
    QColor color;
  } strokes[] = {{8, QColor(255, 80, 0, 28)},
                 {5.5, QColor(255, 95, 10, 60)},
                 {3.6, QColor(255, 120, 25, 140)},
                 {2.2, QColor(255, 160, 70, 230)},
                 {1.0, QColor(255, 225, 170, 255)}};
  for (const auto& s : strokes) {
    g.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.drawPath(lit);
  }
  return img;
}

TClockForm::TClockForm(QWidget* owner) : QWidget(owner, kCloseBoxOnly | Qt::WindowStaysOnTopHint) {
  m_digits.fill(-1);
  for (int k = 0; k < 10; ++k) m_images[static_cast<std::size_t>(k)] = MakeDigitPicture(k);
  setWindowTitle(QStringLiteral("Kavrel Clock Display"));
  CentreOverOnFirstShow(this, owner);
  // FormCreate: black, 615 pixels wide, the digits' 64 pixels plus a margin high.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setFixedSize(615, 75);
  setToolTip(QStringLiteral("Drag here"));
}

void TClockForm::ShowTime(base::TDateTime value) {
  m_digits = ClockDigitsOf(value);
  update();
}

void TClockForm::DrawDigits(int year, int month, int day, int hour, int minute, int second) {
  m_digits = SplitClockDigits(year, month, day, hour, minute, second);
  update();
}

void TClockForm::paintEvent(QPaintEvent*) {
  // Also repaints the last digits when the window is uncovered or shown again.
  if (m_digits[0] < 0) return;
  QPainter p(this);
  for (std::size_t i = 0; i < m_digits.size(); ++i)
    p.drawImage(kClockDigitLeft[i], kClockDigitTop, m_images[static_cast<std::size_t>(m_digits[i])]);
}

}  // namespace kavrel::displays

/*
 * Tests for the lamp widget TLEDPaint, all read back through pixels of a grabbed widget: its
 * defaults and access to properties by name, the face rectangle left inside the bevels, the on and
 * off colours with the rectangular outline, the bevel shading, the corner fill against the
 * parent's window colour, and that switching repaints only the face, synchronously. Each test
 * builds its own lamp, mostly resized to 20 by 20 so that pixel coordinates are fixed.
 */
#include "link/ui/LEDPaint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>

namespace kavrel::link {
namespace {

// grab() renders the widget into a pixmap, so the colour read is what painting produces at that
// moment, without an event loop.
QColor PixelAt(QWidget& w, QPoint p) {
  const QImage image = w.grab().toImage();
  return image.pixelColor(p);
}

TEST(LEDPaint, DefaultsOfTheLamp) {
  TLEDPaint led;
  EXPECT_EQ(led.size(), QSize(19, 19));
  EXPECT_EQ(led.BevelOuter(), TLEDPaint::TBevel::Raised);
  EXPECT_EQ(led.BevelInner(), TLEDPaint::TBevel::Raised);
  EXPECT_EQ(led.BevelWidth(), 1);
  EXPECT_EQ(led.LEDColor(), QColor(Qt::red));
  EXPECT_EQ(led.LEDOffColor(), QColor(128, 0, 0));
  EXPECT_FALSE(led.LEDOn());
  EXPECT_EQ(led.LEDType(), TLEDPaint::TLEDType::ltRound);
  EXPECT_EQ(led.BackGround(), led.palette().color(QPalette::Button));
  // Properties are reachable by name, as a form designer would set them.
  EXPECT_TRUE(led.setProperty("LEDOn", true));
  EXPECT_TRUE(led.LEDOn());
}

TEST(LEDPaint, FaceIsInsetByTheBevelsPresent) {
  struct TCase {
    TLEDPaint::TBevel outer, inner;
    int width;
    QRect face;
  };
  using B = TLEDPaint::TBevel;
  // Each bevel that is present insets the face by its width on every side: Raised and Lowered at
  // width 3 take 6 pixels per side, leaving 20 - 12 = 8; a single Lowered bevel at width 2 gives
  // the same 16 by 16 face as two bevels at width 1; with no bevels the face is the whole widget.
  const TCase cases[] = {
      {B::Raised, B::Raised, 1, QRect(2, 2, 16, 16)},
      {B::Lowered, B::None, 2, QRect(2, 2, 16, 16)},
      {B::None, B::None, 3, QRect(0, 0, 20, 20)},
      {B::Raised, B::Lowered, 3, QRect(6, 6, 8, 8)},
  };
  for (const auto& c : cases) {
    TLEDPaint led;
    led.resize(20, 20);
    led.SetBevelOuter(c.outer);
    led.SetBevelInner(c.inner);
    led.SetBevelWidth(c.width);
    EXPECT_EQ(led.FaceRect(), c.face);
  }
}

TEST(LEDPaint, FaceShowsOnAndOffColoursWithTheirOutlines) {
  TLEDPaint led;
  led.resize(20, 20);
  led.SetLEDColor(Qt::yellow);
  led.SetLEDOffColor(Qt::black);
  const QPoint centre(10, 10);
  EXPECT_EQ(PixelAt(led, centre), QColor(Qt::black));
  led.SetLEDOn(true);
  EXPECT_EQ(PixelAt(led, centre), QColor(Qt::yellow));

  // Rectangular lamp: one-pixel frame, grey when on, silver when off, the colour inside it.
  led.SetLEDType(TLEDPaint::TLEDType::ltRect);
  const QRect face = led.FaceRect();
  // The frame pixel lies on the face's top-left corner itself, and the fill starts one pixel
  // inside it.
  EXPECT_EQ(PixelAt(led, face.topLeft()), QColor(128, 128, 128));
  EXPECT_EQ(PixelAt(led, face.topLeft() + QPoint(1, 1)), QColor(Qt::yellow));
  led.SetLEDOn(false);
  EXPECT_EQ(PixelAt(led, face.topLeft()), QColor(192, 192, 192));
  EXPECT_EQ(PixelAt(led, face.center()), QColor(Qt::black));
}

TEST(LEDPaint, BevelsSwapLightAndDarkWhenLowered) {
  TLEDPaint led;
  led.resize(20, 20);
  led.SetBevelInner(TLEDPaint::TBevel::None);
  // Compared as 8-bit pixels: the palette keeps 16 bits per channel.
  const QColor light(led.palette().color(QPalette::Light).rgb());
  const QColor dark(led.palette().color(QPalette::Dark).rgb());
  // With the inner bevel off, only the outer bevel shades the edges: raised gives a Light top row
  // (y 0) and a Dark bottom row (y 19), and lowered swaps them, so the top turns Dark and the
  // right column Light.
  EXPECT_EQ(PixelAt(led, {5, 0}), light);
  EXPECT_EQ(PixelAt(led, {5, 19}), dark);
  led.SetBevelOuter(TLEDPaint::TBevel::Lowered);
  EXPECT_EQ(PixelAt(led, {5, 0}), dark);
  EXPECT_EQ(PixelAt(led, {19, 5}), light);
}

TEST(LEDPaint, BackgroundFillsTheCornersUnlessItIsTheWindowColour) {
  QWidget parent;
  parent.setAutoFillBackground(true);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, QColor(10, 20, 30));
  parent.setPalette(pal);
  auto* led = new TLEDPaint(&parent);
  led->setGeometry(0, 0, 20, 20);
  parent.resize(20, 20);
  led->SetBackGround(QColor(0, 0, 255));
  // On a round lamp the face's top-left corner lies outside the circle, so this pixel shows either
  // the background fill or whatever is behind the lamp.
  const QPoint corner = led->FaceRect().topLeft();  // outside the round face
  EXPECT_EQ(PixelAt(parent, corner), QColor(0, 0, 255));
  // With this colour the corners are left unpainted, so the parent's auto-filled window colour
  // (10, 20, 30) shows through.
  led->SetBackGround(led->palette().color(QPalette::Base));
  EXPECT_EQ(PixelAt(parent, corner), QColor(10, 20, 30));
}

// Records the rectangles of the paint events a widget gets.
class TPaintSpy : public QObject {
 public:
  // Returning false passes the event on, so watching does not change how the lamp paints.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
  std::vector<QRect> rects;
};

TEST(LEDPaint, SwitchingRepaintsOnlyTheFaceAtOnce) {
  TLEDPaint led;
  led.resize(20, 20);
  led.show();
  // Lets the paints caused by show() finish before the spy is installed, so that only the paint
  // caused by SetLEDOn is counted.
  QApplication::processEvents();
  TPaintSpy spy;
  led.installEventFilter(&spy);
  led.SetLEDOn(true);
  // Delivered synchronously, before any event loop runs.
  ASSERT_EQ(spy.rects.size(), 1u);
  EXPECT_EQ(spy.rects[0], led.FaceRect());
  led.SetLEDOn(true);  // no change, no paint
  EXPECT_EQ(spy.rects.size(), 1u);
}

}  // namespace
}  // namespace kavrel::link

/*
 * Checks the clock window's ten digit pictures and its twelve-cell time display. Each picture must
 * be a distinct orange numeral on a dark ground. ShowTime must turn a date-time into two-digit
 * year, month, day, hour, minute and second. Each cell of a grab must equal the picture of its
 * digit, and the window must stay black before the first time is shown.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

#include "displays/ClockDigits.h"
#include "displays/ui/ClockUnit.h"

namespace kavrel::displays {
namespace {

base::TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  base::TDateTime v = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({y, mo, d, h, mi, s, 0}, v));
  return v;
}

// Cuts cell index (0..11) out of a window grab, using its left edge from kClockDigitLeft and the
// common top, width and height.
QImage Cell(const QImage& window, int index) {
  return window.copy(kClockDigitLeft[static_cast<std::size_t>(index)], kClockDigitTop, kClockDigitWidth,
                     kClockDigitHeight);
}

TEST(ClockForm, DigitPicturesAreTenDistinctGlowingNumerals) {
  TClockForm form;
  QSet<QByteArray> distinct;
  for (int k = 0; k < 10; ++k) {
    const QImage& img = form.ImageList1()[static_cast<std::size_t>(k)];
    ASSERT_EQ(img.size(), QSize(45, 64)) << k;
    // The raw pixel bytes are the set key, so identical pictures count once; ten entries means
    // every numeral differs.
    distinct.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
    // Lit pixels are orange: strong red, less green, little blue; the background stays dark.
    int lit = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 60 && c.green() < c.red() && c.blue() < c.green()) ++lit;
      }
    // The lit count must be above 40 and below a third of the 45×64 = 2880 pixels, that is below
    // 960.
    EXPECT_GT(lit, 40) << k;
    EXPECT_LT(lit, 45 * 64 / 3) << k;
    EXPECT_LT(img.pixelColor(0, 0).lightness(), 30) << k;
  }
  EXPECT_EQ(distinct.size(), 10);
}

TEST(ClockForm, ShowTimeDrawsTheTwelveCells) {
  TClockForm form;
  EXPECT_EQ(form.windowTitle(), "Kavrel Clock Display");
  EXPECT_EQ(form.toolTip(), "Drag here");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.width(), 615);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::black));
  form.show();

  // For example, 2016-05-04 07:05:09 gives 16 05 04 07 05 09, so every field keeps its leading
  // zero.
  struct TCase {
    base::TDateTime value;
    std::array<int, 12> digits;
  } cases[] = {{At(2016, 5, 4, 7, 5, 9), {1, 6, 0, 5, 0, 4, 0, 7, 0, 5, 0, 9}},
               {At(2099, 12, 31, 23, 59, 59), {9, 9, 1, 2, 3, 1, 2, 3, 5, 9, 5, 9}},
               {At(2021, 1, 1, 0, 0, 0), {2, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}}};
  for (const TCase& c : cases) {
    form.ShowTime(c.value);
    EXPECT_EQ(form.ShownDigits(), c.digits);
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(Cell(shot, i), form.ImageList1()[static_cast<std::size_t>(c.digits[static_cast<std::size_t>(i)])])
          << "cell " << i;
    // Between the fields the background stays black.
    EXPECT_EQ(shot.pixelColor(95, 30), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(300, 30), QColor(Qt::black));
  }

  // Hidden and shown again (or uncovered), it repaints the last digits by itself.
  form.hide();
  form.show();
  const QImage again = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The last case shown was 2021-01-01 00:00:00, so the seconds' last cell (index 11) must show
  // the picture of 0.
  EXPECT_EQ(Cell(again, 11), form.ImageList1()[0]);

  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    // The screenshot uses a fixed time, and a doubled-size smooth copy is also saved.
    form.ShowTime(At(2026, 12, 16, 9, 47, 38));
    QDir().mkpath(dir);
    form.grab().save(dir + "/clock.png");
    form.grab().scaled(form.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(dir + "/clock_2x.png");
  }
}

TEST(ClockForm, BlackUntilTheFirstTime) {
  TClockForm form;
  form.show();
  const QImage shot = form.grab().toImage();
  // Every seventh column along y = 30 is sampled; all must be black.
  for (int x = 0; x < shot.width(); x += 7) EXPECT_EQ(shot.pixelColor(x, 30), QColor(Qt::black)) << x;
}

}  // namespace
}  // namespace kavrel::displays

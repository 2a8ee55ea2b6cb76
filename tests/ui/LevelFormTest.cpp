/*
 * Checks the C/N level form: its titles, the hidden x axis and legend, and that SetBars lays the
 * bars out left to right in the given order with their marks and a y range fitted to the tallest
 * bar. It also checks that the bars are drawn with a gradient that keeps red full, and that an
 * empty list clears both the bars and the marks. When KAVREL_SCREENSHOT_DIR is set, it also saves
 * a picture of a seven-bar form.
 */
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QDir>

#include "displays/ui/LevelUnit.h"

namespace kavrel::displays {
namespace {

TEST(LevelForm, BarsInTableOrderWithTheirMarks) {
  TLevelForm form;
  EXPECT_EQ(form.windowTitle(), "Kavrel Satellite C/N levels");
  EXPECT_EQ(form.Charteditor1->text(), "Chart Editor");
  EXPECT_FALSE(form.Chart->xAxis->visible());
  EXPECT_EQ(form.Chart->yAxis->label(), "Satellite C/N in receiver specific units");
  EXPECT_FALSE(form.Chart->legend->visible());

  form.SetBars({{44, "PRN 5"}, {38, "PRN 17"}, {51, "PRN 2"}});
  ASSERT_EQ(form.Series1->data()->size(), 3);
  EXPECT_EQ(form.MarkTexts(), (QStringList{"PRN 5", "PRN 17", "PRN 2"}));
  double lastKey = -1;
  for (auto it = form.Series1->data()->constBegin(); it != form.Series1->data()->constEnd(); ++it) {
    EXPECT_GT(it->key, lastKey);  // left to right in table order
    lastKey = it->key;
  }
  EXPECT_EQ(form.Series1->data()->at(1)->value, 38);
  // The left axis follows the tallest bar, and its mark fits.
  EXPECT_GE(form.Chart->yAxis->range().upper, 51);
  EXPECT_LT(form.Chart->yAxis->range().upper, 70);

  form.resize(531, 393);
  form.show();
  form.Chart->replot();
  const QImage img = form.Chart->grab().toImage();
  // A bar is red through its whole height (the gradient keeps the red channel full).
  const double x = form.Chart->xAxis->coordToPixel(2);
  const int top = static_cast<int>(form.Chart->yAxis->coordToPixel(50));
  const int bottom = static_cast<int>(form.Chart->yAxis->coordToPixel(2));
  // Samples the column at key 2 at values 50, 2 and midway between them, all within the 51-high
  // bar, so each point should lie inside a bar's fill.
  for (int y : {top, (top + bottom) / 2, bottom}) {
    const QColor c = img.pixelColor(static_cast<int>(x), y);
    EXPECT_EQ(c.red(), 255) << y;
    EXPECT_LT(c.green(), 200) << y;
  }
  EXPECT_NE(img.pixelColor(static_cast<int>(x), top), img.pixelColor(static_cast<int>(x), bottom));  // gradient
  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  // The picture is taken only on request; the assertions do not depend on it.
  if (!dir.isEmpty()) {
    form.SetBars(
        {{47, "PRN 2"}, {45, "PRN 4"}, {38, "PRN 9"}, {41, "PRN 12"}, {33, "PRN 17"}, {44, "PRN 25"}, {29, "PRN 31"}});
    QDir().mkpath(dir);
    form.Chart->replot();
    form.grab().save(dir + "/level.png");
  }

  form.SetBars({});
  EXPECT_EQ(form.Series1->data()->size(), 0);
  EXPECT_TRUE(form.MarkTexts().isEmpty());
}

}  // namespace
}  // namespace kavrel::displays

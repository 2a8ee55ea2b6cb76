/*
 * Tests the polar sky chart window together with the level window, both fed from one horizon line
 * that learns from satellite tables. The fixture builds a horizon role whose save callback counts
 * saves and keeps a copy of the line as it stood, and Step runs one cycle: learning first, then
 * the same table to both windows. The tests check where points land and how the tooltip finds
 * them, the reset confirmation and its save, saving on close, starting from a stored line, and
 * print preview and PNG/PDF export. Helpers answer modal message boxes from a queued timer and
 * write screenshots only when KAVREL_SCREENSHOT_DIR is set.
 */
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "core/Horizon.h"
#include "displays/ui/LevelUnit.h"
#include "displays/ui/PolarUnit.h"
#include "support/EventLoop.h"
#include "support/SkyRows.h"

namespace kavrel::displays {
namespace {

// Writes a screenshot when KAVREL_SCREENSHOT_DIR is set (docs/screenshots are made this way).
void Shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  // An unset or empty variable writes nothing, so ordinary runs leave no files behind.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QApplication::processEvents();  // let queued replots run
  w->grab().save(dir + "/" + name);
}

// Answers the next message box with the given button.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  // The triggering call blocks in the message box's own event loop, so the answer has to be queued
  // before that call; the zero-delay timer then fires inside that loop and waits up to 3000 ms for
  // the box to become the active modal widget.
  QTimer::singleShot(0, [=] {
    test::ProcessEventsUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                             3000);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // If no box appeared in time, the failure is recorded and the lambda returns without clicking
    // anything.
    ASSERT_NE(box, nullptr);
    // Title and text are joined with "|" so one string comparison checks both.
    if (text) *text = box->windowTitle() + "|" + box->text();
    box->button(button)->click();
  });
}

// A day of a receiver's sky: satellites climbing along arcs, hidden where the surroundings block
// them (a building to the south-east below 25 degrees, trees to the west below 14 degrees).
std::vector<sky::TTrackedSat> SimulatedSky(int cycle) {
  std::vector<sky::TTrackedSat> out;
  for (int k = 0; k < 10; ++k) {
    const double phase = cycle * 0.0007 + k * 0.63;
    // Adding 360 before fmod keeps the azimuth in [0, 360) even when the sine term reaches -140;
    // for k = 1 at cycle 0 the phase is 0.63, giving about 360 + 36 + 82.5 = 478.5, which wraps to
    // 118.5.
    const double az = std::fmod(360 + k * 36 + 140 * std::sin(phase), 360.0);
    // For that same k = 1 the elevation is 85 * |sin(1.315)|, about 82, so the point is kept.
    const double el = 85 * std::fabs(std::sin(phase * 0.5 + k));
    const int a = static_cast<int>(az), e = static_cast<int>(el);
    // Everything below 4 degrees is dropped too, on top of the building and trees sectors.
    const bool blocked = (a > 100 && a < 170 && e < 25) || (a > 240 && a < 300 && e < 14) || e < 4;
    if (blocked) continue;
    // Fields run PRN, C/N, azimuth, elevation, so the k = 1 point becomes {5, 58, 118, 82}: PRN 2
    // + 3k and C/N 30 + e/3 + k % 4, with e/3 using integer division.
    out.push_back({2 + k * 3, 30 + e / 3 + k % 4, a, e});
  }
  return out;
}

struct TPolarFixture : ::testing::Test {
  sky::THorizonLine horizon = sky::DefaultHorizonLine();
  int saves = 0;
  std::vector<sky::THorizonLine> saved;
  // Declared after horizon and before form because members are initialized in declaration order
  // and each one is built from the member above it.
  core::THorizon role{horizon, [this] {
                        ++saves, saved.push_back(horizon);
                        return true;
                      }};
  TPolarForm form{role};
  TLevelForm level;
  // One cycle as the session runs it: the horizon learns from the table, then both windows show it.
  void Step(const std::vector<sky::TTrackedSat>& rows) {
    // Learning runs before the windows are updated, so the horizon they draw already includes this
    // cycle.
    test::Learn(rows, horizon);
    const sky::TTrackedSatTable table = test::TableOf(rows);
    form.ShowSatellites(table);
    level.ShowSatellites(table);
  }
};

TEST_F(TPolarFixture, WindowAndMenu) {
  EXPECT_EQ(form.windowTitle(), "Kavrel Satellite Azimuth/Elevation Chart");
  EXPECT_EQ(form.ResetHorizonLine1->text(), "&Reset Horizon Line");
  EXPECT_EQ(form.Print1->text(), "&Print");
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  // One horizon point per whole degree of azimuth.
  EXPECT_EQ(form.HorizonSeries().Count(), 360u);
  EXPECT_TRUE(form.SatSeries().Empty());
}

TEST_F(TPolarFixture, SatellitesLandInTheirCompassDirection) {
  form.resize(409, 443);
  form.show();
  // Four satellites at 30 degrees elevation on the compass points, plus one at 90 degrees that
  // should sit at the centre.
  Step({{5, 45, 0, 30}, {7, 41, 90, 30}, {9, 39, 180, 30}, {11, 37, 270, 30}, {13, 50, 45, 90}});
  form.PChart->replot();
  auto pixel = [&](const char* label) {
    for (const TPolarPoint& p : form.SatSeries().Points())
      if (p.label == label) {
        const TSkyXY xy = PolarToXY(p.angleDeg, p.radius);
        return QPointF(form.PChart->xAxis->coordToPixel(xy.x), form.PChart->yAxis->coordToPixel(xy.y));
      }
    ADD_FAILURE() << label;
    return QPointF();
  };
  const QPointF centre = pixel("PRN: 13 C/N: 50");
  const QPointF north = pixel("PRN: 5 C/N: 45"), east = pixel("PRN: 7 C/N: 41");
  const QPointF south = pixel("PRN: 9 C/N: 39"), west = pixel("PRN: 11 C/N: 37");
  EXPECT_LT(north.y(), centre.y() - 50);
  EXPECT_NEAR(north.x(), centre.x(), 1);
  EXPECT_GT(east.x(), centre.x() + 50);
  EXPECT_GT(south.y(), centre.y() + 50);
  EXPECT_LT(west.x(), centre.x() - 50);
  // The chart stays round: equal radii give equal pixel distances.
  EXPECT_NEAR(north.y() - centre.y(), centre.x() - east.x(), 1.5);
  // A pointer 5 px from the point still finds its label and one 12 px away finds nothing, which
  // bounds the hit distance between the two.
  EXPECT_EQ(form.TipAt(east.toPoint()), "PRN: 7 C/N: 41");
  EXPECT_EQ(form.TipAt((east + QPointF(5, 0)).toPoint()), "PRN: 7 C/N: 41");
  EXPECT_EQ(form.TipAt((east + QPointF(12, 0)).toPoint()), "");
  // The level window labels its marks by PRN alone, in table order.
  EXPECT_EQ(level.MarkTexts(), (QStringList{"PRN 5", "PRN 7", "PRN 9", "PRN 11", "PRN 13"}));
}

TEST_F(TPolarFixture, TipAppearsAfterThePointerRests) {
  form.resize(409, 443);
  form.show();
  Step({{24, 47, 90, 40}});
  form.PChart->replot();
  // The satellite at azimuth 90, elevation 40 is located through chart angle 270 and radius 50,
  // which is 90 - 40.
  const TSkyXY xy = PolarToXY(270, 50);
  const QPointF at(form.PChart->xAxis->coordToPixel(xy.x), form.PChart->yAxis->coordToPixel(xy.y));
  QToolTip::hideText();
  QMouseEvent move(QEvent::MouseMove, at, form.PChart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form.PChart, &move);
  // The tip waits until the pointer has rested; the loop below then allows up to 3 s for it to
  // show.
  EXPECT_FALSE(QToolTip::isVisible());  // not at once
  test::ProcessEventsUntil([] { return QToolTip::isVisible(); }, 3000);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "PRN: 24 C/N: 47");
  if (!qEnvironmentVariableIsEmpty("KAVREL_SCREENSHOT_DIR")) {
    Step(SimulatedSky(0));
    // Cycle 0 has already run above, so this completes 8640 cycles before the fixed rows are
    // shown.
    for (int c = 1; c < 8640; ++c) Step(SimulatedSky(c));
    Step({{24, 47, 90, 40}, {5, 41, 300, 62}, {12, 38, 200, 18}, {17, 44, 20, 33}});
    form.PChart->replot();
    QMouseEvent again(QEvent::MouseMove, at + QPointF(1, 0), form.PChart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(form.PChart, &again);
    test::ProcessEventsUntil([] { return QToolTip::isVisible(); }, 3000);
    // The tip is a window of its own: paint it over the form's picture where it stands.
    QImage shot = form.grab().toImage();
    // The tooltip is its own top-level window and is found by its Qt class name, then painted at
    // its global position mapped into the form's picture.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QTipLabel")) {
        QPainter p(&shot);
        p.drawPixmap(form.mapFromGlobal(w->pos()), w->grab());
      }
    shot.save(qEnvironmentVariable("KAVREL_SCREENSHOT_DIR") + "/polar_tip.png");
  }
}

TEST_F(TPolarFixture, ResetAsksAndSavesOnlyOnYes) {
  Step({{3, 40, 10, 5}, {4, 40, 200, 12}});
  // A satellite seen at azimuth 10 and elevation 5 has already lowered that entry to 5.
  ASSERT_EQ(horizon[10], 5);

  QString asked;
  AnswerNextBox(QMessageBox::No, &asked);
  form.ResetHorizonLine1->trigger();
  EXPECT_EQ(asked, "Attention|It will take at least 12 h to\nacquire a new horizon line\n \nContinue ?");
  EXPECT_EQ(horizon[10], 5);
  EXPECT_EQ(saves, 0);
  // Horizon entry 10 with elevation 5 is drawn as series point 349 with radius 85, that is 359 -
  // azimuth and 90 - elevation.
  EXPECT_EQ(form.HorizonSeries()[349].radius, 85);

  AnswerNextBox(QMessageBox::Yes);
  form.ResetHorizonLine1->trigger();
  EXPECT_EQ(horizon, sky::DefaultHorizonLine());
  ASSERT_EQ(saves, 1);
  EXPECT_EQ(saved.back(), sky::DefaultHorizonLine());  // the table was reset before the save
  // After a confirmed reset, every drawn horizon point has radius 0.
  for (const TPolarPoint& p : form.HorizonSeries().Points()) EXPECT_EQ(p.radius, 0);
}

TEST_F(TPolarFixture, ClosingSavesAndOnlyHides) {
  form.show();
  Step({{3, 40, 10, 5}});
  form.close();
  // Closing saves exactly once, and the copy taken at save time holds the learned value.
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(saved.back()[10], 5);
  EXPECT_FALSE(form.isVisible());
  // Learning goes on while hidden.
  Step({{3, 40, 11, 3}});
  // Step writes into horizon directly, so learning carries on whether the window is visible or
  // not.
  EXPECT_EQ(horizon[11], 3);
}

TEST_F(TPolarFixture, StartsFromTheStoredHorizon) {
  sky::THorizonLine stored = sky::DefaultHorizonLine();
  stored[123] = 15;
  // An empty save callback is enough here because this test never saves.
  core::THorizon storedRole(stored, {});
  TPolarForm again(storedRole);
  // Stored entry 123 = 15 becomes point 359 - 123 = 236 with radius 90 - 15 = 75.
  EXPECT_EQ(again.HorizonSeries()[236].radius, 75);
}

TEST_F(TPolarFixture, PrintPreviewAndExport) {
  form.resize(409, 443);
  form.show();
  // Every third cycle of a simulated day, then the last one, gives a fuller horizon in less time.
  for (int c = 0; c < 8640; c += 3) Step(SimulatedSky(c));
  Step(SimulatedSky(8640));
  Shot(&form, "polar.png");
  Shot(&level, "level_hidden_feed.png");

  form.Print1->trigger();
  QPrintPreviewDialog* preview = form.Previewer();
  ASSERT_NE(preview, nullptr);
  int painted = 0;
  // Counts page paint requests, so the test can tell the preview actually asked the window to
  // draw.
  QObject::connect(preview, &QPrintPreviewDialog::paintRequested, [&] { ++painted; });
  test::ProcessEventsUntil([&] { return preview->isVisible(); }, 3000);
  EXPECT_TRUE(preview->isVisible());
  preview->resize(700, 600);
  QApplication::processEvents();
  Shot(preview, "polar_print_preview.png");
  // The preview asks the window to paint the page.
  auto* pages = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(pages, nullptr);
  // Forces a fresh render, so paintRequested fires even if the first one happened before the
  // connection was made.
  pages->updatePreview();
  test::ProcessEventsUntil([&] { return painted > 0; }, 3000);
  EXPECT_GT(painted, 0);
  preview->close();

  QTemporaryDir dir;
  const QString png = dir.filePath("sky.png"), pdf = dir.filePath("sky.pdf");
  ASSERT_TRUE(form.SavePng(png, 600, 600));
  ASSERT_TRUE(form.SavePdf(pdf));
  QImage img(png);
  EXPECT_EQ(img.size(), QSize(600, 600));
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Every PDF file begins with the "%PDF" header.
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
  // The learned horizon is drawn in blue somewhere in the picture.
  bool blue = false;
  // Only every second row is scanned to halve the work, and the scan stops at the first pure blue
  // pixel.
  for (int y = 0; y < img.height() && !blue; y += 2)
    for (int x = 0; x < img.width() && !blue; ++x) blue = img.pixelColor(x, y) == QColor(Qt::blue);
  EXPECT_TRUE(blue);
}

}  // namespace
}  // namespace kavrel::displays

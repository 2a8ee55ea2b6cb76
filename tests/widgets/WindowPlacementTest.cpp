// First-show placement on real (offscreen) windows: where a window appears the first time it is
// shown, whoever shows it, and that later shows leave it where it was moved.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <memory>

#include "widgets/WindowPlacement.h"

namespace kavrel::widgets {
namespace {

// Offscreen windows have no frame: the frame's centre is the window's.
int OffCentre(const QWidget& window, const QRect& area) {
  return (window.frameGeometry().center() - area.center()).manhattanLength();
}

// Records where the window stood when its own showEvent ran.
struct TWindow : QWidget {
  explicit TWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window) { resize(300, 200); }
  QPoint atShowEvent;
  void showEvent(QShowEvent* event) override {
    atShowEvent = pos();
    QWidget::showEvent(event);
  }
};

struct TPlacementFixture : ::testing::Test {
  QWidget owner;
  TPlacementFixture() {
    owner.setGeometry(100, 100, 841, 447);
    owner.show();
    QCoreApplication::processEvents();
  }
};

TEST_F(TPlacementFixture, FirstShowCentresOverTheOwnerBeforeTheWindowSeesItsShowEvent) {
  TWindow window;
  window.move(5, 5);
  CentreOverOnFirstShow(&window, &owner);
  EXPECT_EQ(window.pos(), QPoint(5, 5));  // nothing moves before the show
  window.show();
  QCoreApplication::processEvents();
  EXPECT_LE(OffCentre(window, owner.frameGeometry()), 2);
  EXPECT_EQ(window.atShowEvent, window.pos());
}

TEST_F(TPlacementFixture, LaterShowsLeaveTheWindowWhereItWasMoved) {
  TWindow window;
  CentreOverOnFirstShow(&window, &owner);
  window.show();
  QCoreApplication::processEvents();
  window.move(20, 30);
  window.hide();
  owner.move(400, 300);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.pos(), QPoint(20, 30));
}

TEST_F(TPlacementFixture, TheFirstRequestForAWindowCounts) {
  QWidget elsewhere;
  elsewhere.setGeometry(900, 600, 200, 100);
  TWindow window;
  CentreOverOnFirstShow(&window, &owner);
  CentreOverOnFirstShow(&window, &elsewhere);  // as the main window asks again for an attached window
  CentreOnParentOnFirstShow(&window);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_LE(OffCentre(window, owner.frameGeometry()), 2);
}

TEST_F(TPlacementFixture, WithoutOwnerOrWithOneGoneTheWindowStaysPut) {
  TWindow lone;
  lone.move(12, 34);
  CentreOverOnFirstShow(&lone, nullptr);
  lone.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(lone.pos(), QPoint(12, 34));

  auto gone = std::make_unique<QWidget>();
  gone->setGeometry(500, 500, 100, 100);
  TWindow orphan;
  orphan.move(56, 78);
  CentreOverOnFirstShow(&orphan, gone.get());
  gone.reset();
  orphan.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(orphan.pos(), QPoint(56, 78));
}

TEST_F(TPlacementFixture, CentreOnParentTakesAShownParentElseTheScreen) {
  TWindow child(&owner);
  CentreOnParentOnFirstShow(&child);
  child.show();
  QCoreApplication::processEvents();
  EXPECT_LE(OffCentre(child, owner.frameGeometry()), 2);

  QWidget hiddenParent;
  hiddenParent.setGeometry(700, 500, 300, 300);
  TWindow other(&hiddenParent);
  CentreOnParentOnFirstShow(&other);
  other.show();
  QCoreApplication::processEvents();
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_LE(OffCentre(other, QGuiApplication::primaryScreen()->availableGeometry()), 2);
}

TEST_F(TPlacementFixture, AWindowAlreadyShownIsNotMovedOnItsNextShow) {
  TWindow window;
  window.move(40, 50);
  window.show();
  QCoreApplication::processEvents();
  CentreOverOnFirstShow(&window, &owner);
  window.hide();
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.pos(), QPoint(40, 50));
}

}  // namespace
}  // namespace kavrel::widgets

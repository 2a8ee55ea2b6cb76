// The main window's status row on its own (offscreen): at any width its panels stand side by side,
// the stretch panel gives up its room before the others, and a cut text is in the tooltip.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include "core/ui/StatusRow.h"

namespace kavrel::core {
namespace {

const std::vector<int> kDesign = {130, 110, 110, 110, 75, 85, 200};
const QStringList kTexts = {"PPS TI = -3.96E-08 s",
                            "EFC = 809357",
                            "HUP = 2.50E-07 s",
                            "LIFE = 36865",
                            "Visible = 15",
                            "Tracked = 11",
                            "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A"};

struct TRowFixture : ::testing::Test {
  TStatusRow row{kDesign, 6};
  TRowFixture() {
    row.resize(1400, row.sizeHint().height());
    row.show();
    for (int i = 0; i < 7; ++i) row.Panel(i)->ShowText(kTexts[i]);
    row.Health()->ShowText("Receiving");
    row.Health()->SetDetails("Port: open /dev/ttyUSB0");
    QCoreApplication::processEvents();
  }
  std::vector<QWidget*> Parts() {
    std::vector<QWidget*> parts;
    for (int i = 0; i < 7; ++i) parts.push_back(row.Panel(i));
    parts.push_back(row.Lamp());
    parts.push_back(row.Health());
    return parts;
  }
};

TEST_F(TRowFixture, WideEnoughEveryTextIsWholeAndTheStretchPanelTakesTheRest) {
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(row.Panel(i)->Elided()) << i;
    EXPECT_TRUE(row.Panel(i)->toolTip().isEmpty()) << i;
  }
  // Empty panels have their design widths.
  const TStatusRow fresh{kDesign, 6};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fresh.Panel(i)->width(), kDesign[static_cast<std::size_t>(i)]) << i;
  // Left to right in their order, the health text flush with the right end.
  EXPECT_GT(row.Panel(6)->width(), 400);
  EXPECT_EQ(row.Health()->geometry().right(), row.width() - 1);
  EXPECT_LT(row.Panel(6)->geometry().right(), row.Lamp()->geometry().left());
  EXPECT_LT(row.Lamp()->geometry().right(), row.Health()->geometry().left());
  EXPECT_EQ(row.Health()->toolTip(), "Port: open /dev/ttyUSB0");
}

TEST_F(TRowFixture, AtAnyWidthNothingOverlapsAndACutTextIsInItsTooltip) {
  for (int width : {1200, 841, 760, 600, 400, 200, 60, 0}) {
    row.resize(width, row.height());
    QCoreApplication::processEvents();
    const std::vector<QWidget*> parts = Parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        if (parts[i]->width() == 0 || parts[j]->width() == 0) continue;
        EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
            << width << ": " << parts[i]->objectName().toStdString() << " / " << parts[j]->objectName().toStdString();
        EXPECT_LT(parts[i]->geometry().left(), parts[j]->geometry().left()) << width;
      }
    }
    for (int i = 0; i < 7; ++i) {
      TPanelLabel* p = row.Panel(i);
      if (p->Elided()) {
        EXPECT_EQ(p->toolTip(), kTexts[i]) << width << ": " << i;
      } else {
        EXPECT_TRUE(p->toolTip().isEmpty()) << width << ": " << i;
      }
    }
    // The health text keeps its details; a cut text comes first.
    if (row.Health()->Elided()) {
      EXPECT_EQ(row.Health()->toolTip(), "Receiving\nPort: open /dev/ttyUSB0") << width;
    }
  }
}

TEST_F(TRowFixture, TheStretchPanelGivesUpItsRoomFirst) {
  // Just too narrow for everything whole: only the identity is cut.
  int whole = 0;
  for (int i = 0; i < 6; ++i) whole += row.Panel(i)->sizeHint().width();
  row.resize(whole + row.Health()->sizeHint().width() + 150, row.height());
  QCoreApplication::processEvents();
  EXPECT_TRUE(row.Panel(6)->Elided());
  EXPECT_TRUE(row.Panel(6)->ShownText().startsWith("HEWLETT"));
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(row.Panel(i)->Elided()) << i;
  EXPECT_FALSE(row.Health()->Elided());
}

TEST_F(TRowFixture, AValuePanelKeepsTheWidthOfItsWidestTextSoTheRowDoesNotShift) {
  const int before = row.Panel(3)->width();
  row.Panel(3)->ShowText("LIFE = 2147483647");
  QCoreApplication::processEvents();
  const int widest = row.Panel(3)->width();
  EXPECT_GT(widest, before);
  row.Panel(3)->ShowText("LIFE = 7");
  QCoreApplication::processEvents();
  EXPECT_EQ(row.Panel(3)->width(), widest);
  // The identity and the health text follow their texts.
  row.Health()->ShowText("Port absent: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  QCoreApplication::processEvents();
  const int healthWide = row.Health()->width();
  row.Health()->ShowText("Receiving");
  QCoreApplication::processEvents();
  EXPECT_LT(row.Health()->width(), healthWide);
}

}  // namespace
}  // namespace kavrel::core

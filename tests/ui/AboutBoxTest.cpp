#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>

#include "displays/ui/AboutUnit.h"

namespace kavrel::displays {
namespace {

TEST(AboutBox, TextsAndWorkingLink) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), "About Kavrel");
  EXPECT_TRUE(box.Maker->text().contains("Kavrel developers"));
  EXPECT_TRUE(box.Notice->text().contains("freeware"));
  EXPECT_TRUE(box.Notice->text().contains("liability"));
  // The link label opens the page itself: an anchor to the project page with external links on.
  EXPECT_TRUE(box.Link->openExternalLinks());
  EXPECT_TRUE(box.Link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
  EXPECT_TRUE(box.Link->text().contains(QString("href=\"%1\"").arg(kProjectPage)));
  box.show();
  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    box.grab().save(dir + "/about.png");
  }
  EXPECT_TRUE(box.isVisible());
}

}  // namespace
}  // namespace kavrel::displays

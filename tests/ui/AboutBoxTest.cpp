/*
 * Builds the about box from a fixed TAboutInfo and checks its title, maker, licence notice,
 * data-folder line and documentation link. The link must be a local-file URL that gives back the
 * documentation path unchanged, even when the path has a blank and a "#". The second test checks
 * that an empty documentation path gives a "not found" text with no link.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>

#include "displays/ui/AboutUnit.h"

namespace kavrel::displays {
namespace {

TAboutInfo Info(const QString& documentation) {
  TAboutInfo info;
  info.Version = "1.2.3";
  info.Licence = "GPL-3.0-or-later";
  info.DataFolder = "/home/ann/.local/share/kavrel (the user's data folder)";
  info.Documentation = documentation;
  return info;
}

TEST(AboutBox, LicenceFolderAndDocumentationLink) {
  // A documentation path with a blank and a "#", which must survive as one local-file link.
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString docs = base.path() + "/doc #1";
  ASSERT_TRUE(QDir().mkpath(docs));
  TAboutBox box(Info(docs));
  EXPECT_EQ(box.windowTitle(), "About Kavrel");
  EXPECT_TRUE(box.Maker->text().contains("Kavrel developers"));
  EXPECT_TRUE(box.Notice->text().contains("GPL-3.0-or-later"));
  EXPECT_TRUE(box.Notice->text().contains("GNU General Public License, version 3 or later"));
  EXPECT_TRUE(box.Notice->text().contains("liability"));
  EXPECT_EQ(box.Folder->text(), "Files: /home/ann/.local/share/kavrel (the user's data folder)");
  // No web address at all: the one link opens the shipped documentation folder.
  EXPECT_FALSE(box.Link->text().contains("http"));
  EXPECT_TRUE(box.Link->openExternalLinks());
  EXPECT_TRUE(box.Link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
  const QString text = box.Link->text();
  // The href value is cut out between `href="` and the next quote. When there is no href, indexOf
  // returns -1 and start becomes 5, so the assertion below stops the test.
  const int start = text.indexOf("href=\"") + 6;
  ASSERT_GT(start, 5);
  const QUrl url(text.mid(start, text.indexOf('"', start) - start));
  EXPECT_TRUE(url.isLocalFile());
  EXPECT_EQ(url.toLocalFile(), docs);
  box.show();
  // A picture is saved only when KAVREL_SCREENSHOT_DIR is set; either way the box must be visible.
  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    box.grab().save(dir + "/about.png");
  }
  EXPECT_TRUE(box.isVisible());
}

TEST(AboutBox, NoDocumentationFoundGivesNoLink) {
  // With an empty documentation path, the link label carries a plain notice instead of an anchor.
  TAboutBox box(Info(""));
  EXPECT_FALSE(box.Link->text().contains("href"));
  EXPECT_TRUE(box.Link->text().contains("not found"));
}

}  // namespace
}  // namespace kavrel::displays

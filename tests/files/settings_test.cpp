#include "files/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include "files/files_fixture.h"

namespace kestrova {
namespace {

// The station's keys, which forwarding reads, kept as written.
TEST(Settings, StationKeys) {
  const Settings s = ParseSettings(
      QByteArray("STATION = Home 1\nlocator=JN49fr\nLATITUDE= 49.73145N\r\nLongitude=-8.95564\nNORAD_ID=99999\n"),
      QStringLiteral("/opt/kestrova"));
  EXPECT_EQ(s.station, QStringLiteral("Home 1"));
  EXPECT_EQ(s.locator, QStringLiteral("JN49fr"));
  EXPECT_EQ(s.latitude, QStringLiteral("49.73145N"));
  EXPECT_EQ(s.longitude, QStringLiteral("-8.95564"));
  EXPECT_EQ(s.noradId, QStringLiteral("99999"));
}

TEST(Settings, Lines) {
  const struct {
    const char* text;
    const char* imagePath;
    bool button;
  } cases[] = {
      {"", "/opt/kestrova/", true},
      {"screenshot = no", "/opt/kestrova/", false},
      {"SCREENSHOT=Yes", "/opt/kestrova/", true},
      {"SCREENSHOT=NO\r\n", "/opt/kestrova/", false},
      {"SCREENSHOT=", "/opt/kestrova/", false},
      {"  Screenshot  =  yes  ", "/opt/kestrova/", true},
      {"SCREENSHOT=no\nSCREENSHOT=yes\n", "/opt/kestrova/", true},  // the last one holds
      {"# IMAGE_PATH=/x/\n#SCREENSHOT=no", "/opt/kestrova/", true},
      {"IMAGE_PATH = /tmp/Pics/", "/tmp/Pics/", true},                 // keeps its letter case
      {"image_path=/tmp/p\r\nIMAGE_PATH=/tmp/q\r\n", "/tmp/q", true},  // no slash added, no CR kept
      {"IMAGE_PATH /tmp/x\nSCREENSHOT no", "/opt/kestrova/", true},    // no "=": skipped
      {"IMAGE_PATH=/a=b/", "/a=b/", true},
      {"OTHER=1\n\nSCREENSHOT=maybe\n", "/opt/kestrova/", false},
      {"IMAGE_PATH=/tmp/\xE9t\xE9/", "/tmp/\xC3\xA9t\xC3\xA9/", true},    // Windows-1252 text
      {"\xEF\xBB\xBFIMAGE_PATH=/tmp/\xC3\xA9/", "/tmp/\xC3\xA9/", true},  // UTF-8 with BOM
  };
  for (const auto& c : cases) {
    const Settings s = ParseSettings(QByteArray(c.text), QStringLiteral("/opt/kestrova"));
    EXPECT_EQ(s.ImagePath, QString::fromUtf8(c.imagePath)) << c.text;
    EXPECT_EQ(s.snapshotButton, c.button) << c.text;
  }
}

TEST(Settings, ReadsConfIniInTheProgramFolderThenTheSystemFile) {
  QTemporaryDir dir, etc;
  const QString systemFile = etc.filePath("conf.ini");
  const Settings none = ReadSettings(dir.path(), systemFile);
  EXPECT_EQ(none.ImagePath, dir.path() + "/");
  EXPECT_TRUE(none.snapshotButton);

  ASSERT_TRUE(testing::WriteBytes(systemFile, "IMAGE_PATH=/var/pics/\n"));
  const Settings system = ReadSettings(dir.path(), systemFile);
  EXPECT_EQ(system.ImagePath, "/var/pics/");
  EXPECT_TRUE(system.snapshotButton);

  // The program folder's file wins; the system file is then not read at all.
  ASSERT_TRUE(testing::WriteBytes(dir.filePath("conf.ini"), "IMAGE_PATH=/srv/Snaps/\r\nSCREENSHOT=no\r\n"));
  const Settings read = ReadSettings(dir.path(), systemFile);
  EXPECT_EQ(read.ImagePath, "/srv/Snaps/");
  EXPECT_FALSE(read.snapshotButton);
}

TEST(Settings, InstalledProgramPutsPicturesInTheUsersFolder) {
  QTemporaryDir dir;
  EXPECT_EQ(DefaultPictureFolder(dir.path()), dir.path());
  for (const QString folder : {"/usr/bin", "/usr/local/bin/"}) {
    const QString pictures = DefaultPictureFolder(folder);
    EXPECT_TRUE(pictures == QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) ||
                pictures == QDir::homePath())
        << pictures.toStdString();
    EXPECT_EQ(ReadSettings(folder, dir.filePath("none.ini")).ImagePath, pictures + "/");
  }
}

}  // namespace
}  // namespace kestrova

// Every window test program runs with a configuration folder of its own,
// empty at its start and removed at its end: the limits file, settings or
// remembered archive of whoever runs the tests play no part, and the tests
// write nothing into theirs. A test that fills a folder of its own sets
// XDG_CONFIG_HOME again.

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

struct OwnConfigFolder {
  QTemporaryDir dir;
  OwnConfigFolder() {
    if (!dir.isValid()) qFatal("cannot make a configuration folder for the tests");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
  }
};

// Made before main, so before the application reads any setting.
const OwnConfigFolder ownConfigFolder;

}  // namespace

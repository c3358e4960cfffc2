/*
 * Tests ExportPath: the result keeps the input's folder and its file name up to the first dot,
 * then adds the given extension. Dots in folder names are ignored, and an empty input gives an
 * empty path.
 */
#include "files/exportpath.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(ExportPath, FolderPlusNameUpToItsFirstDot) {
  const struct {
    const char* input;
    const char* extension;
    const char* path;
  } cases[] = {
      {"/data/pass1.kss", ".csv", "/data/pass1.csv"},
      {"/data/pass1.kss", ".tlm", "/data/pass1.tlm"},
      {"/data.old/pass1.kss", ".csv", "/data.old/pass1.csv"},
      {"/data/pass1.2024.kss", ".csv", "/data/pass1.csv"},
      {"/data/noext", ".csv", "/data/noext.csv"},
      {"/data.d/noext", ".tlm", "/data.d/noext.tlm"},
      {"pass1.kss", ".csv", "pass1.csv"},
      {"/my data/pass 1.txt", ".csv", "/my data/pass 1.csv"},
      {"", ".csv", ""},
  };
  // A failing case prints its input path.
  for (const auto& c : cases)
    EXPECT_EQ(ExportPath(QString::fromUtf8(c.input), QString::fromUtf8(c.extension)), QString::fromUtf8(c.path))
        << c.input;
}

}  // namespace
}  // namespace kestrova

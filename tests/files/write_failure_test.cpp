// Every writer reports a file it cannot write with the system's reason and
// never leaves a half-written file in place of a previous one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include "files/csv.h"
#include "files/files_fixture.h"
#include "files/jsonl.h"
#include "files/report.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

// Caps the size of files this process may write (root included), so that a
// write fails part of the way through.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
  bool active_ = false;
};

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct Writer {
  const char* name;
  std::function<WriteResult(const QString&)> write;
};

class WriteFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes mixed = MixedType1Body();
    for (int i = 0; i < 50; ++i) store.AddType1(mixed.data(), "stamp");
    for (int ch = 0; ch < ChannelCount; ++ch) texts[ch] = Caption(ch);
    writers = {
        {"csv", [this](const QString& p) { return WriteCsvFile(store, QLocale::c(), p); }},
        {"tlm", [this](const QString& p) { return WriteReportFile(texts, texts, texts, p); }},
        {"jsonl", [this](const QString& p) { return WriteJsonLinesFile(store, p); }},
    };
  }
  RecordStore store;
  ChannelTexts texts;
  std::vector<Writer> writers;
  QTemporaryDir dir;
};

TEST_F(WriteFailureTest, UnreachableTargetsReportTheReason) {
  ASSERT_TRUE(WriteBytes(dir.filePath("plain"), "x"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  const std::pair<QString, QString> targets[] = {
      {dir.filePath("plain/out.csv"), SystemReason(ENOTDIR)},  // parent is a regular file
      {dir.filePath("folder"), "Filename refers to a directory"},
      {dir.filePath("missing/out.csv"), SystemReason(ENOENT)},
  };
  for (const Writer& w : writers) {
    for (const auto& [target, reason] : targets) {
      const WriteResult result = w.write(target);
      EXPECT_FALSE(result.ok) << w.name << " " << target.toStdString();
      EXPECT_EQ(result.error, reason) << w.name << " " << target.toStdString();
    }
  }
  EXPECT_EQ(ReadAll(dir.filePath("plain")), "x");
  EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

TEST_F(WriteFailureTest, FailedWriteKeepsThePreviousFile) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const QString path = dir.filePath(QStringLiteral("pass1.out"));
    ASSERT_TRUE(WriteBytes(path, "previous"));
    WriteResult result;
    {
      FileSizeLimit limit(1000);
      ASSERT_TRUE(limit.active());
      result = w.write(path);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, SystemReason(EFBIG));
    EXPECT_EQ(ReadAll(path), "previous");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pass1.out"});
  }
}

}  // namespace
}  // namespace kestrova

/*
 * Tests a file-backed record queue and a forwarder that keeps unsent frames in it. Each test opens
 * the spool at a fresh per-test path, appends Records, takes them one at a time with Front and
 * Commit, and checks what a later Open finds after a reopen, a SIGKILL, a torn tail, a full spool
 * or a second opener. Drain returns what a spool held in order, so comparing it with a Records
 * range checks both content and order.
 */
#include "forward/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "forward/forwarder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests out of each other's
    // directory; remove_all first drops whatever an aborted earlier run left.
    dir_ = fs::temp_directory_path() / ("kestrova-spool-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "a.spool").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A failed open is reported with its error and the null result is still returned.
  std::unique_ptr<ForwardSpool> Open(std::uint64_t capacity = 1 << 20) {
    std::string error;
    auto spool = ForwardSpool::Open(path_, capacity, &error);
    EXPECT_TRUE(spool) << error;
    return spool;
  }
  // Every waiting record, answering each.
  static std::vector<std::string> Drain(ForwardSpool& spool) {
    std::vector<std::string> out;
    std::string error;
    // Front yields nothing once no record waits; the error must still be empty afterwards, which
    // tells an emptied spool from a failed read.
    while (auto r = spool.Front(&error)) {
      out.push_back(*r);
      EXPECT_TRUE(spool.Commit(&error)) << error;
    }
    EXPECT_EQ(error, "");
    return out;
  }
  static std::vector<std::string> Records(int first, int n) {
    std::vector<std::string> out;
    for (int i = first; i < first + n; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i);
      // Records(2, 4) gives frame=002 through frame=005; the three-digit field keeps every record
      // the same length for the capacity arithmetic below.
      out.push_back("frame=" + std::string(number) + std::string(100, 'x'));  // 109 bytes
    }
    return out;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(SpoolTest, AppendCommitReopen) {
  std::string error;
  {
    auto spool = Open();
    EXPECT_EQ(spool->Append(Records(0, 5), &error), 5u);
    EXPECT_EQ(*spool->Front(&error), Records(0, 1)[0]);
    EXPECT_EQ(*spool->Front(&error), Records(0, 1)[0]);  // until answered, the same
    ASSERT_TRUE(spool->Commit(&error));
    ASSERT_TRUE(spool->Commit(&error));
    // Five appended and two committed leave three waiting, so Front alone never advanced.
    EXPECT_EQ(spool->Waiting(), 3u);
  }
  {
    auto spool = Open();
    EXPECT_EQ(spool->Waiting(), 3u);
    EXPECT_EQ(spool->Append(Records(5, 1), &error), 1u);
    // The three left from before, 002 to 004, come first, then 005 appended after the reopen.
    EXPECT_EQ(Drain(*spool), Records(2, 4));
  }
  auto spool = Open();
  EXPECT_EQ(spool->Waiting(), 0u);
  EXPECT_EQ(spool->FileSize(), ForwardSpool::HeaderSize);  // cut back once empty
}

// A process killed at any point (here: with SIGKILL, after appending and
// answering some) leaves the spool with exactly the unanswered records.
TEST_F(SpoolTest, KilledProcessLosesNothingAndRepeatsNothing) {
  for (const int answered : {0, 3, 10}) {
    fs::remove(path_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto spool = ForwardSpool::Open(path_, 1 << 20, &error);
      // A failure exits with a status instead of a signal, so the check after waitpid fails and
      // prints that status.
      if (!spool || spool->Append(Records(0, 10), &error) != 10) ::_exit(3);
      for (int i = 0; i < answered; ++i)
        if (!spool->Front(&error) || !spool->Commit(&error)) ::_exit(4);
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // This reopen succeeds only because the killed child's hold on the file ended with it.
    auto spool = Open();
    EXPECT_EQ(Drain(*spool), Records(answered, 10 - answered)) << answered;
  }
}

TEST_F(SpoolTest, RecordCutShortByACrashIsCutOff) {
  std::string error;
  // The spool from this Open is destroyed at the end of the statement, so the file is closed
  // before bytes are added to its end.
  Open()->Append(Records(0, 2), &error);
  const auto whole = fs::file_size(path_);
  {
    std::ofstream tail(path_, std::ios::binary | std::ios::app);
    tail.write("\x40\x00\x00\x00garbage", 11);  // a record's length, and less than it
  }
  auto spool = Open();
  // All 11 appended bytes count as recovered and are cut, leaving the file as the two whole
  // records left it.
  EXPECT_EQ(spool->Recovered(), 11u);
  EXPECT_EQ(fs::file_size(path_), whole);
  EXPECT_EQ(spool->Append(Records(2, 1), &error), 1u);
  EXPECT_EQ(Drain(*spool), Records(0, 3));
}

TEST_F(SpoolTest, BoundedCompactedAndRefusedWhenFull) {
  std::string error;
  // 121 per record is 109 bytes of payload plus a 12-byte head.
  const std::uint64_t capacity = ForwardSpool::HeaderSize + 40 * 121;  // 40 records of 109 bytes and their heads
  auto spool = Open(capacity);
  EXPECT_EQ(spool->Append(Records(0, 30), &error), 30u);
  // Thirty already fill 30 of the 40 places, so only ten more fit, and a partial take is not an
  // error.
  EXPECT_EQ(spool->Append(Records(30, 20), &error), 10u);  // full: 10 of 20 taken
  EXPECT_EQ(error, "");
  // Answering 25 leaves records 25 to 39, fifteen, waiting; adding 25 more needs all 40 places, so
  // the answered ones must be dropped first.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(spool->Front(&error) && spool->Commit(&error));
  // Room made by moving the 15 waiting to a fresh file.
  EXPECT_EQ(spool->Append(Records(40, 25), &error), 25u);
  EXPECT_LE(fs::file_size(path_), capacity);
  EXPECT_FALSE(fs::exists(path_ + ".new"));
  spool.reset();
  auto reopened = Open(capacity);
  std::vector<std::string> expected = Records(25, 15);
  for (const std::string& r : Records(40, 25)) expected.push_back(r);
  EXPECT_EQ(Drain(*reopened), expected);
}

TEST_F(SpoolTest, OneProcessAtATimeAndOnlyItsOwnFiles) {
  auto first = Open();
  std::string error;
  // A second Open of the same path fails while the first spool is alive, even within one process.
  EXPECT_FALSE(ForwardSpool::Open(path_, 1 << 20, &error));
  EXPECT_EQ(error, "in use by another forwarding process");
  first.reset();
  EXPECT_TRUE(ForwardSpool::Open(path_, 1 << 20, &error)) << error;
  const std::string other = (dir_ / "capture.kss").string();
  std::ofstream(other) << "\xC0\x09 2026-12-13 08:31:07 UTC\xC0 and more than a header's worth of bytes, surely";
  EXPECT_FALSE(ForwardSpool::Open(other, 1 << 20, &error));
  EXPECT_EQ(error, "not a forwarding spool");
}

// A server that is not there: every frame waits in the spool, and the next
// forwarder to that URL finds them.
TEST_F(SpoolTest, ForwarderKeepsWhatItCannotSend) {
  // A port nobody listens on: bound, never listening.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address asks for port zero, so the system picks a free port that getsockname reads
  // back; with no listen, connections there are never accepted.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://user:pw@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/telemetry";
  std::vector<std::string> notices;
  {
    Forwarder forwarder(ParseForwardTarget(url), [&](const std::string& t) { notices.push_back(t); });
    std::string error;
    ASSERT_TRUE(forwarder.Start(path_, Forwarder::DefaultSpoolCapacity, &error)) << error;
    for (const std::string& r : Records(0, 20)) forwarder.Add(r);
    // The 300 ms bound keeps Finish from waiting on a server that never answers; it must return
    // 20, the count of frames added.
    EXPECT_EQ(forwarder.Finish(std::chrono::milliseconds(300)), 20u);
    const Forwarder::Counts c = forwarder.Current();
    EXPECT_EQ(c.sent, 0u);
    EXPECT_FALSE(c.reachable);
    EXPECT_NE(forwarder.StatusText().find("20 waiting in the spool"), std::string::npos) << forwarder.StatusText();
  }
  ::close(sock);
  ASSERT_FALSE(notices.empty());
  for (const std::string& n : notices) EXPECT_EQ(n.find("pw"), std::string::npos) << n;
  // The first notice shows the URL with its user and password replaced by ***.
  EXPECT_EQ(notices[0].rfind("http://***@127.0.0.1:", 0), 0u) << notices[0];
  // The forwarder was destroyed with its scope, so a plain Open of the same file finds all 20
  // frames in order.
  EXPECT_EQ(Drain(*Open()), Records(0, 20));
}

}  // namespace
}  // namespace kestrova

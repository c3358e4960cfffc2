// What an export does to the file it is given: the same file as an input is
// refused, a FIFO or device is written and kept, a replaced file keeps its
// permission bits, and names are bytes, not text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <functional>

#include "files/csv.h"
#include "files/files_fixture.h"
#include "files/jsonl.h"
#include "files/linkrule.h"
#include "files/nativepath.h"
#include "files/report.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

struct Writer {
  const char* name;
  std::function<WriteResult(const QString&)> write;
};

class OutputTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const Bytes mixed = MixedType1Body();
    for (int i = 0; i < 3; ++i) store.AddType1(mixed.data(), "stamp");
    for (int ch = 0; ch < ChannelCount; ++ch) texts[ch] = Caption(ch);
    writers = {
        {"csv", [this](const QString& p) { return WriteCsvFile(store, QLocale::c(), p); }},
        {"tlm", [this](const QString& p) { return WriteReportFile(texts, texts, texts, p); }},
        {"jsonl", [this](const QString& p) { return WriteJsonLinesFile(store, p); }},
    };
  }
  QByteArray Native(const QString& name) const { return QFile::encodeName(dir.filePath(name)); }
  RecordStore store;
  ChannelTexts texts;
  std::vector<Writer> writers;
  QTemporaryDir dir;
};

mode_t Mode(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 ? st.st_mode : 0;
}

TEST(NativePath, NamesAreBytes) {
  const QByteArray cases[] = {"plain.kss",    "caf\xC3\xA9.kss", "caf\xE9.kss",      "\xFF\xFE",         "a\xC3",
                              "\xED\xA0\x80", "\xC0\xAF",        "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80", "\x80x\xBF"};
  for (const QByteArray& bytes : cases) {
    const QString path = PathFromNative(bytes);
    EXPECT_EQ(NativePath(path), bytes) << bytes.toHex().toStdString();
    // Valid UTF-8 reads as the text it is, as Qt reads it.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
      EXPECT_EQ(path, QString::fromUtf8(bytes));
    }
  }
  EXPECT_EQ(ShownPath(PathFromNative("caf\xE9\n.kss")), QStringLiteral("caf\\xE9\\x0A.kss"));
  // A dialog's text with a replacement character for a lost byte names no
  // file; one whose file really has that character does.
  QTemporaryDir dir;
  const QString real = dir.filePath(QString::fromUtf8("r\xEF\xBF\xBD.kss"));
  ASSERT_TRUE(WriteBytes(real, "x"));
  EXPECT_EQ(ChosenPath(real), real);
  EXPECT_EQ(ChosenPath(dir.filePath(QString::fromUtf8("lost\xEF\xBF\xBD.kss"))), std::nullopt);
  EXPECT_EQ(ChosenPath(dir.filePath("plain.kss")), dir.filePath("plain.kss"));
  // A dropped URL keeps the bytes.
  EXPECT_EQ(NativePath(*ChosenPath(QUrl(QStringLiteral("file:///tmp/caf%E9.kss")))), QByteArray("/tmp/caf\xE9.kss"));
}

TEST_F(OutputTargetTest, SameFileAsAnInputByNameHardOrSymbolicLink) {
  const QString input = dir.filePath("x.csv");
  ASSERT_TRUE(WriteBytes(input, "capture"));
  ASSERT_EQ(::link(Native("x.csv"), Native("hard.csv")), 0);
  ASSERT_EQ(::symlink(Native("x.csv"), Native("soft.csv")), 0);
  ASSERT_TRUE(WriteBytes(dir.filePath("other.csv"), "other"));
  const QStringList inputs = {dir.filePath("a.kss"), input};
  EXPECT_TRUE(IsInputOfRun(input, inputs));
  EXPECT_TRUE(IsInputOfRun(dir.filePath("hard.csv"), inputs));
  EXPECT_TRUE(IsInputOfRun(dir.filePath("soft.csv"), inputs));
  EXPECT_TRUE(IsInputOfRun(dir.filePath("./x.csv"), {dir.filePath("soft.csv")}));
  EXPECT_FALSE(IsInputOfRun(dir.filePath("other.csv"), inputs));
  EXPECT_FALSE(IsInputOfRun(dir.filePath("new.csv"), inputs));
  EXPECT_FALSE(IsInputOfRun(input, {}));
  EXPECT_EQ(InputOfRunMessage("x.csv"), "x.csv: is an input of this run, not overwritten");
}

TEST_F(OutputTargetTest, FifoIsWrittenAndStaysAFifo) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const QByteArray fifo = Native("out.fifo");
    ::unlink(fifo.constData());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The reading end is open first (so the writer's open does not wait)
    // and holds what was written: the outputs are small.
    const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const WriteResult result = w.write(dir.filePath("out.fifo"));
    QByteArray received;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) received.append(buf, n);
    ::close(fd);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(S_ISFIFO(Mode(fifo)));
    EXPECT_FALSE(received.isEmpty());
    // The bytes are what a regular file gets.
    ASSERT_TRUE(w.write(dir.filePath("plain.out")).ok);
    EXPECT_EQ(received, ReadAll(dir.filePath("plain.out")));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

TEST_F(OutputTargetTest, ReplacedFileKeepsItsPermissionBitsAndLinks) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const QByteArray path = Native("kept.out");
    ASSERT_TRUE(WriteBytes(dir.filePath("kept.out"), "previous"));
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    ASSERT_TRUE(w.write(dir.filePath("kept.out")).ok);
    EXPECT_EQ(Mode(path) & 07777, 0640u);
    EXPECT_NE(ReadAll(dir.filePath("kept.out")), "previous");

    // Through a symbolic link: the link stays, its target is written.
    ::unlink(Native("link.out").constData());
    ASSERT_EQ(::symlink(path.constData(), Native("link.out").constData()), 0);
    ASSERT_TRUE(WriteBytes(dir.filePath("kept.out"), "previous"));
    ASSERT_TRUE(w.write(dir.filePath("link.out")).ok);
    EXPECT_TRUE(S_ISLNK(Mode(Native("link.out"))));
    EXPECT_NE(ReadAll(dir.filePath("kept.out")), "previous");

    // A new file gets the usual bits: 0666 less the umask.
    const mode_t mask = ::umask(022);
    ::unlink(Native("new.out").constData());
    ASSERT_TRUE(w.write(dir.filePath("new.out")).ok);
    ::umask(mask);
    EXPECT_EQ(Mode(Native("new.out")) & 07777, 0644u);
  }
}

// A read-only file: root may replace it and it stays read-only; any other
// user is refused with the reason, and the file stays as it was. The refusal
// runs as "nobody" in a child process when the tests run as root.
TEST_F(OutputTargetTest, ReadOnlyFileIsRefusedForUsersAndStaysReadOnlyForRoot) {
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const QString file = dir.filePath("ro.out");
    ::unlink(QFile::encodeName(file).constData());
    ASSERT_TRUE(WriteBytes(file, "previous"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    auto refused = [&] {
      const WriteResult r = w.write(file);
      return !r.ok && r.error.contains(QStringLiteral("(mode 0444), not replaced")) && ReadAll(file) == "previous";
    };
    if (::geteuid() != 0) {
      EXPECT_TRUE(refused());
      continue;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && refused() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(w.write(file).ok);
    EXPECT_NE(ReadAll(file), "previous");
    EXPECT_EQ(Mode(QFile::encodeName(file)) & 07777, 0444u);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
}

TEST(LinkRule, FollowsAsProtectedSymlinksDoes) {
  constexpr uid_t me = 1000, other = 1001, root = 0;
  constexpr mode_t shared = S_IFDIR | 01777, sticky = S_IFDIR | 01755, open = S_IFDIR | 0777;
  struct Case {
    uid_t linkOwner, folderOwner;
    mode_t folderMode;
    uid_t follower;
    bool follows;
  } const cases[] = {
      {me, root, shared, me, true},              // one's own link, in /tmp
      {other, root, shared, me, false},          // planted in /tmp
      {other, root, shared, root, false},        // root is no exception
      {other, other, shared, me, true},          // the folder's owner's link
      {other, root, open, me, true},             // world-writable, not sticky
      {other, root, sticky, me, true},           // sticky, not world-writable
      {other, root, S_IFDIR | 01770, me, true},  // group-writable only
      {root, root, shared, me, true},            // the folder's owner (root) made it
      {other, me, shared, me, false},            // in my shared folder, by another
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayFollowLink({c.linkOwner, c.folderOwner, c.folderMode}, c.follower), c.follows)
        << c.linkOwner << ' ' << c.folderOwner << ' ' << std::oct << c.folderMode << ' ' << std::dec << c.follower;
}

// Links followed one by one as the system does: relative targets from the
// link's folder, ".." from the folder a link led to, chains, a name not
// there yet, loops.
TEST_F(OutputTargetTest, LinksAreResolvedAsTheSystemDoes) {
  const std::string root = QFile::encodeName(dir.path()).toStdString();
  ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
  ASSERT_EQ(::symlink("../t.txt", (root + "/a/up").c_str()), 0);
  ASSERT_EQ(::symlink("a/b/../up", (root + "/rel").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/a/b").c_str(), (root + "/deep").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (root + "/loop").c_str()), 0);
  struct Case {
    std::string path, resolved;
  } const cases[] = {
      {root + "/a/up", root + "/t.txt"},
      {root + "/rel", root + "/t.txt"},
      {root + "/deep/../up", root + "/t.txt"},  // ".." of a/b, where the link led
      {root + "/deep/new/x.csv", root + "/a/b/new/x.csv"},
      {root + "/./a//b/", root + "/a/b"},
  };
  for (const Case& c : cases) {
    const ResolvedPath r = ResolveForWriting(c.path);
    EXPECT_TRUE(r.Ok()) << c.path;
    EXPECT_EQ(r.path, c.resolved) << c.path;
  }
  EXPECT_EQ(ResolveForWriting(root + "/loop").error, ELOOP);
}

// In a sticky world-writable folder: a link of another user is refused by
// every writer, naming the path and writing nothing, also when it is a
// folder on the way or the last of a chain; one's own link is written
// through and stays a link. Runs as root (the link is given to "nobody").
TEST_F(OutputTargetTest, LinkOfAnotherUserInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const QString shared = dir.filePath("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString victim = dir.filePath("victim.txt");
  const QByteArray victimNative = QFile::encodeName(victim);
  auto plant = [&](const QString& name, const QByteArray& to, uid_t owner) {
    const QByteArray link = QFile::encodeName(shared + '/' + name);
    ASSERT_EQ(::symlink(to.constData(), link.constData()), 0);
    ASSERT_EQ(::lchown(link.constData(), owner, owner), 0);
  };
  plant("planted.out", victimNative, 65534);
  plant("folder", QFile::encodeName(dir.path()), 65534);
  plant("mine.out", "chain.out", 0);
  plant("chain.out", victimNative, 65534);
  plant("own.out", victimNative, 0);
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(WriteBytes(victim, "precious"));
    for (const QString& path : {shared + "/planted.out", shared + "/folder/victim.txt", shared + "/mine.out"}) {
      const WriteResult r = w.write(path);
      EXPECT_FALSE(r.ok) << path.toStdString();
      EXPECT_TRUE(r.error.contains("a symbolic link of another user (uid 65534) in a folder others may write to"))
          << r.error.toStdString();
      EXPECT_EQ(ReadAll(victim), "precious");
    }
    // The link on the way is named when it is not the path given.
    EXPECT_TRUE(w.write(shared + "/mine.out").error.startsWith(shared + "/chain.out: "));
    const WriteResult own = w.write(shared + "/own.out");
    EXPECT_TRUE(own.ok) << own.error.toStdString();
    EXPECT_NE(ReadAll(victim), "precious");
    EXPECT_TRUE(S_ISLNK(Mode(QFile::encodeName(shared + "/own.out"))));
  }
  // No temporary file was left anywhere.
  for (const QString& folder : {shared, dir.path()})
    EXPECT_TRUE(QDir(folder).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(OutputTargetTest, NameThatIsNotUtf8IsWrittenExactly) {
  const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xE9.csv";
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    ::unlink(name.constData());
    ASSERT_TRUE(w.write(PathFromNative(name)).ok);
    EXPECT_TRUE(S_ISREG(Mode(name)));
  }
  // That name and nothing else (Qt's own listing cannot name it).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(QFile::encodeName(dir.path()).toStdString()))
    names.push_back(entry.path().filename().native());
  EXPECT_EQ(names, std::vector<std::string>{"caf\xE9.csv"});
  std::filesystem::remove(name.toStdString());  // QTemporaryDir cannot name it
}

}  // namespace
}  // namespace kestrova

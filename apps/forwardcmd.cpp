/*
 * Forwards capture files offline with the --forward option. StartForwarding builds a ForwardRun
 * from the options and the settings read from the command's directory. RunForwardFiles then feeds
 * it each file in blocks of 1 MiB, calling EndOfInput after every file. FinishForwarding closes
 * the run, waiting a bounded time for frames still held. Every message goes to standard error,
 * prefixed with the program name.
 */
#include "apps/forwardcmd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "files/nativepath.h"
#include "files/settings.h"
#include "present/escape.h"

namespace kestrova {

namespace {

// Also handed to ForwardRun::Start as the run's own way to report, so each line is flushed at once
// rather than left in a buffer.
void Message(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", DecodeProgram, qUtf8Printable(text));
  std::fflush(stderr);
}

// How long the end of a run waits for a server that answers nothing.
constexpr std::chrono::seconds FinalForwardWait{10};

}  // namespace

std::unique_ptr<ForwardRun> StartForwarding(const ForwardOptions& options, const QString& station,
                                            const QString& recording, int& status) {
  QString error;
  std::unique_ptr<ForwardRun> run = ForwardRun::Start(options.urls, ReadSettings(CommandDir()), station, recording,
                                                      options.spoolDir, &Message, &error, &status);
  if (!run) {
    Message(QStringLiteral("--forward: ") + error);
    return nullptr;
  }
  for (const QString& line : run->Started()) Message(line);
  return run;
}

// Only forwarders that still hold frames and cannot reach their server are named, before Finish
// blocks for up to FinalForwardWait.
bool FinishForwarding(ForwardRun& run) {
  for (const auto& f : run.Forwarders())
    if (f->Current().waiting > 0 && !f->Current().reachable)
      Message(QStringLiteral("waiting up to %1 s for %2")
                  .arg(FinalForwardWait.count())
                  .arg(EscapeControls(QString::fromStdString(f->Target().shown))));
  QStringList summary;
  const bool ok = run.Finish(FinalForwardWait, &summary);
  for (const QString& line : summary) Message(line);
  return ok;
}

int RunForwardFiles(const ForwardOptions& options, const QString& station, const QStringList& files) {
  int status = 0;
  std::unique_ptr<ForwardRun> run = StartForwarding(options, station, QString(), status);
  if (!run) return status;
  run->SetWaiting(true);
  bool readOk = true;
  // One reusable buffer of 1 << 20 = 1,048,576 bytes; each read hands at most that much to the
  // run.
  std::vector<std::uint8_t> block(1 << 20);
  for (const QString& file : files) {
    const int fd = ::open(NativePath(file).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is reported and skipped; the other files are still forwarded,
    // and the exit status becomes 1.
    if (fd < 0) {
      Message(ShownPath(file) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)) +
              QStringLiteral(", not forwarded"));
      readOk = false;
      continue;
    }
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Message(ShownPath(file) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        readOk = false;
      }
      // A read error ends the file like end of file: the blocks already read stay forwarded, and
      // EndOfInput still follows.
      if (n <= 0) break;
      run->AddBlock(block.data(), static_cast<std::size_t>(n), {});
    }
    ::close(fd);
    run->EndOfInput();
  }
  // FinishForwarding runs first, even after a read failure; either failure gives status 1.
  return FinishForwarding(*run) && readOk ? 0 : 1;
}

}  // namespace kestrova

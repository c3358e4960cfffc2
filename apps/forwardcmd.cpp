#include "apps/forwardcmd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "files/nativepath.h"
#include "files/settings.h"
#include "forward/form.h"
#include "forward/target.h"
#include "present/escape.h"

namespace kestrova {

namespace {

void Message(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", DecodeProgram, qUtf8Printable(text));
  std::fflush(stderr);
}

// Texts from a server or a URL are untrusted: escaped before they reach the terminal.
void Notice(const std::string& text) {
  Message(EscapeControls(QString::fromUtf8(text.data(), qsizetype(text.size()))));
}

// How long the end of a run waits for a server that answers nothing.
constexpr std::chrono::seconds FinalForwardWait{10};

}  // namespace

QString DefaultSpoolDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestrova/forward");
}

ForwardRun::ForwardRun(const ForwardStation& station)
    : feed_(station, [this](std::string body) {
        for (const auto& f : forwarders_) waiting_ ? f->AddWaiting(body) : f->Add(body);
      }) {}

std::unique_ptr<ForwardRun> ForwardRun::Start(const ForwardOptions& options, const QString& stationName,
                                              const QString& recording, int& status) {
  status = 2;
  const Settings settings = ReadSettings(CommandDir());
  ForwardStation station;
  station.source = (stationName.isEmpty() ? settings.station : stationName).toStdString();
  station.locator = settings.locator.toStdString();
  station.noradId = settings.noradId.trimmed().toStdString();
  if (station.source.empty()) {
    Message(QStringLiteral("--forward: no station: set STATION in conf.ini"));
    return nullptr;
  }
  if (station.noradId.empty() || station.noradId.find_first_not_of("0123456789") != std::string::npos) {
    Message(QStringLiteral("--forward: NORAD_ID in conf.ini must be the satellite's catalogue number, not '%1'")
                .arg(EscapeControls(settings.noradId)));
    return nullptr;
  }
  const std::optional<double> lat = ParseCoordinate(settings.latitude.toStdString(), "NS", 90);
  const std::optional<double> lon = ParseCoordinate(settings.longitude.toStdString(), "EW", 180);
  if (!lat || !lon) {
    Message(QStringLiteral("--forward: LATITUDE and LONGITUDE in conf.ini must give the station's position in "
                           "degrees (e.g. 49.73145N and 8.95564E), not '%1' and '%2'")
                .arg(EscapeControls(settings.latitude), EscapeControls(settings.longitude)));
    return nullptr;
  }
  station.latitude = *lat;
  station.longitude = *lon;

  std::unique_ptr<ForwardRun> run(new ForwardRun(station));
  QString folder = options.spoolDir;
  if (folder.isEmpty() && recording.isEmpty()) folder = DefaultSpoolDir();
  if (!folder.isEmpty() && !QDir().mkpath(folder)) {
    Message(ShownPath(folder) + QStringLiteral(": cannot make the spool folder"));
    status = 1;
    return nullptr;
  }
  QStringList spools;
  for (const QString& url : options.urls) {
    ForwardTarget target = ParseForwardTarget(url.toStdString());
    if (!target.error.empty()) {
      Message(QStringLiteral("--forward %1: %2")
                  .arg(EscapeControls(QString::fromStdString(ShownUrl(url.toStdString()))),
                       QString::fromStdString(target.error)));
      return nullptr;
    }
    const QString name = QString::fromStdString(SpoolFileName(target));
    const QString spool = folder.isEmpty() ? recording + QLatin1Char('.') + name : folder + QLatin1Char('/') + name;
    if (spools.contains(spool)) {
      Message(QStringLiteral("--forward %1 is given twice").arg(EscapeControls(QString::fromStdString(target.shown))));
      return nullptr;
    }
    spools << spool;
    auto forwarder = std::make_unique<Forwarder>(std::move(target), &Notice);
    std::string error;
    if (!forwarder->Start(NativePath(spool).toStdString(), Forwarder::DefaultSpoolCapacity, &error)) {
      Message(ShownPath(spool) + QStringLiteral(": ") + QString::fromLocal8Bit(error.c_str()));
      status = 1;
      return nullptr;
    }
    const std::uint64_t waiting = forwarder->Current().waiting;
    Message(
        QStringLiteral("forwarding to %1, spool %2%3")
            .arg(EscapeControls(QString::fromStdString(forwarder->Target().shown)), ShownPath(spool),
                 waiting ? QStringLiteral(" (%1 frames from before wait there: sent first)").arg(waiting) : QString()));
    run->forwarders_.push_back(std::move(forwarder));
  }
  status = 0;
  return run;
}

bool ForwardRun::Finish(std::chrono::milliseconds quiet) {
  bool ok = true;
  for (const auto& f : forwarders_) {
    if (f->Current().waiting > 0 && !f->Current().reachable)
      Message(QStringLiteral("waiting up to %1 s for %2")
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(quiet).count())
                  .arg(EscapeControls(QString::fromStdString(f->Target().shown))));
    const std::uint64_t left = f->Finish(quiet);
    const Forwarder::Counts c = f->Current();
    QString text =
        QStringLiteral("%1: %2 frames sent").arg(EscapeControls(QString::fromStdString(f->Target().shown))).arg(c.sent);
    if (c.refused) text += QStringLiteral(", %1 refused by the server").arg(c.refused);
    if (c.dropped) text += QStringLiteral(", %1 dropped (the spool was full)").arg(c.dropped);
    if (left)
      text += QStringLiteral(", %1 wait in the spool %2 for the next run forwarding there")
                  .arg(left)
                  .arg(ShownPath(PathFromNative(QByteArray::fromStdString(f->SpoolPath()))));
    Message(text);
    ok = ok && c.refused == 0 && c.dropped == 0 && left == 0;
  }
  if (feed_.Untimed())
    Message(QStringLiteral("%1 of the satellite's frames had no time (no metadata stamp) and were not forwarded")
                .arg(feed_.Untimed()));
  return ok;
}

int RunForwardFiles(const ForwardOptions& options, const QString& station, const QStringList& files) {
  int status = 0;
  std::unique_ptr<ForwardRun> run = ForwardRun::Start(options, station, QString(), status);
  if (!run) return status;
  run->SetWaiting(true);
  bool readOk = true;
  std::vector<std::uint8_t> block(1 << 20);
  for (const QString& file : files) {
    const int fd = ::open(NativePath(file).constData(), O_RDONLY | O_CLOEXEC);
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
      if (n <= 0) break;
      run->AddBlock(block.data(), static_cast<std::size_t>(n), {});
    }
    ::close(fd);
    run->EndOfInput();
  }
  return run->Finish(FinalForwardWait) && readOk ? 0 : 1;
}

}  // namespace kestrova

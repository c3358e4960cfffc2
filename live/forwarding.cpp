/*
 * Sets up and ends the forwarding of received frames. Start checks the station settings, builds
 * one Forwarder per URL with its own spool file, and returns a ForwardRun whose FormFeed hands
 * each formed body to every Forwarder. Blocks enter through AddBlock. While running, StatusTexts
 * and NeedsAttention read the forwarders' counts, and Finish drains each forwarder and sums up
 * what was sent, refused, dropped or left. On failure Start fills error and status and returns
 * nullptr.
 */
#include "live/forwarding.h"

#include <QDir>
#include <QStandardPaths>

#include "files/nativepath.h"
#include "forward/form.h"
#include "forward/target.h"
#include "present/escape.h"

namespace kestrova {

namespace {

// Escapes control characters in text that comes from URLs, servers or spools before it reaches the
// operator.
QString Shown(const std::string& text) {
  return EscapeControls(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

}  // namespace

QString DefaultSpoolDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestrova/forward");
}

ForwardRun::ForwardRun(const ForwardStation& station)
    : feed_(station, [this](std::string body) {
        // waiting_ is read for each body, so SetWaiting applies from the next frame on; every
        // forwarder receives the same body.
        for (const auto& f : forwarders_) waiting_ ? f->AddWaiting(body) : f->Add(body);
      }) {}

std::unique_ptr<ForwardRun> ForwardRun::Start(const QStringList& urls, const Settings& settings,
                                              const QString& stationName, const QString& recording,
                                              const QString& spoolDir, NoticeHandler notice, QString* error,
                                              int* status) {
  *status = 2;
  ForwardStation station;
  // A non-empty stationName replaces STATION from the settings.
  station.source = (stationName.isEmpty() ? settings.station : stationName).toStdString();
  station.locator = settings.locator.toStdString();
  station.noradId = settings.noradId.trimmed().toStdString();
  if (station.source.empty()) {
    *error = QStringLiteral("forwarding needs the station's name: set STATION in conf.ini");
    return nullptr;
  }
  // After trimming, NORAD_ID must be decimal digits only: ' 12345 ' passes, while '12a' and an
  // empty value fail.
  if (station.noradId.empty() || station.noradId.find_first_not_of("0123456789") != std::string::npos) {
    *error = QStringLiteral("forwarding needs NORAD_ID in conf.ini: the satellite's catalogue number, not '%1'")
                 .arg(EscapeControls(settings.noradId));
    return nullptr;
  }
  // Each axis gets its hemisphere letters and maximum magnitude; if either coordinate fails, the
  // run is refused.
  const std::optional<double> lat = ParseCoordinate(settings.latitude.toStdString(), "NS", 90);
  const std::optional<double> lon = ParseCoordinate(settings.longitude.toStdString(), "EW", 180);
  if (!lat || !lon) {
    *error = QStringLiteral(
                 "forwarding needs LATITUDE and LONGITUDE in conf.ini: the station's position in degrees (e.g. "
                 "49.73145N and 8.95564E), not '%1' and '%2'")
                 .arg(EscapeControls(settings.latitude), EscapeControls(settings.longitude));
    return nullptr;
  }
  station.latitude = *lat;
  station.longitude = *lon;

  // The run is created before the spools are opened so that each Forwarder can be stored in it. On
  // any later failure the unique_ptr destroys it, together with the forwarders already started.
  std::unique_ptr<ForwardRun> run(new ForwardRun(station));
  QString folder = spoolDir;
  // With a recording and no folder, spools sit beside the recording; only with neither is the
  // default folder used. A folder that cannot be made gives status 1, like a spool that cannot be
  // opened.
  if (folder.isEmpty() && recording.isEmpty()) folder = DefaultSpoolDir();
  if (!folder.isEmpty() && !QDir().mkpath(folder)) {
    *error = ShownPath(folder) + QStringLiteral(": cannot make the spool folder");
    *status = 1;
    return nullptr;
  }
  QStringList spools;
  for (const QString& url : urls) {
    ForwardTarget target = ParseForwardTarget(url.toStdString());
    if (!target.error.empty()) {
      *error = QStringLiteral("%1: %2").arg(Shown(ShownUrl(url.toStdString())), QString::fromStdString(target.error));
      return nullptr;
    }
    const QString name = QString::fromStdString(SpoolFileName(target));
    const QString spool = folder.isEmpty() ? recording + QLatin1Char('.') + name : folder + QLatin1Char('/') + name;
    // Two URLs that map to the same spool path would share one spool, so the second one is
    // refused.
    if (spools.contains(spool)) {
      *error = QStringLiteral("%1 is given twice").arg(Shown(target.shown));
      return nullptr;
    }
    spools << spool;
    // The handler is captured by value, so it stays usable from forwarder threads after Start
    // returns.
    auto forwarder = std::make_unique<Forwarder>(std::move(target), [notice](const std::string& text) {
      if (notice) notice(Shown(text));
    });
    std::string why;
    if (!forwarder->Start(NativePath(spool).toStdString(), Forwarder::DefaultSpoolCapacity, &why)) {
      *error = ShownPath(spool) + QStringLiteral(": ") + QString::fromLocal8Bit(why.c_str());
      *status = 1;
      return nullptr;
    }
    // Frames already in the spool before this run are counted here and mentioned in the started
    // line.
    const std::uint64_t waiting = forwarder->Current().waiting;
    run->started_ << QStringLiteral("forwarding to %1, spool %2%3")
                         .arg(Shown(forwarder->Target().shown), ShownPath(spool),
                              waiting ? QStringLiteral(" (%1 frames from before wait there: sent first)").arg(waiting)
                                      : QString());
    run->forwarders_.push_back(std::move(forwarder));
  }
  *status = 0;
  return run;
}

QStringList ForwardRun::StatusTexts() const {
  QStringList texts;
  for (const auto& f : forwarders_) texts << Shown(f->StatusText());
  return texts;
}

bool ForwardRun::NeedsAttention() const {
  for (const auto& f : forwarders_) {
    const Forwarder::Counts c = f->Current();
    // One forwarder that is unreachable, full or has dropped frames is enough to return true.
    if (!c.reachable || c.full || c.dropped) return true;
  }
  return false;
}

bool ForwardRun::Finish(std::chrono::milliseconds quiet, QStringList* summary) {
  bool ok = true;
  for (const auto& f : forwarders_) {
    const std::uint64_t left = f->Finish(quiet);
    const Forwarder::Counts c = f->Current();
    QString text = QStringLiteral("%1: %2 frames sent").arg(Shown(f->Target().shown)).arg(c.sent);
    if (c.refused) text += QStringLiteral(", %1 refused by the server").arg(c.refused);
    if (c.dropped) text += QStringLiteral(", %1 dropped (the spool was full)").arg(c.dropped);
    if (left)
      text += QStringLiteral(", %1 wait in the spool %2 for the next run forwarding there")
                  .arg(left)
                  .arg(ShownPath(PathFromNative(QByteArray::fromStdString(f->SpoolPath()))));
    *summary << text;
    // ok stays true only while every target has nothing refused, dropped or left.
    ok = ok && c.refused == 0 && c.dropped == 0 && left == 0;
  }
  // Frames without a time are reported in the summary, but they do not make the result false.
  if (feed_.Untimed())
    *summary << QStringLiteral("%1 of the satellite's frames had no time (no metadata stamp) and were not forwarded")
                    .arg(feed_.Untimed());
  return ok;
}

}  // namespace kestrova

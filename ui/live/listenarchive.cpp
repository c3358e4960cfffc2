/*
 * Opens the archive that a listening writes into and wraps it in a LiveArchiver. The station's
 * name and locator come from conf.ini in the application's folder, and a station given by the
 * caller takes the place of the name. The archiver's message callback is wrapped so that each text
 * is turned into a QString and passed to `notice` on the thread of `context`. On failure it
 * returns nullptr and puts the reason in `error`.
 */
#include "ui/live/listenarchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include "files/nativepath.h"
#include "files/settings.h"
#include "live/session.h"

namespace kestrova {

std::unique_ptr<LiveArchiver> OpenListenArchive(const QString& target, const QString& station, const LiveSource& source,
                                                QObject* context, std::function<void(const QString&)> notice,
                                                QString* error) {
  StationInfo info;
  const Settings settings = ReadSettings(QCoreApplication::applicationDirPath());
  // An empty `station` falls back to STATION of conf.ini. If both are empty, the check below
  // refuses.
  info.name = NativePath(station.isEmpty() ? settings.station : station).toStdString();
  info.locator = settings.locator.toStdString();
  if (info.name.empty()) {
    *error = QStringLiteral("Give the station's name to archive under (or set STATION in conf.ini).");
    return nullptr;
  }
  const std::string path = NativePath(target).toStdString();
  // Any ArchiveError thrown while naming the source, opening the archive or building the archiver
  // is turned into `error` text and a nullptr result.
  try {
    const std::string sourceName = ListeningSourceName(source, QDateTime::currentMSecsSinceEpoch());
    // The QPointer becomes null once `context` is destroyed. A message that arrives after that is
    // dropped instead of being posted to a deleted object.
    QPointer<QObject> guard(context);
    return std::make_unique<LiveArchiver>(Archive::Open(path, true), path, info, sourceName,
                                          [guard, notice](const std::string& text) {
                                            const QString shown = QString::fromLocal8Bit(text.c_str());
                                            // With Qt::QueuedConnection the call is posted to the
                                            // event loop of the guard's thread. The callback only
                                            // posts and returns, whatever thread the archiver
                                            // calls it from.
                                            if (guard)
                                              QMetaObject::invokeMethod(
                                                  guard, [notice, shown] { notice(shown); }, Qt::QueuedConnection);
                                          });
  } catch (const ArchiveError& e) {
    *error = QString::fromLocal8Bit(e.what());
    return nullptr;
  }
}

}  // namespace kestrova

// The archive a listening started from the window writes into.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "archive/livearchiver.h"
#include "live/source.h"

namespace kestrova {

// Opens `target` (a SQLite file or a postgresql:// URI) for archiving what
// `source` delivers as `station` (empty: STATION of conf.ini). `notice` gets
// the archiver's messages on the thread of `context`. Returns nullptr with
// `error` set (any password masked) when it cannot.
std::unique_ptr<LiveArchiver> OpenListenArchive(const QString& target, const QString& station, const LiveSource& source,
                                                QObject* context, std::function<void(const QString&)> notice,
                                                QString* error);

}  // namespace kestrova

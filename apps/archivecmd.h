// kestrova-decode's archive commands: --archive (import), --from-archive
// (a time range as a decoding run) and --passes.
#pragma once

#include <QString>
#include <QStringList>

#include "telemetry/decode.h"

namespace kestrova {

struct ArchiveCommandOptions {
  QString target;   // a SQLite file or a postgresql:// URI
  QString station;  // --station; empty: conf.ini's STATION
  QString since, until;
  QString csv, json;  // --passes: the list as CSV or JSON Lines to this path ("-": standard output)
};

// --archive TARGET [--station NAME] FILE...: imports the files. Returns the
// exit status.
int RunArchiveImport(const ArchiveCommandOptions& options, const QStringList& files);

// --from-archive TARGET ...: decodes the archived frames of the range into
// `decoder`, as reading their captures does. False after printing why.
bool LoadFromArchive(const ArchiveCommandOptions& options, Decoder& decoder, DecodeObserver& observer);

// --from-archive TARGET --passes PATH: the pass list. Returns the exit status.
int RunPassList(const ArchiveCommandOptions& options);

// An error in the range's texts, or empty.
QString RangeError(const ArchiveCommandOptions& options);

}  // namespace kestrova

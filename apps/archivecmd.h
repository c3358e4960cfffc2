// kestrova-decode's archive commands: --archive (import), --from-archive
// (a time range as a decoding run) and --passes.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/passexport.h"
#include "telemetry/decode.h"

namespace kestrova {

struct ArchiveCommandOptions {
  QString target;                                // a SQLite file or a postgresql:// URI
  QString station;                               // --station; empty: conf.ini's STATION
  std::optional<std::int64_t> sinceMs, untilMs;  // --since, --until (UTC)
  QString passes;                                // --passes: the pass list to this path ("-": standard output)
  bool passesJson = false;                       // as JSON Lines, else CSV
};

// --archive TARGET [--station NAME] FILE...: imports the files. Returns the
// exit status.
int RunArchiveImport(const ArchiveCommandOptions& options, const QStringList& files);

// --from-archive TARGET ...: decodes the archived frames of the range into
// `decoder`, as reading their captures does. False after printing why.
bool LoadFromArchive(const ArchiveCommandOptions& options, Decoder& decoder, DecodeObserver& observer);

// --from-archive TARGET --passes PATH: the pass list. Returns the exit status.
int RunPassList(const ArchiveCommandOptions& options);

// The archive's pass list over the range and station of `options`, or
// nullopt after printing why.
std::optional<std::vector<StationPass>> ReadPassList(const ArchiveCommandOptions& options);

}  // namespace kestrova

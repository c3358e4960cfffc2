// kestrova-decode's command line: which mode it asks for (capture files,
// --listen, --archive, --from-archive), the options of that mode, and the one
// table of which option each mode uses. An option the chosen mode does not
// use is refused with a message naming the mode, never ignored.
#pragma once

#include <QCommandLineParser>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <variant>

#include "apps/archivecmd.h"
#include "apps/forwardoptions.h"
#include "apps/listen.h"
#include "files/table.h"

namespace kestrova {

enum class Mode { Files, Listen, Import, FromArchive };

// As messages name it: "capture files", "--listen", "--archive",
// "--from-archive".
QString ModeName(Mode mode);

// Whether `mode` uses the option `name` (without "--"). Every option of the
// command is in the table; "help" and "version" go with every mode.
bool ModeUses(Mode mode, const QString& name);

// The mode the given options (names without "--") choose: --listen (which
// may archive with --archive), else --archive (an import), else
// --from-archive, else capture files.
Mode ChooseMode(const QStringList& given);

// For the first of `given` that `mode` does not use: "--csv cannot be used
// with --archive (it goes with capture files or --from-archive)"; empty
// when `mode` uses them all.
QString UnusedOptionError(Mode mode, const QStringList& given);

// A --since/--until pair read by Go to's date-time parser; `error` says
// which is not a date-time or that --since is later than --until.
struct TimeRangeText {
  std::optional<std::int64_t> sinceMs, untilMs;
  QString error;
};
TimeRangeText ParseTimeRange(const std::optional<QString>& since, const std::optional<QString>& until);

// What a decoding run writes, from capture files or from the archive. A
// path is "-" for standard output; nullopt: not asked for.
struct RunOutputs {
  std::optional<QString> csv, tlm, json, alarms, table;
  std::optional<QString> passes;  // the run's passes (capture files) or the archive's pass list
  std::optional<QString> limits;  // --limits; else found when alarms or passes ask for one
  std::size_t record = 1;         // --record
  bool frames = false, beacon = false;
  std::optional<QLocale> locale;  // --locale; nullopt: the user's
  TableRange tableRange;          // --since/--until with --table
};

// kestrova-decode [outputs] FILE...
struct FilesOptions {
  QStringList inputs;
  RunOutputs outputs;
  ForwardOptions forward;  // the files' frames forwarded too
};

// kestrova-decode --from-archive TARGET [--station NAME] [--since T] [--until T] [outputs]
// (`archive.passes` is --passes: the archive's pass list)
struct FromArchiveOptions {
  ArchiveCommandOptions archive;
  RunOutputs outputs;
};

// kestrova-decode --archive TARGET [--station NAME] [--forward URL...] FILE...
struct ImportOptions {
  QString target, station;
  QStringList inputs;
  ForwardOptions forward;  // the files' frames forwarded too
};

// The command line read: one mode's options, or what to do instead.
struct CommandLine {
  enum class Action { Run, Help, Version, UsageError } action = Action::Run;
  QString error;  // with UsageError, the message (without the program's name)
  std::variant<FilesOptions, ListenOptions, ImportOptions, FromArchiveOptions> options;
};

// Prints "kestrova-decode: MESSAGE" and where help is; returns 2, the exit
// status of a usage error.
int PrintUsageError(const QString& message);

// Declares every option (and their --help texts) on `parser`.
void AddOptions(QCommandLineParser& parser);

// Reads `arguments` (argv[0] first) with a parser prepared by AddOptions.
CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments);

}  // namespace kestrova

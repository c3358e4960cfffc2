// kestrova-decode: the decoding run without a window. Decodes capture files
// as one run and prints the counts line the window shows; optionally the
// frame-length list, the beacon, the CSV export, the report and JSON Lines.
// It also listens to a TNC (--listen), imports captures into the mission
// archive (--archive) and decodes the archive (--from-archive); each of these
// modes takes its own options (apps/options.h).
//
// Exit status: 0 done; 1 an input could not be read or an output not written
// (everything else is still done); 2 usage error.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

#include "apps/archivecmd.h"
#include "apps/decoderun.h"
#include "apps/decodetexts.h"
#include "apps/forwardcmd.h"
#include "apps/listen.h"
#include "apps/options.h"
#include "archive/target.h"
#include "files/nativepath.h"
#include "files/outputcheck.h"
#include "forward/target.h"
#include "present/programinfo.h"

namespace {

using namespace kestrova;

// Capture files forwarded (--forward) after the run or the import: their
// frames with their own times. The worse exit status of the two.
int ThenForward(int status, const ForwardOptions& forward, const QString& station, const QStringList& files) {
  if (forward.urls.isEmpty()) return status;
  return std::max(status, RunForwardFiles(forward, station, files));
}

int RunFiles(const FilesOptions& o) {
  return ThenForward(RunDecode(o.inputs, o.outputs, nullptr), o.forward, QString(), o.inputs);
}

// The archive's pass list alone needs no decoding; with any other output
// the archive's frames are decoded as a run, which writes the list too.
int RunFromArchive(const FromArchiveOptions& o) {
  const RunOutputs& out = o.outputs;
  const bool decodes = out.csv || out.tlm || out.json || out.alarms || out.table || out.frames || out.beacon;
  if (!o.archive.passes.isEmpty() && !decodes) return RunPassList(o.archive);
  return RunDecode({}, out, &o.archive);
}

int RunImport(const ImportOptions& o) {
  // The counts line goes to standard output, which must not be a capture
  // or the archive.
  if (const std::optional<QString> clash =
          OutputClash({{QStringLiteral("the counts line"), QStringLiteral("-")}}, o.inputs + QStringList{o.target})) {
    std::fprintf(stderr, "%s: %s, not written\n", DecodeProgram, qUtf8Printable(*clash));
    return 1;
  }
  ArchiveCommandOptions archive;
  archive.target = o.target;
  archive.station = o.station;
  return ThenForward(RunArchiveImport(archive, o.inputs), o.forward, o.station, o.inputs);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(DecodeProgram);
  QCoreApplication::setApplicationVersion(ProgramVersion);

  QCommandLineParser parser;
  AddOptions(parser);
  // The arguments as given: a path is bytes, which need not be UTF-8
  // (QCoreApplication::arguments() would replace such bytes).
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << PathFromNative(QByteArray(argv[i]));
  HidePasswordsInArguments(argc, argv);   // copied: ps and /proc/PID/cmdline no longer show a password
  HideUrlSecretsInArguments(argc, argv);  // nor a --forward URL's password, token or query values
  const CommandLine line = ParseCommandLine(parser, arguments);
  switch (line.action) {
    case CommandLine::Action::Help: parser.showHelp(0);
    case CommandLine::Action::Version: parser.showVersion();
    case CommandLine::Action::UsageError: return PrintUsageError(line.error);
    case CommandLine::Action::Run: break;
  }
  if (const auto* o = std::get_if<FilesOptions>(&line.options)) return RunFiles(*o);
  if (const auto* o = std::get_if<ListenOptions>(&line.options)) return RunListen(*o);
  if (const auto* o = std::get_if<ImportOptions>(&line.options)) return RunImport(*o);
  return RunFromArchive(std::get<FromArchiveOptions>(line.options));
}

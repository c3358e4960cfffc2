/*
 * Turns kestrova-decode's arguments into the options of one mode. AddOptions must first declare
 * every option on the QCommandLineParser; ParseCommandLine then parses, picks the mode from the
 * option names given, and refuses any option that OptionTable does not mark for that mode. It
 * fills CommandLine's variant with that mode's struct. Usage errors are returned as a message in
 * CommandLine, not printed; the caller hands them to PrintUsageError, which returns exit status 2.
 */
#include "apps/options.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <tuple>

#include "apps/decodetexts.h"
#include "files/nativepath.h"
#include "present/escape.h"
#include "present/format.h"
#include "present/goto.h"

namespace kestrova {

namespace {

// The order here is the order in which modes are listed in the "it goes with ..." part of
// UnusedOptionError's message.
constexpr std::array AllModes = {Mode::Files, Mode::Listen, Mode::Import, Mode::FromArchive};

// Which modes use each option: capture files, --listen, --archive (import),
// --from-archive.
struct OptionModes {
  std::string_view name;
  bool files, listen, import, fromArchive;
};

// Each name must match an option declared in AddOptions, without "--". A name missing from this
// table is skipped by UnusedOptionError, and ModeUses returns false for it. Every row marks at
// least one mode.
constexpr OptionModes OptionTable[] = {
    //                   files  listen import from-archive
    {"help", true, true, true, true},
    {"version", true, true, true, true},
    {"csv", true, false, false, true},
    {"tlm", true, false, false, true},
    {"record", true, false, false, true},
    {"json", true, true, false, true},
    {"frames", true, false, false, true},
    {"beacon", true, true, false, true},
    {"locale", true, false, false, true},
    {"limits", true, false, false, true},
    {"alarms", true, false, false, true},
    {"passes", true, false, false, true},
    {"table", true, false, false, true},
    {"since", true, false, false, true},
    {"until", true, false, false, true},
    {"listen", false, true, false, false},
    {"recording", false, true, false, false},
    {"archive", false, true, true, false},
    {"from-archive", false, false, false, true},
    {"station", false, true, true, true},
    {"forward", true, true, true, false},
    {"forward-spool", true, true, true, false},
};

// Linear search over the table. The string_view's size is passed explicitly, so the comparison
// does not rely on a terminating NUL. Returns nullptr for a name not in the table.
const OptionModes* Find(const QString& name) {
  for (const OptionModes& o : OptionTable)
    if (name == QLatin1String(o.name.data(), static_cast<qsizetype>(o.name.size()))) return &o;
  return nullptr;
}

bool Uses(const OptionModes& o, Mode mode) {
  switch (mode) {
    case Mode::Files: return o.files;
    case Mode::Listen: return o.listen;
    case Mode::Import: return o.import;
    case Mode::FromArchive: return o.fromArchive;
  }
  // Only reached for a value outside the four enumerators.
  return false;
}

}  // namespace

QString ModeName(Mode mode) {
  switch (mode) {
    case Mode::Files: return QStringLiteral("capture files");
    case Mode::Listen: return QStringLiteral("--listen");
    case Mode::Import: return QStringLiteral("--archive");
    case Mode::FromArchive: return QStringLiteral("--from-archive");
  }
  // Only reached for a value outside the four enumerators.
  return {};
}

bool ModeUses(Mode mode, const QString& name) {
  const OptionModes* o = Find(name);
  return o && Uses(*o, mode);
}

// The order of the tests sets precedence. For example {"archive", "listen"} gives Listen, and
// --archive then names where live frames are archived rather than starting an import.
Mode ChooseMode(const QStringList& given) {
  if (given.contains(QStringLiteral("listen"))) return Mode::Listen;
  if (given.contains(QStringLiteral("archive"))) return Mode::Import;
  if (given.contains(QStringLiteral("from-archive"))) return Mode::FromArchive;
  return Mode::Files;
}

// Names are checked in the order given, and names not in the table are skipped. Example: mode
// Import with given {"csv"} gives where = ["capture files", "--from-archive"]. takeLast leaves
// ["capture files"], so the result is "capture files or --from-archive". Three modes would read
// "a, b or c".
QString UnusedOptionError(Mode mode, const QStringList& given) {
  for (const QString& name : given) {
    const OptionModes* o = Find(name);
    if (!o || Uses(*o, mode)) continue;
    QStringList where;
    for (const Mode m : AllModes)
      if (Uses(*o, m)) where << ModeName(m);
    const QString last = where.takeLast();
    const QString modes = where.isEmpty() ? last : where.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    return QStringLiteral("--%1 cannot be used with %2 (it goes with %3)").arg(name, ModeName(mode), modes);
  }
  return {};
}

// Both options go through one loop over (name, text, target) tuples, so they share the parse and
// the message. The first unparsable one returns at once, with its text escaped. Equal times pass,
// because the order check uses a strict >.
TimeRangeText ParseTimeRange(const std::optional<QString>& since, const std::optional<QString>& until) {
  TimeRangeText range;
  for (const auto& [name, text, ms] :
       {std::tuple{"since", &since, &range.sinceMs}, {"until", &until, &range.untilMs}}) {
    // An absent option leaves its bound as nullopt.
    if (!*text) continue;
    *ms = ParseDateTime(**text);
    if (!*ms) {
      range.error = QStringLiteral("--%1 needs a date-time such as 2026-12-13 08:31 or a date, not '%2'")
                        .arg(QLatin1String(name), EscapeControls(**text));
      return range;
    }
  }
  // The order is checked only when both bounds are present. The message shows the trimmed texts.
  if (range.sinceMs && range.untilMs && *range.sinceMs > *range.untilMs)
    range.error = QStringLiteral("--since %1 is later than --until %2: nothing can lie between them")
                      .arg(EscapeControls(since->trimmed()), EscapeControls(until->trimmed()));
  return range;
}

int PrintUsageError(const QString& message) {
  // The program name is printed twice: as the prefix and in the help hint.
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", DecodeProgram, qUtf8Printable(message), DecodeProgram);
  return 2;
}

void AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Decodes Kestrova-1 KISS capture files as one decoding run (counts accumulate, the time stamp carries over\n"
      "from file to file) and prints the record counts as the window shows them, e.g. \"1st: 3  2nd: 2\", as the\n"
      "last line on standard output. With --listen it decodes from a TNC, with --archive it imports the files\n"
      "into the mission archive, with --from-archive it decodes the archive's frames; an option that the chosen\n"
      "way does not use is refused.\n"
      "\n"
      "Exit status: 0 done; 1 an input could not be read or an output not written (the rest is still done);\n"
      "2 usage error.");
  parser.addHelpOption();
  parser.addVersionOption();
  // An empty valueName makes a plain flag that takes no value. defaultValue is what parser.value
  // returns when the option is absent, which is how --record gets "1".
  auto option = [](const char* name, const char* description, const char* valueName = "",
                   const char* defaultValue = "") {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description), QString::fromLatin1(valueName),
                              QString::fromLatin1(defaultValue));
  };
  parser.addOptions({
      option("csv", "Write the CSV export of the run's type-1 records to <path> (\"-\": standard output).", "path"),
      option("tlm", "Write the telemetry report of record <n> (see --record) to <path> (\"-\": standard output).",
             "path"),
      option("record", "The record the report shows, as the window shows it after browsing to <n> (default 1).", "n",
             "1"),
      option("json", "Write every record as JSON Lines to <path> (\"-\": standard output), type-1 records first.",
             "path"),
      option("frames", "First print the frame-length list: one FrameLen per delivered frame."),
      option("beacon", "Print \"beacon: \" and the last beacon text before the counts."),
      option("locale",
             "Number and date locale of the CSV and the report, e.g. de_DE or C (default: the user's locale).", "name"),
      option(
          "limits",
          "Judge values by the limits file <file> (default with --alarms or --passes: limits.ini beside the program, "
          "/etc/kestrova/limits.ini or ~/.config/kestrova/limits.ini). --json records then carry each channel's "
          "severity. A file with an error, or without any limit, is refused with its line and reason (exit status 2).",
          "file"),
      option("alarms", "Write the alarm episodes to <path> (\"-\": standard output): CSV, or JSON Lines with --json.",
             "path"),
      option(
          "passes",
          "Write the passes (times, records, alarms, per channel min, mean, max and violations) to <path> "
          "(\"-\": standard output): CSV (';'), or JSON Lines with --json. With --from-archive: the archive's passes "
          "(times, frames, unique frames, records per type, stations and their frames) in the same format.",
          "path"),
      option(
          "listen",
          "Decode live from a KISS TNC instead of files: <source> is HOST:PORT (KISS over TCP, e.g. localhost:8001)\n"
          "or serial:DEVICE:BAUD (e.g. serial:/dev/ttyUSB0:9600). Records go to --json as they arrive; stops at the\n"
          "end of the stream, SIGINT or SIGTERM and then prints the counts line.",
          "source"),
      option("recording", "With --listen: record everything received to the capture file <file> (appended).", "file"),
      option("table",
             "Write the records as two tables, <dir>/NAME-type1.csv and NAME-type2.csv (NAME: the last FILE's name\n"
             "without extension): UTF-8, '.' decimals, a UTC time column first.",
             "dir"),
      option(
          "since",
          "With --table: only records stamped at or after <time> (a date-time as Go to takes it, e.g. "
          "2026-12-13 08:31, or a date, e.g. 2026-12-13); with --from-archive: frames received from <time> (UTC) on.",
          "time"),
      option("until",
             "With --table: only records stamped at or before <time>; with --from-archive: frames up to <time>. Not "
             "earlier than --since.",
             "time"),
      option("archive",
             "Import the capture files into the mission archive <db> (with --listen: archive frames as they arrive): a "
             "SQLite file or a postgresql:// URI.",
             "db"),
      option("from-archive", "Decode the frames of the mission archive <db> instead of capture files.", "db"),
      option("station",
             "The receiving station (with --archive; default: STATION in conf.ini); with --from-archive: only its "
             "receptions.",
             "name"),
      option(
          "forward",
          "Post the satellite's frames to the telemetry server <url> (http:// or https://) in the usual telemetry\n"
          "forwarding form, with STATION, LATITUDE, LONGITUDE and NORAD_ID of conf.ini; may be given more than once.\n"
          "With --listen as they arrive, with capture files with their own times. Frames that cannot be sent yet\n"
          "wait in a spool file per URL and are retried. A token goes in the URL (https://:TOKEN@host/path).",
          "url"),
      option("forward-spool",
             "The folder of the --forward spools (default: beside the --recording, else "
             "~/.local/share/kestrova/forward).",
             "dir"),
  });
  parser.addPositionalArgument("FILE", "Capture files, decoded in the order given.", "FILE...");
}

// --help and --version return before any mode check, so other options given with them are not
// examined. A parse failure, such as an unknown option or a missing value, becomes a usage error
// with control characters escaped.
CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
  CommandLine line;
  auto usage = [&line](const QString& message) {
    line.action = CommandLine::Action::UsageError;
    line.error = message;
    return line;
  };
  if (!parser.parse(arguments)) return usage(EscapeControls(parser.errorText()));
  if (parser.isSet(QStringLiteral("help"))) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  // value tells an absent option (nullopt) from one given with an empty value. text flattens both
  // to an empty string for fields where empty means "none".
  auto value = [&parser](const char* name) -> std::optional<QString> {
    const QString n = QString::fromLatin1(name);
    return parser.isSet(n) ? std::optional<QString>(parser.value(n)) : std::nullopt;
  };
  auto text = [&value](const char* name) { return value(name).value_or(QString()); };
  const QStringList given = parser.optionNames();
  const QStringList inputs = parser.positionalArguments();
  const Mode mode = ChooseMode(given);

  // Files and Import need at least one capture file. Listen and FromArchive refuse any, because
  // their input is the TNC or the archive.
  if (mode == Mode::Files && inputs.isEmpty()) return usage(QStringLiteral("no capture file given"));
  if (mode == Mode::Import && inputs.isEmpty()) return usage(QStringLiteral("no capture file given"));
  if ((mode == Mode::Listen || mode == Mode::FromArchive) && !inputs.isEmpty())
    return usage(ModeName(mode) + QStringLiteral(" takes no capture files"));
  // This runs before the mode-specific checks below, so those checks only see options the mode
  // accepts.
  if (const QString error = UnusedOptionError(mode, given); !error.isEmpty()) return usage(error);

  // Checked once for all three modes that take --forward. FromArchive has already refused both
  // options in UnusedOptionError.
  if (value("forward-spool") && !value("forward")) return usage(QStringLiteral("--forward-spool needs --forward"));
  const ForwardOptions forward{parser.values(QStringLiteral("forward")), text("forward-spool")};
  if (mode == Mode::Listen) {
    // With --listen, --station only names the station in the archive, so it needs --archive.
    if (value("station") && !value("archive")) return usage(QStringLiteral("--station needs --archive with --listen"));
    line.options = ListenOptions{text("listen"),  text("recording"), text("json"), parser.isSet("beacon"),
                                 text("archive"), text("station"),   forward};
    return line;
  }
  if (mode == Mode::Import) {
    line.options = ImportOptions{text("archive"), text("station"), inputs, forward};
    return line;
  }

  // A decoding run: capture files or the archive's frames.
  RunOutputs out;
  out.csv = value("csv");
  out.tlm = value("tlm");
  out.json = value("json");
  out.alarms = value("alarms");
  out.table = value("table");
  out.limits = value("limits");
  out.frames = parser.isSet("frames");
  out.beacon = parser.isSet("beacon");
  const std::optional<QString> since = value("since"), until = value("until");
  // For capture files, --since and --until only filter --table. FromArchive always takes them as
  // its frame range.
  if (mode == Mode::Files && !out.table) {
    if (since) return usage(QStringLiteral("--since needs --table or --from-archive"));
    if (until) return usage(QStringLiteral("--until needs --table or --from-archive"));
  }
  // Parsed only after the --table check, so an unparsable time is reported only where the option
  // is allowed.
  const TimeRangeText range = ParseTimeRange(since, until);
  if (!range.error.isEmpty()) return usage(range.error);
  // Without --table, tableRange stays empty even in FromArchive mode. There the range reaches only
  // archive.sinceMs and archive.untilMs.
  if (out.table) {
    out.tableRange.sinceMs = range.sinceMs;
    out.tableRange.untilMs = range.untilMs;
  }
  bool recordOk = false;
  // --record has a default of "1", so a value is always present. Text that is not a number fails
  // toULongLong, and "--record 0" parses but fails the < 1 test. Both give the same message.
  const qulonglong record = parser.value(QStringLiteral("record")).toULongLong(&recordOk);
  if (!recordOk || record < 1) return usage(QStringLiteral("--record needs a record number of 1 or more"));
  out.record = static_cast<std::size_t>(record);
  // LocaleFromName yields nullopt for a name it does not know, which becomes a usage error with
  // the name escaped.
  if (const std::optional<QString> name = value("locale")) {
    out.locale = LocaleFromName(*name);
    if (!out.locale) return usage(QStringLiteral("unknown locale '%1'").arg(EscapeControls(*name)));
  }
  // Capture files keep --passes in outputs as an optional path. In FromArchive mode it goes to
  // archive.passes instead, and out.passes stays nullopt.
  if (mode == Mode::Files) {
    out.passes = value("passes");
    line.options = FilesOptions{inputs, std::move(out), forward};
    return line;
  }
  ArchiveCommandOptions archive;
  archive.target = text("from-archive");
  archive.station = text("station");
  archive.sinceMs = range.sinceMs;
  archive.untilMs = range.untilMs;
  archive.passes = text("passes");
  // The archive's pass list takes its format from --json (JSON Lines) just as the run's passes do;
  // without --json it is CSV.
  archive.passesJson = out.json.has_value();
  line.options = FromArchiveOptions{std::move(archive), std::move(out)};
  return line;
}

}  // namespace kestrova

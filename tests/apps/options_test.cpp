// kestrova-decode's command line without running it: which mode a command
// line chooses, which options each mode refuses, and the values each mode's
// options carry.

#include "apps/options.h"

#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QStringList>
#include <variant>

namespace kestrova {
namespace {

CommandLine Parse(const QStringList& args) {
  QCommandLineParser parser;
  AddOptions(parser);
  return ParseCommandLine(parser, QStringList{"kestrova-decode"} + args);
}

// Every option with a value where it takes one, and the arguments that put
// a command line into each mode.
const struct {
  const char* name;
  const char* value;  // nullptr: a flag
} Options[] = {
    {"csv", "o.csv"},        {"tlm", "o.tlm"},       {"record", "2"},       {"json", "o.jsonl"},
    {"frames", nullptr},     {"beacon", nullptr},    {"locale", "C"},       {"limits", "l.ini"},
    {"alarms", "a.csv"},     {"passes", "p.csv"},    {"table", "tables"},   {"since", "2026-12-13"},
    {"until", "2026-12-14"}, {"recording", "r.kss"}, {"station", "QX1KGT"}, {"forward", "https://h/t"},
};

QStringList ModeArgs(Mode mode) {
  switch (mode) {
    case Mode::Files: return {"x.kss"};
    case Mode::Listen: return {"--listen", "localhost:8001", "--archive", "a.db"};
    case Mode::Import: return {"--archive", "a.db", "x.kss"};
    case Mode::FromArchive: return {"--from-archive", "a.db"};
  }
  return {};
}

// The table: for each mode, the options it refuses, by the same message.
TEST(DecodeOptions, EachModeRefusesTheOptionsItDoesNotUse) {
  const struct {
    Mode mode;
    QStringList refused;
  } cases[] = {
      {Mode::Files, {"recording", "station"}},
      {Mode::Listen,
       {"csv", "tlm", "record", "frames", "locale", "limits", "alarms", "passes", "table", "since", "until"}},
      {Mode::Import,
       {"csv", "tlm", "record", "json", "frames", "beacon", "locale", "limits", "alarms", "passes", "table", "since",
        "until", "recording"}},
      {Mode::FromArchive, {"recording", "forward"}},
  };
  for (const auto& c : cases) {
    for (const auto& option : Options) {
      const QString name = QString::fromLatin1(option.name);
      SCOPED_TRACE((ModeName(c.mode) + " --" + name).toStdString());
      QStringList args = ModeArgs(c.mode) << "--" + name;
      if (option.value) args << option.value;
      // --since and --until with capture files need --table.
      if (c.mode == Mode::Files && (name == "since" || name == "until"))
        args << "--table"
             << "tables";
      const CommandLine line = Parse(args);
      EXPECT_EQ(ModeUses(c.mode, name), !c.refused.contains(name));
      if (c.refused.contains(name)) {
        EXPECT_EQ(line.action, CommandLine::Action::UsageError);
        EXPECT_TRUE(line.error.startsWith("--" + name + " cannot be used with " + ModeName(c.mode) + " (it goes with "))
            << line.error.toStdString();
      } else {
        EXPECT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
      }
    }
  }
  // The message says where the option goes.
  EXPECT_EQ(Parse({"--archive", "a.db", "--csv", "-", "x.kss"}).error,
            "--csv cannot be used with --archive (it goes with capture files or --from-archive)");
  EXPECT_EQ(Parse({"--station", "Q", "x.kss"}).error,
            "--station cannot be used with capture files (it goes with --listen, --archive or --from-archive)");
}

TEST(DecodeOptions, ModesAndTheirMistakes) {
  EXPECT_EQ(ChooseMode({"listen", "archive"}), Mode::Listen);
  EXPECT_EQ(ChooseMode({"station", "archive"}), Mode::Import);
  EXPECT_EQ(ChooseMode({"from-archive", "csv"}), Mode::FromArchive);
  EXPECT_EQ(ChooseMode({"csv"}), Mode::Files);
  const struct {
    QStringList args;
    const char* error;
  } cases[] = {
      {{}, "no capture file given"},
      {{"--frames"}, "no capture file given"},
      {{"--archive", "a.db"}, "no capture file given"},
      {{"--listen", "h:1", "x.kss"}, "--listen takes no capture files"},
      {{"--from-archive", "a.db", "x.kss"}, "--from-archive takes no capture files"},
      {{"--archive", "a.db", "--from-archive", "b.db", "x.kss"}, "--from-archive cannot be used with --archive"},
      {{"--listen", "h:1", "--from-archive", "b.db"}, "--from-archive cannot be used with --listen"},
      {{"--listen", "h:1", "--station", "Q"}, "--station needs --archive with --listen"},
      {{"--since", "2026-12-13", "x.kss"}, "--since needs --table or --from-archive"},
      {{"--table", "t", "--until", "noon", "x.kss"}, "--until needs a date-time such as 2026-12-13 08:31"},
      {{"--from-archive", "a.db", "--since", "2026-12-14", "--until", "2026-12-13 23:59"},
       "--since 2026-12-14 is later than --until 2026-12-13 23:59"},
      {{"--table", "t", "--since", "2026-12-13 10:00", "--until", "2026-12-13 09:00", "x.kss"},
       "--since 2026-12-13 10:00 is later than --until"},
      {{"--record", "0", "x.kss"}, "--record needs a record number of 1 or more"},
      {{"--locale", "xx_NOWHERE", "x.kss"}, "unknown locale 'xx_NOWHERE'"},
      {{"--forward-spool", "d", "x.kss"}, "--forward-spool needs --forward"},
      {{"--from-archive", "a.db", "--forward", "http://h/"}, "--forward cannot be used with --from-archive"},
  };
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::UsageError) << c.args.join(' ').toStdString();
    EXPECT_TRUE(line.error.startsWith(c.error)) << c.args.join(' ').toStdString() << ": " << line.error.toStdString();
  }
  EXPECT_EQ(Parse({"--help"}).action, CommandLine::Action::Help);
}

// Each mode's struct carries what its options say; --since and --until read
// as Go to reads a date-time, a bare date included, in every mode.
TEST(DecodeOptions, ValuesPerMode) {
  const CommandLine archive = Parse({"--from-archive", "a.db", "--station", "Q", "--since", "2026-12-13", "--until",
                                     "2026-12-13 08:31", "--passes", "-", "--json", "r.jsonl"});
  ASSERT_EQ(archive.action, CommandLine::Action::Run) << archive.error.toStdString();
  const auto& a = std::get<FromArchiveOptions>(archive.options);
  EXPECT_EQ(a.archive.target, "a.db");
  EXPECT_EQ(a.archive.station, "Q");
  EXPECT_EQ(a.archive.sinceMs, 1797120000000);  // 2026-12-13 00:00 UTC
  EXPECT_EQ(a.archive.untilMs, 1797150660000);
  EXPECT_EQ(a.archive.passes, "-");
  EXPECT_TRUE(a.archive.passesJson);
  EXPECT_EQ(a.outputs.json, "r.jsonl");
  EXPECT_FALSE(a.outputs.passes);              // the archive's list, not the run's
  EXPECT_FALSE(a.outputs.tableRange.sinceMs);  // no --table

  const CommandLine files =
      Parse({"--table", "t", "--since", "2026-12-13", "--record", "3", "--locale", "de_DE", "x.kss", "y.kss"});
  ASSERT_EQ(files.action, CommandLine::Action::Run) << files.error.toStdString();
  const auto& f = std::get<FilesOptions>(files.options);
  EXPECT_EQ(f.inputs, (QStringList{"x.kss", "y.kss"}));
  EXPECT_EQ(f.outputs.tableRange.sinceMs, 1797120000000);
  EXPECT_EQ(f.outputs.record, 3u);
  ASSERT_TRUE(f.outputs.locale);
  EXPECT_EQ(f.outputs.locale->decimalPoint(), ",");

  const CommandLine listen = Parse({"--listen", "h:1", "--recording", "r.kss", "--json", "-", "--beacon", "--forward",
                                    "http://a/", "--forward", "https://b/t", "--forward-spool", "s"});
  ASSERT_EQ(listen.action, CommandLine::Action::Run) << listen.error.toStdString();
  const auto& l = std::get<ListenOptions>(listen.options);
  EXPECT_EQ(l.source, "h:1");
  EXPECT_EQ(l.recording, "r.kss");
  EXPECT_EQ(l.json, "-");
  EXPECT_TRUE(l.beacon);
  EXPECT_EQ(l.forward.urls, (QStringList{"http://a/", "https://b/t"}));
  EXPECT_EQ(l.forward.spoolDir, "s");

  const CommandLine import = Parse({"--archive", "a.db", "--station", "Q", "x.kss"});
  ASSERT_EQ(import.action, CommandLine::Action::Run) << import.error.toStdString();
  EXPECT_EQ(std::get<ImportOptions>(import.options).inputs, QStringList{"x.kss"});
  EXPECT_TRUE(std::get<ImportOptions>(import.options).forward.urls.isEmpty());
}

}  // namespace
}  // namespace kestrova

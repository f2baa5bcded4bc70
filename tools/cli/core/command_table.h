// zel-read's commands as one table: each row is one command, with its
// arguments, the options it takes, what it needs, how it takes Ctrl-C and
// the function that runs it. The command line is read against the table
// (parseReadOptions), the help is made from it (readUsage, commandUsage),
// and the program runs the row of the command given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "text/option_table.h"
#include "tools/cli/core/read_options.h"
#include "tools/common/outcome.h"

namespace zel::tools {

// Every option of zel-read; one name may stand for two (--patches is
// chart's count and serve's chart), each with its own row of the options'
// table (read_options.cpp), where its help is.
enum class Option {
  ProductId,
  Calibration,
  Json,
  Csv,
  Quiet,
  StopOnError,
  Ambient,
  Count,
  Interval,
  Reference,
  White,
  MeterWhite,
  Target,
  Output,
  Diagram,
  Description,
  Profile,
  Ccmx,
  Port,
  Open,
  PatchCount,
  PatchChart,
  CalibrateWindow,
  Greys,
  Seed,
  Bits,
  CalibrationFile,
  CalibrationWhite,
  ToneCurve,
  Luminance,
  Quality,
  Copyright,
  IccVersion,
  ProfileType,
  ShowCommand,
  ShowTimeout,
  Settle,
  Average,
  Resume,
  Adjust,
  Technology,
  Refresh,
  All,
  Help,
  Version,
};

struct OptionRow {
  Option option;
  const char* name;
  const char* shortName;  // or nullptr
  zel::text::OptionForm form;
  const char* value;  // what the help calls its value ("MS"), or nullptr for a flag
  bool xyzOnly;       // refused by watch --ambient
  const char* help;   // one paragraph; the help wraps it
};

// The options' table, in the order the help lists them.
const OptionRow* optionRowsBegin();
const OptionRow* optionRowsEnd();
const OptionRow& optionRow(Option option);

// An option a command takes; `onlyWith` is another of its options that
// this one needs (serve's patch window options need --patches CHART). One
// name may be taken twice by a command, once for each option it comes
// with (serve's --settle with --patches or --calibrate, its --white alone
// or with --calibrate): the use whose option is given is the one taken;
// `help` what it is to this command where that is narrower than the
// options' table says (--output is a log to xyz, a picture to plot).
struct OptionUse {
  Option option;
  bool onlyWithSet = false;
  Option onlyWith = Option::Help;
  const char* help = nullptr;
};

// What a command needs besides the command line.
enum Need : unsigned {
  kNeedsNothing = 0,
  kNeedsInstrument = 1u << 0,  // libzel started on the instrument
  kNeedsLittleCms = 1u << 1,   // the display parts (a build without it refuses)
  kNeedsWebServer = 1u << 2,   // serve's server (cpp-httplib)
};

// How a command takes Ctrl-C.
enum class CtrlC {
  Ends,        // the program ends at once
  EndsTheRun,  // the run sees it and ends with what it has (statistics, the patches measured)
};

struct InstrumentSession;  // tools/cli/session/instrument_session.h

struct CommandRow {
  Command command;
  const char* name;
  const char* arguments;  // the help's names of the files after the command ("REF TI3"), or ""
  std::size_t files;      // at most this many words after the command
  bool writesChartFile;   // --output is the chart or measurement file (.ti1, .ti3), not a log
  std::initializer_list<OptionUse> options;
  unsigned needs;
  CtrlC ctrlC;
  const char* summary;  // the help's paragraph
  const char* example;  // a command line that runs it
  // What the command needs besides the options' own checks (its files,
  // --output); nullptr when there is nothing more.
  Outcome<void> (*check)(const ReadOptions& options);
  // Settles before the instrument is touched what the run needs (a chart
  // to measure); nullptr for none. Its failure is a usage error.
  Outcome<void> (*prepare)(ReadOptions& options);
  // The run: `run` for a command that needs no instrument, `measure` for
  // one that does, given the session once libzel has started.
  int (*run)(const ReadOptions& options);
  int (*measure)(const InstrumentSession& session);
};

struct CommandTable {
  const CommandRow* rows;
  std::size_t size;
  const CommandRow* begin() const { return rows; }
  const CommandRow* end() const { return rows + size; }
  const CommandRow* named(const std::string& name) const;
  const CommandRow* of(Command command) const;
};

// Fills `options` from argv against the table's commands, or says why the
// line is refused.
Outcome<void> parseReadOptions(const CommandTable& commands, int argc, const char* const* argv,
                               uint16_t defaultProductId, ReadOptions& options);

// "xyz, watch and serve --patches": the commands that take an option of
// this name, or this one option.
std::string appliesTo(const CommandTable& commands, const char* optionName);
std::string appliesTo(const CommandTable& commands, Option option);

// The --help text: every command and option.
std::string readUsage(const CommandTable& commands, uint16_t defaultProductId);
// COMMAND --help, help COMMAND: the command's usage, its options and an
// example.
std::string commandUsage(const CommandRow& row, uint16_t defaultProductId);

}  // namespace zel::tools

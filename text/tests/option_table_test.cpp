// The walk of a command line against an option table, as zel-read and
// zel-emulate both read theirs: what each store is given, in order, and the
// first thing wrong.
#include "text/option_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using zel::text::OptionError;
using zel::text::OptionForm;
using zel::text::OptionSpec;
using zel::text::OptionStore;
using Kind = OptionError::Kind;

// Each store writes what it was given into the log, "NAME=VALUE " (a flag
// "NAME "); --size refuses "bad", and a word "stop" is refused.
struct Walked {
  // Holds only what the stores accepted, so a refused value leaves no trace here.
  std::string log;
  std::optional<OptionError> error;
  // An index into argv, where the program's name is 0; -1 when the walk met no "--".
  int separator = -1;
};

// Makes a store that accepts whatever it is given: nullopt means no complaint. It keeps a
// reference to the log, which must outlive it, and the bare name pointer, which is a string
// literal in each call here. A flag's value is left out of the log.
OptionStore logged(std::string& log, const char* name, bool flag) {
  return [&log, name, flag](const std::string& value) -> std::optional<std::string> {
    log += std::string(name) + (flag ? "" : "=" + value) + " ";
    return std::nullopt;
  };
}

// Runs walkOptions over the words with a fixed table that has a row for each form the tests need.
// The stores write into the returned object's log while the walk goes on, so the log also shows
// how far the walk came before an error.
Walked walk(const std::vector<std::string>& words, bool takesWords = true) {
  Walked walked;
  std::string& log = walked.log;
  // --fault and --size have no short name, and --quiet has an empty store: the walk must accept
  // it, and still notice when it is given twice, without calling anything.
  const std::vector<OptionSpec> table = {
      {"--model", "-m", OptionForm::Value, logged(log, "--model", false)},
      {"--verbose", "-v", OptionForm::Flag, logged(log, "--verbose", true)},
      {"--fault", nullptr, OptionForm::RepeatedValue, logged(log, "--fault", false)},
      {"--help", "-h", OptionForm::Final, logged(log, "--help", true)},
      {"--size", nullptr, OptionForm::Value,
       [&log](const std::string& value) -> std::optional<std::string> {
         // Refused before the log is written. The returned text becomes the error's text, as the
         // "--size bad" case expects.
         if (value == "bad") return std::string("--size wants a size");
         log += "--size=" + value + " ";
         return std::nullopt;
       }},
      {"--quiet", "-q", OptionForm::Flag, OptionStore()},
  };
  // Receives the words that are not options, under the same rule as the option stores: returned
  // text is a refusal.
  const OptionStore word = [&log](const std::string& text) -> std::optional<std::string> {
    if (text == "stop") return std::string("no stopping here");
    log += "word:" + text + " ";
    return std::nullopt;
  };
  // The program's name takes index 0, so words[0] becomes argv[1].
  std::vector<const char*> argv{"program"};
  // The pointers refer to the caller's strings, which outlive the walk. No null pointer is added
  // at the end, so the count alone bounds the walk.
  for (const std::string& w : words) argv.push_back(w.c_str());
  // An empty OptionStore in place of the word store stands for a program that takes no words.
  const zel::text::OptionWalk result =
      zel::text::walkOptions(table, static_cast<int>(argv.size()), argv.data(), takesWords ? word : OptionStore());
  walked.error = result.error;
  walked.separator = result.separator;
  return walked;
}

// Separator counts from the first word, not from argv[0]. In rows without an error, kind and
// option are fillers that the test does not read.
struct WalkCase {
  std::vector<std::string> words;
  const char* log;     // what the stores were given, in order
  int separator;       // where "--" is, or -1
  const char* error;   // the error's text, or nullptr for none
  Kind kind;           // the error's kind, when there is one
  const char* option;  // and the option it names
};

// For "--model 1 -- --model 2 --colour" the log is "--model=1 " and the separator is word 2, which
// is argv[3]. The second --model and the unknown --colour raise no error because they come after
// it. Errors name the long option even when the short one was typed: a bare "-m" reports --model.
const WalkCase kCases[] = {
    {{}, "", -1, nullptr, Kind::Unknown, ""},
    {{"--model", "3"}, "--model=3 ", -1, nullptr, Kind::Unknown, ""},
    {{"--model=3"}, "--model=3 ", -1, nullptr, Kind::Unknown, ""},
    {{"-m", "3"}, "--model=3 ", -1, nullptr, Kind::Unknown, ""},
    {{"--model="}, "--model= ", -1, nullptr, Kind::Unknown, ""},
    {{"--model=a=b"}, "--model=a=b ", -1, nullptr, Kind::Unknown, ""},
    // A value may look like an option, but for "--".
    {{"--model", "-1"}, "--model=-1 ", -1, nullptr, Kind::Unknown, ""},
    {{"--model", "--verbose"}, "--model=--verbose ", -1, nullptr, Kind::Unknown, ""},
    {{"-v", "--model", "1"}, "--verbose --model=1 ", -1, nullptr, Kind::Unknown, ""},
    {{"--fault", "a", "--fault=b", "--fault", "a"}, "--fault=a --fault=b --fault=a ", -1, nullptr, Kind::Unknown, ""},
    {{"-q"}, "", -1, nullptr, Kind::Unknown, ""},
    {{"one", "-", "two"}, "word:one word:- word:two ", -1, nullptr, Kind::Unknown, ""},
    {{"--model"}, "", -1, "--model needs a value", Kind::NeedsValue, "--model"},
    {{"-m"}, "", -1, "--model needs a value", Kind::NeedsValue, "--model"},
    {{"--model", "--", "x"}, "", -1, "--model needs a value", Kind::NeedsValue, "--model"},
    {{"--verbose=1"}, "", -1, "--verbose takes no value", Kind::TakesNoValue, "--verbose"},
    {{"--verbose="}, "", -1, "--verbose takes no value", Kind::TakesNoValue, "--verbose"},
    {{"--help=me"}, "", -1, "--help takes no value", Kind::TakesNoValue, "--help"},
    {{"--model", "1", "--model=2"}, "--model=1 ", -1, "--model given twice", Kind::GivenTwice, "--model"},
    {{"-v", "--verbose"}, "--verbose ", -1, "--verbose given twice", Kind::GivenTwice, "--verbose"},
    {{"-q", "--quiet"}, "", -1, "--quiet given twice", Kind::GivenTwice, "--quiet"},
    {{"--colour", "red"}, "", -1, "unknown option '--colour'", Kind::Unknown, "--colour"},
    {{"--colour=red"}, "", -1, "unknown option '--colour'", Kind::Unknown, "--colour"},
    {{"-x"}, "", -1, "unknown option '-x'", Kind::Unknown, "-x"},
    // Only a long option carries its value after "=".
    {{"-m=3"}, "", -1, "unknown option '-m=3'", Kind::Unknown, "-m=3"},
    {{"---model", "3"}, "", -1, "unknown option '---model'", Kind::Unknown, "---model"},
    {{"--model", "1", "--colour", "--model", "2"},
     "--model=1 ",
     -1,
     "unknown option '--colour'",
     Kind::Unknown,
     "--colour"},
    {{"--size", "bad", "--colour"}, "", -1, "--size wants a size", Kind::Refused, "--size"},
    {{"--size", "big"}, "--size=big ", -1, nullptr, Kind::Unknown, ""},
    {{"a", "stop", "b"}, "word:a ", -1, "no stopping here", Kind::Refused, "stop"},
    // "--" ends the options: nothing after it is read.
    {{"--"}, "", 0, nullptr, Kind::Unknown, ""},
    {{"--model", "1", "--", "--model", "2", "--colour"}, "--model=1 ", 2, nullptr, Kind::Unknown, ""},
    {{"--colour", "--"}, "", -1, "unknown option '--colour'", Kind::Unknown, "--colour"},
    // --help ends the walk where it stands.
    {{"-v", "--help", "--colour", "--"}, "--verbose --help ", -1, nullptr, Kind::Unknown, ""},
    {{"-h", "-h"}, "--help ", -1, nullptr, Kind::Unknown, ""},
    {{"--colour", "--help"}, "", -1, "unknown option '--colour'", Kind::Unknown, "--colour"},
};

TEST(OptionTable, WalksEachCommandLineAsTheTableSays) {
  for (const WalkCase& c : kCases) {
    // Only for the failure messages, to show which command line went wrong.
    std::string line;
    for (const std::string& w : c.words) line += " " + w;
    const Walked walked = walk(c.words);
    EXPECT_EQ(walked.log, c.log) << "line:" << line;
    // The separator's index counts argv[0].
    EXPECT_EQ(walked.separator, c.separator < 0 ? -1 : c.separator + 1) << "line:" << line;
    // ASSERT, because the checks below dereference the error. A mismatch ends the test, and the
    // cases after it do not run.
    ASSERT_EQ(walked.error.has_value(), c.error != nullptr) << "line:" << line;
    if (c.error != nullptr) {
      EXPECT_EQ(zel::text::optionErrorText(*walked.error), c.error) << "line:" << line;
      EXPECT_EQ(walked.error->kind, c.kind) << "line:" << line;
      EXPECT_EQ(walked.error->option, c.option) << "line:" << line;
    }
  }
}

// Without a word store, "-" and the empty string are unknown options too, just like "colour". The
// log shows that the option before the word was still stored.
TEST(OptionTable, AProgramThatTakesNoWordsCallsEachOneUnknown) {
  for (const char* word : {"colour", "-", ""}) {
    const Walked walked = walk({"--model", "1", word, "--", "COMMAND"}, false);
    ASSERT_TRUE(walked.error.has_value()) << word;
    EXPECT_EQ(walked.error->kind, Kind::Unknown) << word;
    EXPECT_EQ(zel::text::optionErrorText(*walked.error), "unknown option '" + std::string(word) + "'");
    EXPECT_EQ(walked.log, "--model=1 ");
  }
  // The same line without the stray word: "--" stands at argv[3], after the program, --model and
  // 1, and COMMAND behind it is not taken for a word.
  const Walked none = walk({"--model", "1", "--", "COMMAND"}, false);
  EXPECT_FALSE(none.error.has_value());
  EXPECT_EQ(none.separator, 3);
}

}  // namespace

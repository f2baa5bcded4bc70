// A command line read against a table of options, one way for every
// program here: long and short names, "--name=value" or the value as the
// next word, an option given once unless it is meant to repeat, and "--"
// ending the options. Nothing is printed and nothing exits: the caller is
// told what was wrong and words it for its own users.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel::text {

// What a value (or a word that is no option) does to the program's
// settings: nothing back when it is taken, else why it is refused.
using OptionStore = std::function<std::optional<std::string>(const std::string& value)>;

enum class OptionForm {
  Flag,           // alone, at most once
  Value,          // with a value, at most once
  RepeatedValue,  // with a value, as often as wanted
  Final,          // alone, and nothing after it is read (--help, --version)
};

struct OptionSpec {
  const char* name;       // "--product-id"
  const char* shortName;  // "-o", or nullptr
  OptionForm form;
  OptionStore store;  // given "" for a flag; may be empty
};

struct OptionError {
  enum class Kind {
    Unknown,       // no such option (or a word where no word is taken)
    NeedsValue,    // at the end, or before "--", which is never a value
    TakesNoValue,  // "--flag=value"
    GivenTwice,
    Refused,  // the store (or the operand's) refused the value
  };
  Kind kind;
  std::string option;  // the long name; the word as given when unknown
  std::string reason;  // Refused: the store's reason
};

struct OptionWalk {
  std::optional<OptionError> error;
  int separator = -1;  // where "--" is in argv, or -1 when it was not reached
};

// Reads argv[1] on (argv[0] is the program) up to the first "--" or a
// Final option, calling each option's store as it is met, and operand for
// each word that is no option ("-" is none); an empty operand takes no
// such word. Stops at the first thing wrong.
OptionWalk walkOptions(const std::vector<OptionSpec>& table, int argc, const char* const* argv,
                       const OptionStore& operand);

// The common words for an error: "unknown option '--x'", "--x needs a
// value", "--x takes no value", "--x given twice", or the store's reason.
std::string optionErrorText(const OptionError& error);

}  // namespace zel::text

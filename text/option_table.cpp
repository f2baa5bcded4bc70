// Walks a command line against a table of options: finds each option,
// takes its value, holds an option that is not meant to repeat to once.
#include "text/option_table.h"

#include <string_view>

namespace zel::text {

namespace {

// One pass over argv that ends at the first error, at "--" or after a Final option. A word that is
// no option goes to takeOperand; any other goes to readOptionWord, which finds its table entry and
// takes its value, moving the index on when that value is the next word. The repeat check and the
// store come after that, so stores run in command-line order, and those already called are not
// undone when a later word fails.
constexpr std::string_view kSeparator = "--";

bool isOptionWord(std::string_view word) { return word.size() > 1 && word[0] == '-' && word != kSeparator; }

bool takesValue(OptionForm form) { return form == OptionForm::Value || form == OptionForm::RepeatedValue; }

// The result points into `table` itself; walkOptions relies on that to work out the entry's index.
const OptionSpec* findOption(const std::vector<OptionSpec>& table, std::string_view name) {
  for (const OptionSpec& entry : table) {
    if (name == entry.name || (entry.shortName != nullptr && name == entry.shortName)) {
      return &entry;
    }
  }
  return nullptr;
}

OptionWalk failed(OptionError::Kind kind, std::string_view option, std::string reason = "") {
  OptionWalk walk;
  walk.error = OptionError{kind, std::string(option), std::move(reason)};
  return walk;
}

// One option word and its value at argv[i]; moves i past the value when
// that is the next word.
struct OptionWord {
  // Null only when `failure` is set, so check that before using it.
  const OptionSpec* entry = nullptr;
  std::string value;
  std::optional<OptionWalk> failure;
};

OptionWord readOptionWord(const std::vector<OptionSpec>& table, int argc, const char* const* argv, int& i) {
  OptionWord read;
  const std::string_view word = argv[i];
  const size_t equals = word.find('=');
  // Only a long option carries its value after "=": "-o=x" is no option.
  const bool inlineValue = word.substr(0, 2) == kSeparator && equals != std::string_view::npos;
  // Cut at the first "=": "--name=a=b" is looked up as "--name" and has the value "a=b".
  const std::string_view name = inlineValue ? word.substr(0, equals) : word;
  read.entry = findOption(table, name);
  if (read.entry == nullptr) {
    read.failure = failed(OptionError::Kind::Unknown, name);
  } else if (!takesValue(read.entry->form)) {
    if (inlineValue) {
      read.failure = failed(OptionError::Kind::TakesNoValue, read.entry->name);
    }
  } else if (inlineValue) {
    // May be empty: "--name=" passes "" to the store and is not a missing value.
    read.value = std::string(word.substr(equals + 1));
  } else if (i + 1 < argc && argv[i + 1] != kSeparator) {
    // Whatever the next word is, it is the value, even one that starts with "-", such as "-5".
    // Moving the caller's index keeps the loop from reading it again as an option.
    read.value = argv[++i];
  } else {
    read.failure = failed(OptionError::Kind::NeedsValue, read.entry->name);
  }
  return read;
}

std::optional<OptionWalk> takeOperand(const OptionStore& operand, std::string_view word) {
  if (!operand) {
    return failed(OptionError::Kind::Unknown, word);
  }
  if (std::optional<std::string> reason = operand(std::string(word))) {
    return failed(OptionError::Kind::Refused, word, std::move(*reason));
  }
  return std::nullopt;
}

}  // namespace

OptionWalk walkOptions(const std::vector<OptionSpec>& table, int argc, const char* const* argv,
                       const OptionStore& operand) {
  std::vector<bool> given(table.size(), false);
  for (int i = 1; i < argc; ++i) {
    // kSeparator is a string_view, so this compares the characters and not the pointers.
    if (argv[i] == kSeparator) {
      OptionWalk walk;
      walk.separator = i;
      return walk;
    }
    if (!isOptionWord(argv[i])) {
      if (std::optional<OptionWalk> failure = takeOperand(operand, argv[i])) {
        return *failure;
      }
      continue;
    }
    OptionWord read = readOptionWord(table, argc, argv, i);
    if (read.failure) {
      return *read.failure;
    }
    const OptionSpec& entry = *read.entry;
    // Counted by table entry and not by spelling, so the short and the long name of one option
    // together are a repeat.
    const size_t index = static_cast<size_t>(read.entry - table.data());
    // Checked before the store is called, so a refused second value never replaces the first.
    if (given[index] && entry.form != OptionForm::RepeatedValue) {
      return failed(OptionError::Kind::GivenTwice, entry.name);
    }
    given[index] = true;
    if (entry.store) {
      if (std::optional<std::string> reason = entry.store(read.value)) {
        return failed(OptionError::Kind::Refused, entry.name, std::move(*reason));
      }
    }
    // Leaves `separator` at -1 even if "--" comes later in argv.
    if (entry.form == OptionForm::Final) {
      break;
    }
  }
  return OptionWalk{};
}

std::string optionErrorText(const OptionError& error) {
  switch (error.kind) {
    case OptionError::Kind::Unknown:
      return "unknown option '" + error.option + "'";
    case OptionError::Kind::NeedsValue:
      return error.option + " needs a value";
    case OptionError::Kind::TakesNoValue:
      return error.option + " takes no value";
    case OptionError::Kind::GivenTwice:
      return error.option + " given twice";
    case OptionError::Kind::Refused:
      break;
  }
  return error.reason;
}

}  // namespace zel::text

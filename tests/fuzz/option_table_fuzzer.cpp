// The option table's walk of a command line (text/option_table.h), over
// any words: an option meant once is stored once; "--" is never a value,
// and the walk stops at the first one; a line written again from what was
// stored walks the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/parser_fuzz.h"
#include "text/option_table.h"

namespace {

using zel::text::OptionError;
using zel::text::OptionForm;
using zel::text::OptionSpec;
using zel::text::OptionStore;
using zelfuzz::require;

// What the stores took, in order: an option's table index and value, or
// an operand (index -1) and its word.
struct Taken {
  int option;
  std::string value;
};

struct Walk {
  std::vector<Taken> taken;
  std::optional<OptionError> error;
  int separator;
};

constexpr const char* kNames[] = {"--model", "--verbose", "--fault", "--help", "--size"};
constexpr const char* kShortNames[] = {"-m", "-v", nullptr, "-h", nullptr};
constexpr OptionForm kForms[] = {OptionForm::Value, OptionForm::Flag, OptionForm::RepeatedValue, OptionForm::Final,
                                 OptionForm::Value};
constexpr int kOptions = sizeof kNames / sizeof kNames[0];

Walk walk(const std::vector<std::string>& words) {
  Walk result{{}, std::nullopt, -1};
  std::vector<OptionSpec> table;
  for (int i = 0; i < kOptions; ++i) {
    table.push_back(
        {kNames[i], kShortNames[i], kForms[i], [&result, i](const std::string& value) -> std::optional<std::string> {
           // --size takes digits only: a store that refuses.
           if (i == 4 && value.find_first_not_of("0123456789") != std::string::npos) {
             return std::string("--size wants digits");
           }
           result.taken.push_back({i, value});
           return std::nullopt;
         }});
  }
  const OptionStore operand = [&result](const std::string& word) -> std::optional<std::string> {
    if (word == "stop") return std::string("no stopping");
    result.taken.push_back({-1, word});
    return std::nullopt;
  };
  std::vector<const char*> argv{"program"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  const zel::text::OptionWalk walked =
      zel::text::walkOptions(table, static_cast<int>(argv.size()), argv.data(), operand);
  result.error = walked.error;
  result.separator = walked.separator;
  return result;
}

void checkTaken(const Walk& walked, const std::vector<std::string>& words) {
  int seen[kOptions] = {};
  bool final = false;
  for (const Taken& taken : walked.taken) {
    require(!final);  // nothing is read after --help
    if (taken.option < 0) {
      require(taken.value == "-" || taken.value.empty() || taken.value[0] != '-');
      continue;
    }
    ++seen[taken.option];
    require(kForms[taken.option] == OptionForm::RepeatedValue || seen[taken.option] == 1);
    const bool flag = kForms[taken.option] == OptionForm::Flag || kForms[taken.option] == OptionForm::Final;
    require(!flag || taken.value.empty());
    final = kForms[taken.option] == OptionForm::Final;
  }
  if (walked.separator >= 0) {
    require(!walked.error && !final);
    require(static_cast<size_t>(walked.separator) <= words.size() && words[walked.separator - 1] == "--");
  }
  if (!walked.error && !final) {
    // The walk reached the first "--", or the end when there is none.
    int first = -1;
    for (size_t i = 0; i < words.size() && first < 0; ++i) {
      if (words[i] == "--") first = static_cast<int>(i) + 1;
    }
    require(walked.separator == first);
  }
}

// The line as the stores took it, every value after "=".
std::vector<std::string> writtenAgain(const Walk& walked) {
  std::vector<std::string> words;
  for (const Taken& taken : walked.taken) {
    if (taken.option < 0) {
      words.push_back(taken.value);
    } else if (kForms[taken.option] == OptionForm::Flag || kForms[taken.option] == OptionForm::Final) {
      words.push_back(kNames[taken.option]);
    } else {
      words.push_back(std::string(kNames[taken.option]) + "=" + taken.value);
    }
  }
  if (walked.separator >= 0) words.push_back("--");
  return words;
}

}  // namespace

// The input is the command line, its words apart by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zelfuzz::textOf(data, size);
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\0', start);
    words.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const Walk walked = walk(words);
  checkTaken(walked, words);
  if (walked.error) {
    require(!walked.error->option.empty());
    require(!zel::text::optionErrorText(*walked.error).empty());
    return 0;
  }
  const std::vector<std::string> again = writtenAgain(walked);
  const Walk rewalked = walk(again);
  require(!rewalked.error);
  require(rewalked.taken.size() == walked.taken.size());
  for (size_t i = 0; i < walked.taken.size(); ++i) {
    require(rewalked.taken[i].option == walked.taken[i].option && rewalked.taken[i].value == walked.taken[i].value);
  }
  require((rewalked.separator >= 0) == (walked.separator >= 0));
  return 0;
}

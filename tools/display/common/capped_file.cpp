// Files from elsewhere read by the shared whole-file reader, the cap said
// in MiB.
#include "tools/display/common/capped_file.h"

#include <utility>

#include "text/whole_file.h"

namespace zel::display {

tools::Outcome<std::string> readCappedFile(const std::string& path, std::size_t cap) {
  text::WholeFile file = text::readWholeFile(path, cap);
  if (file.failure == text::WholeFile::Failure::TooLarge)
    return tools::failure<std::string>("larger than " + std::to_string(cap >> 20) + " MiB");
  if (!file) return tools::failure<std::string>(file.reason);
  return tools::success(std::move(file.bytes));
}

}  // namespace zel::display

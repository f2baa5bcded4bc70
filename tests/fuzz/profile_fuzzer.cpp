// ICC profiles made elsewhere, on both paths that open them: verify's
// profile colours (tools/display/profile) and zel-emulate --display
// (emulator/display), which reads its profile by name, here from a file in
// memory. Either refuses with a reason or gives colours for every RGB.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/display/emulated_display.h"
#include "tests/fuzz/parser_fuzz.h"
#include "tools/display/profile/profile_colours.h"

namespace {

using zelfuzz::require;

const zel::display::Rgb kRgbs[] = {{0, 0, 0}, {100, 100, 100}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {50, 25, 75}};

void checkProfileColours(const uint8_t* data, size_t size) {
  const auto colours = zel::display::ProfileColours::fromBytes(std::vector<std::uint8_t>(data, data + size));
  require(colours || !colours.error.empty());
  if (!colours) return;
  for (const auto& rgb : kRgbs) (*colours.value)->expected(rgb);
}

// One file in memory for the whole run, rewritten for each input.
const std::string& profilePath() {
  static const std::string path = [] {
    const int fd = memfd_create("zel-fuzz-profile", MFD_CLOEXEC);
    require(fd >= 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void checkEmulatedDisplay(const uint8_t* data, size_t size) {
  const std::string& path = profilePath();
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  require(ftruncate(fd, 0) == 0);
  require(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  std::string error;
  const auto display = zel::emulator::EmulatedDisplay::open({path, 120.0, std::nullopt, std::nullopt}, error);
  require(display != nullptr || !error.empty());
  if (display == nullptr) return;
  for (const auto& rgb : kRgbs) display->shown({rgb.r / 100.0, rgb.g / 100.0, rgb.b / 100.0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkProfileColours(data, size);
  checkEmulatedDisplay(data, size);
  return 0;
}

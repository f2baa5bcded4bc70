// The emulated instrument needs umockdev's preload library in this process.
// Run directly, the suite starts itself again under umockdev-wrapper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulator/umockdev/umockdev_transport.h"

namespace {

// umockdev's preload comes before the sanitizer runtime in the library
// list, which AddressSanitizer would otherwise refuse.
void allowPreloadBeforeSanitizer() {
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current != nullptr ? current : "";
  if (options.find("verify_asan_link_order") == std::string::npos) {
    options += options.empty() ? "" : ":";
    options += "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zel::emulator::preloadActive()) {
    allowPreloadBeforeSanitizer();
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
      self[length] = '\0';
      argv[0] = self;
    }
    char wrapper[] = "umockdev-wrapper";
    std::vector<char*> wrapped{wrapper};
    wrapped.insert(wrapped.end(), argv, argv + argc);
    wrapped.push_back(nullptr);
    execvp(wrapper, wrapped.data());
    std::perror("umockdev-wrapper");
    return 127;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Writes the profile of the tests' wide-gamut display (emulated_display.h)
// to the path given, for the suite that opens it with Pillow and exiftool.
#include <cstdio>

#include "tools/display/profile/display_profile.h"
#include "tools/display/tests/emulated_display.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROFILE.icc\n", argv[0]);
    return 2;
  }
  using namespace zel::display;
  const auto profile = makeDisplayProfile(testing::measure(testing::wideDisplay(), testing::testChart()),
                                          {"zel test display", "No copyright, use freely"});
  if (!profile) {
    std::fprintf(stderr, "%s\n", profile.error.c_str());
    return 1;
  }
  const zel::tools::Outcome<void> written = writeProfile(*profile, argv[1]);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error.c_str());
    return 1;
  }
  std::printf("%.6f %.6f\n", profile->fit.averageDeltaE, profile->fit.maximumDeltaE);
  return 0;
}

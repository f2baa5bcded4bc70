// A German locale (decimal comma) for the lifetime of a test fixture, so
// that a number read through the C library's locale-dependent calls would
// show as wrong ("95.047" read as 95). On Linux scripts/bootstrap generates
// de_DE.UTF-8; Windows' C runtime names its locales by language and
// country, and always has German_Germany.1252.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace zel::text::testing {

#if defined(_WIN32)
constexpr const char* kGermanLocale = "German_Germany.1252";
// Every Windows C runtime has it: a test that cannot set it fails.
constexpr bool kGermanLocaleAlwaysThere = true;
#else
constexpr const char* kGermanLocale = "de_DE.UTF-8";
constexpr bool kGermanLocaleAlwaysThere = false;
#endif

class GermanLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    if (std::setlocale(LC_ALL, kGermanLocale) == nullptr) {
      if (kGermanLocaleAlwaysThere) {
        FAIL() << "the C runtime has no locale " << kGermanLocale;
      }
      GTEST_SKIP() << "the locale " << kGermanLocale << " is not available here (scripts/bootstrap generates it)";
    }
    // The point of the fixture: numbers written and read with a comma.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "under " << kGermanLocale;
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

}  // namespace zel::text::testing

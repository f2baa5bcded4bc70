// A German locale (decimal comma) for the lifetime of a test fixture, so
// that a number read through the C library's locale-dependent calls would
// show as wrong ("95.047" read as 95). scripts/bootstrap generates it.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace zel::text::testing {

constexpr const char* kGermanLocale = "de_DE.UTF-8";

class GermanLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    if (std::setlocale(LC_ALL, kGermanLocale) == nullptr) {
      GTEST_SKIP() << "the locale " << kGermanLocale << " is not available here (scripts/bootstrap generates it)";
    }
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

}  // namespace zel::text::testing

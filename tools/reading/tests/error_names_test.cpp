// The tools' error table and zel.h's zel_error_name against the header's
// codes: every code that zel.h defines has its own macro name, the table an
// entry with help for it and for nothing else, and any other value the
// stated fallback.
#include "tools/reading/error_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "zel.h"

namespace {

// The ZEL_OK and ZEL_ERR_ macros of the header, name to value.
std::map<std::string, uint32_t> headerCodes() {
  std::ifstream header(ZEL_HEADER_PATH);
  std::stringstream text;
  text << header.rdbuf();
  const std::string source = text.str();
  const std::regex define(R"(#define\s+(ZEL_OK|ZEL_ERR_\w+)\s+(0x[0-9A-Fa-f]+)u?)");
  std::map<std::string, uint32_t> codes;
  for (auto match = std::sregex_iterator(source.begin(), source.end(), define); match != std::sregex_iterator();
       ++match) {
    codes[(*match)[1]] = static_cast<uint32_t>(std::stoul((*match)[2], nullptr, 16));
  }
  return codes;
}

TEST(ErrorNames, EveryHeaderCodeHasItsOwnName) {
  const std::map<std::string, uint32_t> codes = headerCodes();
  ASSERT_GE(codes.size(), 12u) << "could not read the codes of " << ZEL_HEADER_PATH;
  for (const auto& [name, code] : codes) {
    const zel::tools::ErrorName* entry = zel::tools::findErrorName(code);
    ASSERT_NE(entry, nullptr) << name << " has no entry";
    EXPECT_EQ(entry->name, name);
    EXPECT_GT(std::string(entry->help).size(), 10u) << name << " has no help";
  }
}

TEST(ErrorNames, TableHoldsOnlyHeaderCodesOnce) {
  const std::map<std::string, uint32_t> codes = headerCodes();
  int32_t count = 0;
  const zel::tools::ErrorName* entries = zel::tools::errorNames(&count);
  std::set<uint32_t> seen;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(seen.insert(entries[i].code).second) << entries[i].name << " appears twice";
    const auto found = codes.find(entries[i].name);
    ASSERT_NE(found, codes.end()) << entries[i].name << " is not a code of zel.h";
    EXPECT_EQ(found->second, entries[i].code) << entries[i].name;
  }
  EXPECT_EQ(seen.size(), codes.size());
}

TEST(ErrorNames, NotFoundPointsAtCableProductIdAndPermissions) {
  const zel::tools::ErrorName* entry = zel::tools::findErrorName(ZEL_ERR_DEVICE_NOT_FOUND);
  ASSERT_NE(entry, nullptr);
  const std::string help = entry->help;
  for (const char* hint : {"cable", "product ID", "udev"}) {
    EXPECT_NE(help.find(hint), std::string::npos) << "help lacks '" << hint << "': " << help;
  }
}

TEST(ErrorNames, UnknownCodeHasNoEntry) { EXPECT_EQ(zel::tools::findErrorName(0x12345678u), nullptr); }

TEST(ZelErrorName, NamesEveryHeaderCodeAsItsMacro) {
  const std::map<std::string, uint32_t> codes = headerCodes();
  ASSERT_GE(codes.size(), 12u) << "could not read the codes of " << ZEL_HEADER_PATH;
  for (const auto& [name, code] : codes) {
    EXPECT_EQ(std::string(zel_error_name(code)), name);
  }
}

TEST(ZelErrorName, GivesTheFallbackForAnyOtherValue) {
  const std::map<std::string, uint32_t> codes = headerCodes();
  std::set<uint32_t> known;
  for (const auto& entry : codes) {
    known.insert(entry.second);
  }
  // The neighbours of every code, and values far from all of them.
  std::set<uint32_t> others = {0x12345678u, 0xFFFFFFFFu, 0x00010000u, 0x00020000u, 0x80010012u};
  for (uint32_t code : known) {
    others.insert(code - 1);
    others.insert(code + 1);
  }
  for (uint32_t code : others) {
    if (known.count(code) == 0) {
      EXPECT_STREQ(zel_error_name(code), "unknown error") << std::hex << "0x" << code;
    }
  }
}

}  // namespace

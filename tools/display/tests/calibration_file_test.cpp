// .cal files: what is written reads back, as the field's readers expect it,
// and what cannot be a calibration is refused with the row named.
#include "tools/display/cgats/calibration_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using zel::display::CalibrationFile;
using zel::display::calibrationText;
using zel::display::readCalibrationText;

CalibrationFile bentCalibration() {
  CalibrationFile file;
  for (std::size_t i = 0; i < 256; ++i) {
    const double v = static_cast<double>(i) / 255.0;
    file.curves[0].push_back(std::pow(v, 1.07) * 0.98);
    file.curves[1].push_back(v * 0.93);
    file.curves[2].push_back(std::pow(v, 0.95) * 0.87);
  }
  file.description = "Desk display";
  file.instrument = "libzel model 11";
  file.targetWhite = "D65";
  file.toneCurve = "2.2";
  file.targetLuminance = "120";
  file.quality = "medium";
  file.white = zel::colorimetry::Xyz{114.06, 120.0, 130.66};
  file.black = zel::colorimetry::Xyz{0.05, 0.052, 0.061};
  return file;
}

// The value of a keyword line of the text, as it stands after the keyword.
std::string keywordLine(const std::string& text, const std::string& keyword) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, keyword.size() + 1, keyword + "\t") == 0 ||
        line.compare(0, keyword.size() + 1, keyword + " ") == 0) {
      return line.substr(keyword.size() + 1);
    }
  }
  return "";
}

TEST(CalibrationFile, WrittenAsTheFieldWritesItAndReadBackWhole) {
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
  const auto text = calibrationText(bentCalibration());
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_TRUE(text) << text.error;
  EXPECT_EQ(text->rfind("CAL", 0), 0u) << *text;
  EXPECT_EQ(keywordLine(*text, "DEVICE_CLASS"), "\"DISPLAY\"");
  EXPECT_EQ(keywordLine(*text, "COLOR_REP"), "\"RGB\"");
  EXPECT_EQ(keywordLine(*text, "CREATED"), "\"Tue Nov 14 22:13:20 2023\"");
  EXPECT_EQ(keywordLine(*text, "NUMBER_OF_SETS"), "256");
  EXPECT_NE(text->find("RGB_I\tRGB_R\tRGB_G\tRGB_B"), std::string::npos) << *text;

  const auto read = readCalibrationText(*text, "desk.cal");
  ASSERT_TRUE(read) << read.error;
  const CalibrationFile written = bentCalibration();
  for (std::size_t c = 0; c < 3; ++c) {
    ASSERT_EQ(read->curves[c].size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(read->curves[c][i], written.curves[c][i], 1e-9);
  }
  EXPECT_EQ(read->description, "Desk display");
  EXPECT_EQ(read->instrument, "libzel model 11");
  EXPECT_EQ(read->targetWhite, "D65");
  EXPECT_EQ(read->toneCurve, "2.2");
  EXPECT_EQ(read->targetLuminance, "120");
  EXPECT_EQ(read->quality, "medium");
  ASSERT_TRUE(read->white);
  EXPECT_DOUBLE_EQ(read->white->Z, 130.66);
  ASSERT_TRUE(read->black);
  EXPECT_DOUBLE_EQ(read->black->Y, 0.052);
}

// A file of the field's with a padded sheet type and four entries.
std::string fieldFile(const std::string& rows) {
  return "CAL    \n\nDESCRIPTOR \"From elsewhere\"\nKEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"DISPLAY\"\n"
         "COLOR_REP \"RGB\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 4\nBEGIN_DATA\n" +
         rows + "END_DATA\n";
}

TEST(CalibrationFile, APaddedSheetTypeAndAnyNumberOfEntriesFromTwoAreRead) {
  const auto read = readCalibrationText(
      fieldFile("0 0 0 0\n0.3333333333 0.3 0.32 0.31\n0.6666666667 0.6 0.65 0.62\n1 0.95 1 0.9\n"), "other.cal");
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read->curves[1], (std::vector<double>{0, 0.32, 0.65, 1}));
  EXPECT_EQ(read->description, "From elsewhere");
  EXPECT_FALSE(read->white);
}

TEST(CalibrationFile, WhatCannotBeACalibrationIsRefusedNamingTheRow) {
  struct Refused {
    std::string text;
    std::string said;
  };
  const Refused cases[] = {
      {fieldFile("0 0 0 0\n0.3333333333 0.3 0.32 0.31\n0.6666666667 0.6 1.5 0.62\n1 0.95 1 0.9\n"),
       "row 3: RGB_G 1.5 is outside 0 to 1"},
      {fieldFile("0 0 0 0\n0.5 0.3 0.32 0.31\n0.6666666667 0.6 0.65 0.62\n1 0.95 1 0.9\n"),
       "row 2: RGB_I 0.5 is not 0.3333333333"},
      {fieldFile("0 0 0 0\n0.3333333333 x 0.32 0.31\n0.6666666667 0.6 0.65 0.62\n1 0.95 1 0.9\n"),
       "row 2: RGB_R 'x' is not a number"},
      {"CTI3\n\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nRGB_I\nEND_DATA_FORMAT\nNUMBER_OF_SETS "
       "1\nBEGIN_DATA\n0\nEND_DATA\n",
       "not a calibration"},
      {"CAL\n\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nRGB_I RGB_R\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n0 "
       "0\nEND_DATA\n",
       "no RGB_G field"},
  };
  for (const Refused& c : cases) {
    const auto read = readCalibrationText(c.text, "bad.cal");
    ASSERT_FALSE(read) << c.said;
    EXPECT_EQ(read.error.rfind("bad.cal: ", 0), 0u) << read.error;
    EXPECT_NE(read.error.find(c.said), std::string::npos) << read.error;
  }
  CalibrationFile unequal = bentCalibration();
  unequal.curves[2].pop_back();
  EXPECT_FALSE(calibrationText(unequal));
  CalibrationFile outside = bentCalibration();
  outside.curves[0][10] = NAN;
  EXPECT_FALSE(calibrationText(outside));
}

}  // namespace

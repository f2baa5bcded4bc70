// Charts, measurements and corrections made elsewhere: what LittleCMS would
// take from them beyond the file itself (another file), what would break
// the readers (a count past int, a file without end, keywords by the ten
// thousand) and what would reach a terminal or a new file unchecked
// (control characters, numbers no instrument gives) is refused, the line,
// the keyword or the sample named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/display/cgats/chart_file.h"
#include "tools/display/cgats/correction_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/measurement_file.h"

namespace zel::display::outside_files {
namespace {

std::string temporaryPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/zel_outside_" + std::to_string(getpid()) + "_" + name;
}

const std::string kChartHead = "CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\n";
const std::string kChartRows = "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1 100 100 100\n2 0 0 0\nEND_DATA\n";

std::string measurementWith(const std::string& header, const std::string& rows, int sets = 2) {
  return "CTI3\n\nDEVICE_CLASS \"DISPLAY\"\nCOLOR_REP \"RGB_XYZ\"\n" + header +
         "NUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS " +
         std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

const std::string kLuminance = "LUMINANCE_XYZ_CDM2 \"95 100 108\"\n";
const std::string kTwoRows = "1 100 100 100 95 100 108\n2 0 0 0 0.1 0.1 0.1\n";

std::string correctionWith(const std::string& header) {
  return "CCMX\n\n" + header +
         "NUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\n"
         "BEGIN_DATA\n1 0 0\n0 1 0\n0 0 1\nEND_DATA\n";
}

bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// The part of a chart after .INCLUDE, in a file of its own: with it the
// chart parses, so only the refusal of the keyword stops it.
TEST(OutsideFiles, IncludeIsRefusedWithItsLineInEveryKindOfFile) {
  const std::string included = temporaryPath("included");
  std::ofstream(included) << kChartRows;
  const std::string quoted = "\"" + included + "\"";
  const struct {
    const char* what;
    std::string text;
    const char* line;
  } cases[] = {
      {"chart", kChartHead + ".INCLUDE " + quoted + "\n", "line 6"},
      {"lower case, indented", kChartHead + "  .include " + quoted + "\n", "line 6"},
      {"measurement", "CTI3\n.INCLUDE " + quoted + "\n", "line 2"},
      // LittleCMS quotes with ' as with ": a " in 's hides nothing.
      {"after a quote in single quotes", "CTI3\nKEYWORD '\"' .INCLUDE " + quoted + "\n", "line 2"},
      {"correction", "CCMX\n\n\n.INCLUDE " + quoted + "\n", "line 4"},
  };
  for (const auto& c : cases) {
    const auto chart = readChartText(c.text, "in.ti1");
    const auto measurement = readMeasurementText(c.text, "in.ti3");
    const auto correction = readCorrectionText(c.text, "in.ccmx");
    EXPECT_FALSE(chart) << c.what;
    for (const std::string& error : {chart.error, measurement.error, correction.error}) {
      EXPECT_NE(error.find(std::string(c.line) + ": .INCLUDE is not accepted"), std::string::npos)
          << c.what << ": " << error;
    }
  }
  std::remove(included.c_str());
  // Inside a quoted value or a comment it is text, not the keyword.
  const auto quotedText = readMeasurementText(
      measurementWith("INSTRUMENT \"a .INCLUDE b\"\n# .INCLUDE x\n" + kLuminance, kTwoRows), "m.ti3");
  ASSERT_TRUE(quotedText) << quotedText.error;
  EXPECT_EQ(quotedText->instrument, "a .INCLUDE b");
}

TEST(OutsideFiles, SetCountsThatAreNoIntAreRefused) {
  // LittleCMS refuses some itself; the rest reached the readers as a cast.
  const struct {
    const char* count;
    const char* rows;  // as many as LittleCMS takes the count for
    bool ours;
  } cases[] = {{"4294967297", "1 100 100 100\n", true},
               {"2.5", "1 100 100 100\n2 0 0 0\n", true},
               {"2147483648", "1 100 100 100\n", false},
               {"1e300", "1 100 100 100\n", false}};
  for (const auto& [count, rows, ours] : cases) {
    const std::string text =
        kChartHead + "END_DATA_FORMAT\nNUMBER_OF_SETS " + count + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
    const auto chart = readChartText(text, "big.ti1");
    EXPECT_FALSE(chart) << count;
    if (ours) {
      EXPECT_NE(chart.error.find("NUMBER_OF_SETS '"), std::string::npos) << count << ": " << chart.error;
    }
  }
}

TEST(OutsideFiles, FilesPastTheCapAreRefusedWithoutReadingThemWhole) {
  // A chart that parses, padded with comments past the cap.
  const std::string padded = temporaryPath("padded.ti1");
  {
    std::ofstream file(padded);
    file << kChartHead << kChartRows;
    const std::string comment = "# " + std::string(1022, 'x') + "\n";
    for (size_t written = 0; written <= kLargestCgatsBytes; written += comment.size()) file << comment;
  }
  const auto chart = readChart(padded);
  std::remove(padded.c_str());
  EXPECT_FALSE(chart);
  EXPECT_NE(chart.error.find("larger than 16 MiB"), std::string::npos) << chart.error;
  // A file without end, as a link to /dev/zero gives.
  const std::string endless = temporaryPath("endless.ccmx");
  ASSERT_EQ(symlink("/dev/zero", endless.c_str()), 0);
  const auto correction = readCorrection(endless);
  const auto measurement = readMeasurement(endless);
  std::remove(endless.c_str());
  EXPECT_FALSE(correction);
  EXPECT_NE(correction.error.find("larger than 16 MiB"), std::string::npos) << correction.error;
  EXPECT_NE(measurement.error.find("larger than 16 MiB"), std::string::npos) << measurement.error;
}

TEST(OutsideFiles, KeywordsPastTheBoundAreRefused) {
  std::string many;
  for (size_t i = 0; i <= kLargestKeywordCount; ++i) many += "KEYWORD_" + std::to_string(i) + " \"x\"\n";
  const auto chart = readChartText("CTI1\n\n" + many + kChartHead.substr(6) + kChartRows, "many.ti1");
  EXPECT_FALSE(chart);
  EXPECT_NE(chart.error.find("more than 1000 keywords"), std::string::npos) << chart.error;
  // LittleCMS takes many on one line just as well.
  std::string oneLine;
  for (size_t i = 0; i <= kLargestKeywordCount; ++i) oneLine += "KEYWORD_" + std::to_string(i) + " \"x\" ";
  const auto onOneLine = readChartText("CTI1\n\n" + oneLine + "\n" + kChartHead.substr(6) + kChartRows, "line.ti1");
  EXPECT_FALSE(onOneLine);
  EXPECT_NE(onOneLine.error.find("more than 1000 keywords"), std::string::npos) << onOneLine.error;
  // A file with a few is read.
  const auto few = readChartText("CTI1\n\nKEYWORD_A \"x\"\n" + kChartHead.substr(6) + kChartRows, "few.ti1");
  EXPECT_TRUE(few) << few.error;
}

TEST(OutsideFiles, ControlCharactersInKeywordsWrittenAgainAreRefused) {
  const struct {
    const char* what;
    std::string text;
    const char* keyword;
  } cases[] = {
      {"measurement's instrument", measurementWith("INSTRUMENT \"zel\x1b]0;owned\x07\"\n" + kLuminance, kTwoRows),
       "INSTRUMENT"},
      {"measurement's correction", measurementWith("CORRECTION \"a\x1b[2Jb\"\n" + kLuminance, kTwoRows), "CORRECTION"},
      {"measurement's calibration", measurementWith("CALIBRATION_INDEX \"0\x01\"\n" + kLuminance, kTwoRows),
       "CALIBRATION_INDEX"},
      {"correction's reference", correctionWith("REFERENCE \"spectro\x1b[31m\"\n"), "REFERENCE"},
      {"correction's instrument", correctionWith("INSTRUMENT \"x\x7f\"\n"), "INSTRUMENT"},
      {"correction's display",
       correctionWith("DISPLAY \"\xc2\x9b"
                      "2J\"\n"),
       "DISPLAY"},
  };
  for (const auto& c : cases) {
    const auto measurement = readMeasurementText(c.text, "m.ti3");
    const auto correction = readCorrectionText(c.text, "c.ccmx");
    const std::string& error = c.text.rfind("CTI3", 0) == 0 ? measurement.error : correction.error;
    EXPECT_FALSE(measurement) << c.what;
    EXPECT_FALSE(correction) << c.what;
    EXPECT_NE(error.find(std::string(c.keyword) + " holds a control character"), std::string::npos)
        << c.what << ": " << error;
    EXPECT_FALSE(hasControlCharacter(error)) << c.what;
  }
  // Nor is a correction written with one (a --description typed so).
  CorrectionMatrix typed{identityMatrix(), "zel", "desk\x1b[2J", "reference", "", ""};
  const auto written = correctionText(typed);
  EXPECT_FALSE(written);
  EXPECT_NE(written.error.find("DISPLAY holds a control character"), std::string::npos) << written.error;
  // UTF-8 text is no control character.
  const auto named = readCorrectionText(correctionWith("DISPLAY \"\xe8\xa1\xa8\xe7\xa4\xba\"\n"), "c.ccmx");
  ASSERT_TRUE(named) << named.error;
  EXPECT_EQ(named->display, "\xe8\xa1\xa8\xe7\xa4\xba");
}

TEST(OutsideFiles, MessagesQuoteTheFileWithoutItsControlCharacters) {
  const std::string escape = "\x1b[2J\x1b]0;x\x07";
  const std::string cases[] = {
      // A sample named twice, and one whose value is no number.
      kChartHead + "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n\"" + escape + "\" 1 1 1\n\"" + escape +
          "\" 2 2 2\nEND_DATA\n",
      kChartHead + "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n\"" + escape + "\" \"1" + escape +
          "\" 1 1\nEND_DATA\n",
      // LittleCMS's own message quotes what it could not take.
      "CTI1\n\n" + escape + "\n",
  };
  for (const std::string& text : cases) {
    const auto chart = readChartText(text, "c.ti1");
    ASSERT_FALSE(chart);
    EXPECT_FALSE(hasControlCharacter(chart.error)) << chart.error;
  }
  const auto correction = readCorrectionText(
      "CCMX\n\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\n"
      "BEGIN_DATA\n1 0 0\n0 \"" +
          escape + "\" 0\n0 0 1\nEND_DATA\n",
      "c.ccmx");
  ASSERT_FALSE(correction);
  EXPECT_FALSE(hasControlCharacter(correction.error)) << correction.error;
  EXPECT_NE(correction.error.find("\\x1b[2J"), std::string::npos) << correction.error;
}

TEST(OutsideFiles, ValuesNoInstrumentGivesAreRefusedWithTheSampleNamed) {
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"a white of 1e308 cd/m2", measurementWith("LUMINANCE_XYZ_CDM2 \"1e308 1e308 1e308\"\n", kTwoRows),
       "LUMINANCE_XYZ_CDM2 '1e308 1e308 1e308' lies outside"},
      {"XYZ of 3e9", measurementWith(kLuminance, "1 100 100 100 95 100 108\n2 0 0 0 3000000000 0.1 0.1\n"),
       "sample '2' (set 2): XYZ_X 3000000000 cd/m2 lies outside"},
      {"XYZ made absurd by the white's scale",
       measurementWith("LUMINANCE_XYZ_CDM2 \"95000 100000 108000\"\n",
                       "1 100 100 100 95 100 108\n2 0 0 0 0.1 3000 0.1\n"),
       "sample '2' (set 2): XYZ_Y 3000000 cd/m2 lies outside"},
      {"a partial file in cd/m2",
       measurementWith("XYZ_UNITS \"CDM2\"\nMEASUREMENT_STATE \"PARTIAL\"\n",
                       "1 0 0 0 0.1 0.1 0.1\n2 50 50 50 -1e10 1 1\n"),
       "sample '2' (set 2): XYZ_X -1e+10 cd/m2 lies outside"},
      {"infinity", measurementWith(kLuminance, "1 100 100 100 95 100 108\n2 0 0 0 inf 0.1 0.1\n"),
       "sample '2' (set 2): XYZ_X 'inf' is not a number"},
  };
  for (const auto& c : cases) {
    const auto read = readMeasurementText(c.text, "m.ti3");
    EXPECT_FALSE(read) << c.what;
    EXPECT_NE(read.error.find(c.message), std::string::npos) << c.what << ": " << read.error;
  }
  // The brightest value the instrument gives is read.
  const auto brightest = readMeasurementText(
      measurementWith("XYZ_UNITS \"CDM2\"\nMEASUREMENT_STATE \"PARTIAL\"\n", "1 0 0 0 0 0 0\n2 50 50 50 2147483 1 1\n"),
      "m.ti3");
  EXPECT_TRUE(brightest) << brightest.error;
}

TEST(OutsideFiles, NegativeZeroReadsAsZero) {
  const auto chart =
      readChartText(kChartHead + "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 -0 -0.0 0\nEND_DATA\n", "zero.ti1");
  ASSERT_TRUE(chart) << chart.error;
  EXPECT_FALSE(std::signbit(chart->patches[0].rgb.r));
  EXPECT_FALSE(std::signbit(chart->patches[0].rgb.g));
  EXPECT_EQ(chartText(*chart.value).find("-0"), std::string::npos);
}

}  // namespace
}  // namespace zel::display::outside_files

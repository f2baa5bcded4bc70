// The chart, measurement and correction files: what is written reads back,
// the file holds what the format says (white Y at 100, the luminance
// keyword), and malformed files are refused with the line or sample named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/display/cgats/calibration_file.h"
#include "tools/display/cgats/chart_file.h"
#include "tools/display/cgats/correction_file.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/cgats/measurement_file.h"

namespace zel::display {
namespace {

// Drives the writers and readers of three CGATS-style sheets through text in memory and, where a
// path matters, through files on disk. Round-trip tests build a sample, write it, read it back and
// compare within the rounding of the text. Refusal tests loop over tables of RefusedCase, with
// texts put together by small builders that let one detail be wrong at a time. A reader's result
// converts to bool and carries either the value or a message in error. Names on disk hold the
// process id, so that parallel runs do not collide, and the files are removed before the read
// result is checked.
std::string temporaryPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/zel_display_" + std::to_string(getpid()) + "_" + name;
}

Chart sampleChart() {
  // The ids need not be numbers (g7), and 1/3 has no finite decimal form: at ten significant
  // digits it is written 0.3333333333, about 3e-11 off, which is why the comparison needs a
  // tolerance.
  return Chart{{{"1", {100, 100, 100}}, {"2", {0, 0, 0}}, {"3", {12.5, 0.1, 99.99}}, {"g7", {1.0 / 3.0, 50, 50}}}};
}

void expectSamePatches(const Chart& read, const Chart& written) {
  // The loop indexes both charts by the size of one, so unequal sizes must stop here. ASSERT
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(read.patches.size(), written.patches.size());
  for (std::size_t i = 0; i < read.patches.size(); ++i) {
    EXPECT_EQ(read.patches[i].id, written.patches[i].id);
    // Ten significant digits of a percentage.
    EXPECT_NEAR(read.patches[i].rgb.r, written.patches[i].rgb.r, 1e-8) << i;
    EXPECT_NEAR(read.patches[i].rgb.g, written.patches[i].rgb.g, 1e-8) << i;
    EXPECT_NEAR(read.patches[i].rgb.b, written.patches[i].rgb.b, 1e-8) << i;
  }
}

TEST(ChartFile, WrittenChartReadsBackExactly) {
  const Chart chart = sampleChart();
  const auto read = readChartText(chartText(chart), "chart");
  ASSERT_TRUE(read) << read.error;
  expectSamePatches(*read, chart);
}

TEST(ChartFile, FileOnDiskRoundTripsAndIsACti1Sheet) {
  const std::string path = temporaryPath("chart.ti1");
  const tools::Outcome<void> written = writeChart(sampleChart(), path);
  ASSERT_TRUE(written) << written.error;
  std::ifstream file(path);
  std::string firstLine;
  std::getline(file, firstLine);
  EXPECT_EQ(firstLine, "CTI1");
  const auto read = readChart(path);
  std::remove(path.c_str());
  ASSERT_TRUE(read) << read.error;
  expectSamePatches(*read, sampleChart());
}

std::string chartWithRows(const std::string& fields, int sets, const std::string& rows) {
  return "CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
         std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

const std::string kFields = "SAMPLE_ID RGB_R RGB_G RGB_B";

// One row of a refusal table, shared by the chart, measurement and correction tests.
struct RefusedCase {
  const char* what;
  std::string text;
  const char* message;  // a part of the refusal
};

TEST(ChartFile, MalformedChartsAreRefusedNamingLineOrSample) {
  // The case without RGB_B puts XYZ_Y in its place, so the field count still agrees and only the
  // missing name can be refused. Nine values for two sets of four fail in the parser, with a line
  // number. Seven values pass it, and the gap appears as an empty RGB_B in sample 2, refused by
  // the value check.
  const RefusedCase cases[] = {
      {"plain text", "hello\nworld\n", "not a chart: the sheet type is"},
      {"a measurement", "CTI3\n\nNUMBER_OF_SETS 0\n", "not CTI1"},
      {"too few sets", chartWithRows(kFields, 3, "1 100 100 100\n2 0 0 0\n"), "chart: Line 12, Count mismatch"},
      {"too many values", chartWithRows(kFields, 2, "1 100 100 100\n2 0 0 0 0\n"), "Line 12"},
      {"no RGB_B", chartWithRows("SAMPLE_ID RGB_R RGB_G XYZ_Y", 1, "1 100 100 100\n"), "no RGB_B field"},
      {"no sets", "CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n" + kFields + "\nEND_DATA_FORMAT\n", "no sets"},
      {"above 100", chartWithRows(kFields, 2, "1 100 100 100\n2 0 100.5 0\n"),
       "sample '2' (set 2): RGB_G 100.5 lies outside 0 to 100"},
      {"below 0", chartWithRows(kFields, 2, "1 100 100 100\nk -1 0 0\n"),
       "sample 'k' (set 2): RGB_R -1 lies outside 0 to 100"},
      {"repeated id", chartWithRows(kFields, 3, "1 100 100 100\n2 0 0 0\n1 50 50 50\n"),
       "sample '1' (set 3): SAMPLE_ID repeats"},
      {"not a number", chartWithRows(kFields, 2, "1 100 100 100\n2 abc 0 0\n"), "sample '2' (set 2): RGB_R 'abc'"},
      {"a value short", chartWithRows(kFields, 2, "1 100 100 100\n2 0 0\n"), "sample '2' (set 2): RGB_B ''"},
  };
  for (const auto& c : cases) {
    const auto read = readChartText(c.text, "chart");
    EXPECT_FALSE(read) << c.what;
    EXPECT_NE(read.error.find(c.message), std::string::npos) << c.what << ": " << read.error;
    // Searching backwards from position 0 can match only at the very start, so this demands that
    // the message begin with the name given to the reader.
    EXPECT_EQ(read.error.rfind("chart: ", 0), 0u) << c.what << ": " << read.error;
  }
}

TEST(ChartFile, ParseErrorOfAFileNamesTheFileOnceAndTheLine) {
  const std::string path = temporaryPath("broken.ti1");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before readChart opens it.
  std::ofstream(path) << chartWithRows(kFields, 3, "1 100 100 100\n2 0 0 0\n");
  const auto read = readChart(path);
  std::remove(path.c_str());
  ASSERT_FALSE(read);
  // The whole message is compared, not a part, so a path named twice would fail.
  EXPECT_EQ(read.error, path + ": Line 12, Count mismatch. NUMBER_OF_SETS was 3, found 2");
}

TEST(ChartFile, EmptyTextIsRefusedAsAnEmptyFileIs) {
  const std::string path = temporaryPath("empty.ti1");
  // Opening and closing at once leaves a file of zero bytes.
  std::ofstream(path).close();
  const auto fromFile = readChart(path);
  std::remove(path.c_str());
  ASSERT_FALSE(fromFile);
  EXPECT_EQ(fromFile.error, path + ": cannot be read as CGATS");
  const auto chart = readChartText("", "chart");
  EXPECT_FALSE(chart);
  EXPECT_EQ(chart.error, "chart: cannot be read as CGATS");
  const auto measurement = readMeasurementText("", "measured");
  EXPECT_FALSE(measurement);
  EXPECT_EQ(measurement.error, "measured: cannot be read as CGATS");
}

TEST(ChartFile, MissingFileIsRefused) {
  const auto read = readChart(temporaryPath("does-not-exist.ti1"));
  EXPECT_FALSE(read);
  EXPECT_NE(read.error.find("does-not-exist.ti1"), std::string::npos) << read.error;
}

// The white comes first and red third, and the tests below rely on that order: erasing the first
// patch takes away the white, and dropping the last leaves red at index 2. The partial flag is
// left at its default, which stands for a complete measurement.
Measurement sampleMeasurement() {
  Measurement m;
  m.instrument = "zel colorimeter 1234";
  m.calibrationIndex = "2";
  m.correction = "oled.ccmx";
  // Absolute values: a white of 180 cd/m².
  m.patches = {{"1", {100, 100, 100}, {171.1, 180.0, 195.9}},
               {"2", {0, 0, 0}, {0.05, 0.06, 0.07}},
               {"3", {100, 0, 0}, {74.2, 38.3, 3.48}},
               {"4", {25, 50, 75}, {30.125, 33.5, 60.0625}}};
  return m;
}

TEST(MeasurementFile, FileHasWhiteAt100AndTheLuminanceKeyword) {
  const auto text = measurementText(sampleMeasurement());
  ASSERT_TRUE(text) << text.error;
  It8Sheet sheet;
  const tools::Outcome<void> loaded = sheet.loadText(*text);
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(sheet.sheetType(), "CTI3");
  EXPECT_EQ(sheet.property("DEVICE_CLASS").value_or(""), "DISPLAY");
  EXPECT_EQ(sheet.property("COLOR_REP").value_or(""), "RGB_XYZ");
  EXPECT_EQ(sheet.property("LUMINANCE_XYZ_CDM2").value_or(""), "171.1 180 195.9");
  EXPECT_EQ(sheet.property("INSTRUMENT").value_or(""), "zel colorimeter 1234");
  EXPECT_FALSE(sheet.property("MEASUREMENT_STATE").has_value());
  const int y = *sheet.column("XYZ_Y");
  EXPECT_EQ(parseNumber(sheet.cell(0, y)).value_or(0), 100.0);
  // Red's Y relative to the white, 100 * 38.3 / 180, to ten digits.
  EXPECT_NEAR(parseNumber(sheet.cell(2, y)).value_or(0), 100.0 * 38.3 / 180.0, 1e-8);
}

TEST(MeasurementFile, ReadsBackInCandelasPerSquareMetre) {
  const Measurement written = sampleMeasurement();
  // The file holds values relative to a white of 100, so the reader has to scale them by the
  // luminance: red's 21.27777778 * 180 / 100 gives 38.300000004, well inside the tolerance of
  // 2e-7.
  const auto read = readMeasurementText(*measurementText(written), "m.ti3");
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read->instrument, written.instrument);
  EXPECT_EQ(read->calibrationIndex, written.calibrationIndex);
  EXPECT_EQ(read->correction, written.correction);
  EXPECT_FALSE(read->partial);
  EXPECT_TRUE(read->luminanceKnown);
  ASSERT_EQ(read->patches.size(), written.patches.size());
  for (std::size_t i = 0; i < written.patches.size(); ++i) {
    EXPECT_EQ(read->patches[i].id, written.patches[i].id);
    // Ten significant digits in the file, of values up to 200 cd/m².
    EXPECT_NEAR(read->patches[i].xyz.X, written.patches[i].xyz.X, 200 * 1e-9);
    EXPECT_NEAR(read->patches[i].xyz.Y, written.patches[i].xyz.Y, 200 * 1e-9);
    EXPECT_NEAR(read->patches[i].xyz.Z, written.patches[i].xyz.Z, 200 * 1e-9);
  }
}

TEST(MeasurementFile, PartialWithoutWhiteKeepsAbsoluteValuesToResume) {
  Measurement partial = sampleMeasurement();
  // With no white there is nothing to scale by, so the file must state that its XYZ are in cd/m².
  partial.patches.erase(partial.patches.begin());  // the white not measured yet
  partial.partial = true;
  const auto text = measurementText(partial);
  ASSERT_TRUE(text) << text.error;
  EXPECT_NE(text->find("MEASUREMENT_STATE\t\"PARTIAL\""), std::string::npos) << *text;
  EXPECT_NE(text->find("XYZ_UNITS\t\"CDM2\""), std::string::npos) << *text;
  const auto read = readMeasurementText(*text, "partial.ti3");
  ASSERT_TRUE(read) << read.error;
  EXPECT_TRUE(read->partial);
  EXPECT_TRUE(read->luminanceKnown);
  ASSERT_EQ(read->patches.size(), 3u);
  // Red has moved to index 1. Exact equality holds because the value was never divided by a white:
  // 38.3 is written and parsed as it stands.
  EXPECT_EQ(read->patches[1].xyz.Y, 38.3);
}

TEST(MeasurementFile, PartialWithWhiteIsScaledLikeACompleteOne) {
  Measurement partial = sampleMeasurement();
  // Drops the last patch and keeps the white, so scaling is possible although the chart is
  // unfinished.
  partial.patches.pop_back();
  partial.partial = true;
  const auto read = readMeasurementText(*measurementText(partial), "partial.ti3");
  ASSERT_TRUE(read) << read.error;
  EXPECT_TRUE(read->partial);
  // A tolerance is needed here, unlike in the unscaled case, because the value went through the
  // division by 180 and back.
  EXPECT_NEAR(read->patches[2].xyz.Y, 38.3, 1e-7);
}

TEST(MeasurementFile, CompleteWithoutWhiteIsRefused) {
  Measurement m = sampleMeasurement();
  // The same missing white as in the partial case, but without the partial flag it is an error.
  m.patches.erase(m.patches.begin());
  const auto text = measurementText(m);
  EXPECT_FALSE(text);
  EXPECT_NE(text.error.find("no white"), std::string::npos) << text.error;
}

// A white that gave no light (the instrument off the screen, the screen
// dark) is nothing to scale by: a complete measurement with it is refused,
// the reason said and no file made; a partial one is written in cd/m2, every
// cell a number, and reads back as it was.
TEST(MeasurementFile, AWhiteWithoutLightIsRefusedNeverScaledBy) {
  for (const double whiteY : {0.0, -0.0, -0.001}) {
    Measurement m = sampleMeasurement();
    m.patches[0].xyz = {0.0, whiteY, 0.0};
    const auto text = measurementText(m);
    ASSERT_FALSE(text) << whiteY << ":\n" << *text;
    EXPECT_EQ(text.error, "the measurement has no white (RGB 100 100 100) with a luminance above 0") << whiteY;
    const std::string path = temporaryPath("dark.ti3");
    std::remove(path.c_str());
    EXPECT_FALSE(writeMeasurement(m, path)) << whiteY;
    std::FILE* made = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(made, nullptr) << whiteY;
    if (made != nullptr) std::fclose(made);

    m.partial = true;
    const auto partial = measurementText(m);
    ASSERT_TRUE(partial) << whiteY << ": " << partial.error;
    const auto read = readMeasurementText(*partial, "dark.ti3");
    ASSERT_TRUE(read) << whiteY << ": " << read.error << "\n" << *partial;
    ASSERT_EQ(read->patches.size(), m.patches.size()) << whiteY;
    for (std::size_t i = 0; i < m.patches.size(); ++i) {
      EXPECT_NEAR(read->patches[i].xyz.Y, m.patches[i].xyz.Y, 1e-9) << whiteY << " patch " << i;
      EXPECT_NEAR(read->patches[i].xyz.Z, m.patches[i].xyz.Z, 1e-9) << whiteY << " patch " << i;
    }
  }
}

TEST(MeasurementFile, FileWithoutLuminanceReadsRelative) {
  const std::string text =
      "CTI3\n\nDEVICE_CLASS \"DISPLAY\"\nCOLOR_REP \"RGB_XYZ\"\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
      "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n"
      "1 100 100 100 95.0455 100 108.905\nEND_DATA\n";
  const auto read = readMeasurementText(text, "other.ti3");
  ASSERT_TRUE(read) << read.error;
  // A missing luminance is no refusal: the values are handed over unscaled, and this flag tells
  // the caller that they are not cd/m².
  EXPECT_FALSE(read->luminanceKnown);
  EXPECT_EQ(read->patches[0].xyz.X, 95.0455);
}

// Header lines bring their own newlines, whereas `fields` and `row` must come without one. There
// is a single set, and `fields` has to name seven fields.
std::string measurementWith(const std::string& header, const std::string& fields, const std::string& row) {
  return "CTI3\n\n" + header + "NUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n" + fields +
         "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n" + row + "\nEND_DATA\n";
}

TEST(MeasurementFile, MalformedMeasurementsAreRefused) {
  const std::string display = "DEVICE_CLASS \"DISPLAY\"\nCOLOR_REP \"RGB_XYZ\"\n";
  const std::string fields = "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z";
  const std::string row = "1 100 100 100 95 100 108";
  // The case without XYZ_Z names LAB_L instead, which keeps the count at seven. The luminance must
  // be three numbers, and a Y of 0 is refused since it would scale all values to nothing. RGB is
  // held to 0 to 100 here as in a chart.
  const RefusedCase cases[] = {
      {"a chart", chartWithRows(kFields, 1, "1 100 100 100\n"), "not a measurement: the sheet type is 'CTI1'"},
      {"a printer", measurementWith("DEVICE_CLASS \"OUTPUT\"\nCOLOR_REP \"RGB_XYZ\"\n", fields, row),
       "DEVICE_CLASS is 'OUTPUT'"},
      {"Lab", measurementWith("DEVICE_CLASS \"DISPLAY\"\nCOLOR_REP \"RGB_LAB\"\n", fields, row),
       "COLOR_REP is 'RGB_LAB'"},
      {"no XYZ_Z", measurementWith(display, "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y LAB_L", row), "no XYZ_Z field"},
      {"XYZ not a number", measurementWith(display, fields, "1 100 100 100 95 x 108"), "sample '1' (set 1): XYZ_Y 'x'"},
      {"luminance of two", measurementWith(display + "LUMINANCE_XYZ_CDM2 \"95 100\"\n", fields, row),
       "LUMINANCE_XYZ_CDM2 '95 100' is not X Y Z"},
      {"luminance zero", measurementWith(display + "LUMINANCE_XYZ_CDM2 \"0 0 0\"\n", fields, row), "Y above 0"},
      {"RGB out of range", measurementWith(display, fields, "1 100 101 100 95 100 108"), "RGB_G 101 lies outside"},
  };
  for (const auto& c : cases) {
    const auto read = readMeasurementText(c.text, "m.ti3");
    EXPECT_FALSE(read) << c.what;
    EXPECT_NE(read.error.find(c.message), std::string::npos) << c.what << ": " << read.error;
  }
}

CorrectionMatrix sampleCorrection() {
  return {{{{{1.0123456789012345, -0.0213, 0.0071}, {0.012, 0.9987, -0.0032}, {-0.0041, 0.0222, 1.0456}}}},
          "zel colorimeter",
          "wide-gamut LCD",
          "spectroradiometer",
          "LCD White LED",
          "YES"};
}

TEST(CorrectionFile, WrittenMatrixReadsBackExactly) {
  const CorrectionMatrix written = sampleCorrection();
  const std::string path = temporaryPath("c.ccmx");
  const tools::Outcome<void> saved = writeCorrection(written, path);
  ASSERT_TRUE(saved) << saved.error;
  const auto read = readCorrection(path);
  std::remove(path.c_str());
  ASSERT_TRUE(read) << read.error;
  EXPECT_LT(maxAbsDifference(read->matrix, written.matrix), 1e-9);
  EXPECT_EQ(read->instrument, written.instrument);
  EXPECT_EQ(read->display, written.display);
  EXPECT_EQ(read->reference, written.reference);
}

// The rows carry no SAMPLE_ID, so refusals name a row by its number. As in chartWithRows, the rows
// end with their own newlines and the set count is free to disagree with them.
std::string ccmxWith(const std::string& type, int sets, const std::string& rows) {
  return type + "\n\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
         std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

TEST(CorrectionFile, MalformedOrSingularMatricesAreRefused) {
  // Two rows declared as 2 sets parse well and fail the check for three rows; the same shortage
  // declared as 3 sets fails earlier, in the parser. In the singular case the second row is twice
  // the first.
  const RefusedCase cases[] = {
      {"a chart", chartWithRows(kFields, 1, "1 100 100 100\n"), "not a correction matrix"},
      {"two rows", ccmxWith("CCMX", 2, "1 0 0\n0 1 0\n"), "2 sets, not the matrix's 3 rows"},
      {"not a number", ccmxWith("CCMX", 3, "1 0 0\n0 one 0\n0 0 1\n"), "row 2: XYZ_Y 'one'"},
      {"singular", ccmxWith("CCMX", 3, "1 2 3\n2 4 6\n0 0 1\n"), "singular"},
      {"zero", ccmxWith("CCMX", 3, "0 0 0\n0 0 0\n0 0 0\n"), "singular"},
      {"parse error", ccmxWith("CCMX", 3, "1 0 0\n0 1 0\n"), "Line"},
  };
  for (const auto& c : cases) {
    const auto read = readCorrectionText(c.text, "x.ccmx");
    EXPECT_FALSE(read) << c.what;
    EXPECT_NE(read.error.find(c.message), std::string::npos) << c.what << ": " << read.error;
  }
}

// The field's files pad the sheet type with spaces to seven characters.
TEST(CgatsFiles, PaddedSheetTypesAreRead) {
  const auto chart = readChartText("CTI1   " + chartWithRows(kFields, 1, "1 100 100 100\n").substr(4), "padded.ti1");
  ASSERT_TRUE(chart) << chart.error;
  EXPECT_EQ(chart->patches.size(), 1u);
  const auto correction = readCorrectionText(ccmxWith("CCMX   ", 3, "1 0 0\n0 1 0\n0 0 1\n"), "padded.ccmx");
  ASSERT_TRUE(correction) << correction.error;
  EXPECT_EQ(correction->matrix.m[1][1], 1.0);
  const std::string ti3 =
      "CTI3   \n\nDEVICE_CLASS \"DISPLAY\"\nCOLOR_REP \"RGB_XYZ\"\nLUMINANCE_XYZ_CDM2 \"95.05 100 "
      "108.9\"\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
      "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n"
      "1 100 100 100 95.05 100 108.9\nEND_DATA\n";
  const auto measurement = readMeasurementText(ti3, "padded.ti3");
  ASSERT_TRUE(measurement) << measurement.error;
  EXPECT_EQ(measurement->patches.size(), 1u);
  // Padding is not another name: a type that only begins like ours is not it.
  EXPECT_FALSE(readCorrectionText(ccmxWith("CCMXY", 3, "1 0 0\n0 1 0\n0 0 1\n"), "other.ccmx"));
}

TEST(CorrectionFile, SingularMatrixIsNotWritten) {
  CorrectionMatrix singular = sampleCorrection();
  // Two equal rows make the determinant 0, so the writer must refuse what the reader would refuse
  // too.
  singular.matrix.m[2] = singular.matrix.m[0];
  EXPECT_FALSE(correctionText(singular));
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The line that sets the keyword, or -1.
int keywordLineIndex(const std::vector<std::string>& lines, const std::string& keyword) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(keyword + "\t", 0) == 0 || lines[i].rfind(keyword + " ", 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::string withSourceDate(const std::function<std::string()>& write) {
  EXPECT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
  std::string text = write();
  unsetenv("SOURCE_DATE_EPOCH");
  return text;
}

CalibrationFile straightCalibration() {
  CalibrationFile calibration;
  for (auto& curve : calibration.curves) curve = {0.0, 1.0};
  calibration.instrument = "zel colorimeter";
  return calibration;
}

TEST(CgatsKeywords, EveryWriterDeclaresTheKeywordsThatAreNotCgatsOwn) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> declared;  // set in the file, each after its KEYWORD line
    std::vector<std::string> standard;  // set in the file, no KEYWORD line
  };
  Measurement partial = sampleMeasurement();
  partial.patches.erase(partial.patches.begin());
  partial.partial = true;
  const Case cases[] = {
      {".ti1", chartText(sampleChart()), {"COLOR_REP"}, {"DESCRIPTOR", "ORIGINATOR", "NUMBER_OF_FIELDS"}},
      {".ti3",
       *measurementText(sampleMeasurement()),
       {"DEVICE_CLASS", "COLOR_REP", "LUMINANCE_XYZ_CDM2", "NORMALIZED_TO_Y_100", "INSTRUMENT"},
       {"DESCRIPTOR", "ORIGINATOR", "CREATED", "NUMBER_OF_SETS"}},
      {"partial .ti3",
       *measurementText(partial),
       {"XYZ_UNITS", "MEASUREMENT_STATE", "NORMALIZED_TO_Y_100"},
       {"CREATED"}},
      {".ccmx",
       *correctionText(sampleCorrection()),
       {"INSTRUMENT", "DISPLAY", "REFERENCE", "COLOR_REP", "TECHNOLOGY", "DISPLAY_TYPE_REFRESH"},
       {"DESCRIPTOR", "CREATED"}},
      {".cal",
       *calibrationText(straightCalibration()),
       {"DEVICE_CLASS", "COLOR_REP", "INSTRUMENT"},
       {"DESCRIPTOR", "CREATED", "NUMBER_OF_SETS"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = linesOf(c.text);
    for (const std::string& keyword : c.declared) {
      const int at = keywordLineIndex(lines, keyword);
      ASSERT_GT(at, 0) << c.what << ": no " << keyword << "\n" << c.text;
      EXPECT_EQ(lines[static_cast<std::size_t>(at - 1)], "KEYWORD\t\"" + keyword + "\"") << c.what << "\n" << c.text;
    }
    for (const std::string& keyword : c.standard) {
      EXPECT_GT(keywordLineIndex(lines, keyword), 0) << c.what << ": no " << keyword << "\n" << c.text;
      EXPECT_EQ(c.text.find("KEYWORD\t\"" + keyword + "\""), std::string::npos) << c.what << "\n" << c.text;
    }
    // LittleCMS still reads every keyword's value.
    It8Sheet sheet;
    const tools::Outcome<void> loaded = sheet.loadText(c.text);
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error;
    for (const std::string& keyword : c.declared)
      EXPECT_TRUE(sheet.property(keyword.c_str()).has_value()) << c.what << ": " << keyword;
    EXPECT_FALSE(sheet.property("KEYWORD").has_value()) << c.what;
  }
}

TEST(CgatsKeywords, TheMeasurementSaysWhetherItsXyzIsNormalizedAndWhenItWasMade) {
  Measurement partial = sampleMeasurement();
  partial.patches.erase(partial.patches.begin());
  partial.partial = true;
  const struct {
    const char* what;
    Measurement measurement;
    const char* normalized;
  } cases[] = {{"scaled to the white", sampleMeasurement(), "YES"}, {"absolute, no white yet", partial, "NO"}};
  for (const auto& c : cases) {
    const std::string text = withSourceDate([&] { return *measurementText(c.measurement); });
    It8Sheet sheet;
    ASSERT_TRUE(sheet.loadText(text)) << c.what;
    EXPECT_EQ(sheet.property("NORMALIZED_TO_Y_100").value_or(""), c.normalized) << c.what;
    EXPECT_EQ(sheet.property("CREATED").value_or(""), "Tue Nov 14 22:13:20 2023") << c.what;
    // And it reads back as it did before.
    const auto read = readMeasurementText(text, "m.ti3");
    ASSERT_TRUE(read) << c.what << ": " << read.error;
    EXPECT_EQ(read->patches.size(), c.measurement.patches.size()) << c.what;
  }
}

// A partial file read back (to resume) and written again is the file it
// was: the white's absolute XYZ is the keyword's, not its row's 100 times
// the scale, which loses the last digit of some whites, and the keyword of
// a partial file has every digit of a white that is a mean of readings.
TEST(MeasurementFile, APartialFileReadBackWritesTheSameText) {
  const colorimetry::Xyz whites[] = {
      {237.609, 249.993, 272.264},
      {316.82, 333.322, 363.025},
      {178.396, 187.707, 204.411},
      {178.448, 187.757, 204.487},
      {0.001, 0.002, 0.003},
      {2147483.647, 2147483.647, 2147483.647},
      // Means of three readings (--average 3).
      {(237.609 + 237.611 + 237.612) / 3, (249.993 + 249.994 + 249.998) / 3, (272.264 + 272.265 + 272.269) / 3},
      {(178.448 + 178.449 + 178.451) / 3, 187.757, (204.487 + 204.488) / 2}};
  for (const colorimetry::Xyz& white : whites) {
    Measurement partial = sampleMeasurement();
    partial.patches[0].xyz = white;
    partial.patches[2].xyz = {(74.2 + 74.201 + 74.203) / 3, (38.3 + 38.301 + 38.305) / 3, 3.48};
    partial.partial = true;
    const std::string text = withSourceDate([&] { return *measurementText(partial); });
    const auto read = readMeasurementText(text, "partial.ti3");
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read->patches[0].xyz.X, white.X);
    EXPECT_EQ(read->patches[0].xyz.Y, white.Y);
    EXPECT_EQ(read->patches[0].xyz.Z, white.Z);
    EXPECT_EQ(withSourceDate([&] { return *measurementText(*read); }), text);
  }
}

// The journal of a run gives back each patch's XYZ as the run had it, to
// the last bit: a mean of three readings as well as a reading's
// thousandths, a white in cd/m² (never scaled), a name with a space.
TEST(MeasurementJournal, ReadsBackEveryPatchExactlyWithTheRunsKeywords) {
  Measurement run = sampleMeasurement();
  run.patches[0].xyz = {(178.448 + 178.449 + 178.451) / 3, 187.757, (204.487 + 204.488) / 2};
  run.patches[3].id = "grey 4";
  std::string text = journalHead(run);
  for (const MeasuredPatch& patch : run.patches) text += journalLine(patch);
  const auto read = readJournalText(text, "m.ti3.journal");
  ASSERT_TRUE(read) << read.error << "\n" << text;
  EXPECT_TRUE(read->partial);
  EXPECT_EQ(read->instrument, run.instrument);
  EXPECT_EQ(read->calibrationIndex, run.calibrationIndex);
  EXPECT_EQ(read->correction, run.correction);
  ASSERT_EQ(read->patches.size(), run.patches.size());
  for (std::size_t i = 0; i < run.patches.size(); ++i) {
    EXPECT_EQ(read->patches[i].id, run.patches[i].id);
    EXPECT_EQ(read->patches[i].xyz.X, run.patches[i].xyz.X) << i;
    EXPECT_EQ(read->patches[i].xyz.Y, run.patches[i].xyz.Y) << i;
    EXPECT_EQ(read->patches[i].xyz.Z, run.patches[i].xyz.Z) << i;
  }
}

// A run ended in the middle of writing a line leaves the journal's last
// line cut short at any byte: it is read up to its last whole line.
TEST(MeasurementJournal, ALineCutShortIsLeftOut) {
  const Measurement run = sampleMeasurement();
  std::string whole = journalHead(run);
  for (std::size_t i = 0; i + 1 < run.patches.size(); ++i) whole += journalLine(run.patches[i]);
  const std::string last = journalLine(run.patches.back());
  for (std::size_t kept = 0; kept < last.size(); ++kept) {
    const auto read = readJournalText(whole + last.substr(0, kept), "m.ti3.journal");
    ASSERT_TRUE(read) << kept << ": " << read.error;
    EXPECT_EQ(read->patches.size(), run.patches.size() - 1) << kept;
  }
  const auto read = readJournalText(whole + last, "m.ti3.journal");
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read->patches.size(), run.patches.size());
}

TEST(MeasurementJournal, ATextWithoutTheHeadIsRefused) {
  const std::string head = journalHead(sampleMeasurement());
  const struct {
    const char* what;
    std::string text;
    const char* said;
  } cases[] = {
      {"empty", "", "not the journal of a run"},
      {"a head cut short", head.substr(0, head.size() / 2), "not the journal of a run"},
      {"a head alone", head, "holds no whole patch"},
      {"another sheet", "CTI1\n" + head.substr(5), "not the journal of a run"},
      {"a line that is no patch", head + " 1\t100\t100\t100\tbright\t1\t1\n", "'bright' is not a number"},
  };
  for (const auto& c : cases) {
    const auto read = readJournalText(c.text, "m.ti3.journal");
    EXPECT_FALSE(read) << c.what;
    EXPECT_NE(read.error.find(c.said), std::string::npos) << c.what << ": " << read.error;
    EXPECT_EQ(read.error.rfind("m.ti3.journal: ", 0), 0u) << c.what << ": " << read.error;
  }
}

TEST(CgatsKeywords, TheCorrectionCarriesItsDateColourRepresentationAndDisplayKind) {
  const std::string text = withSourceDate([] { return *correctionText(sampleCorrection()); });
  It8Sheet sheet;
  ASSERT_TRUE(sheet.loadText(text));
  EXPECT_EQ(sheet.property("CREATED").value_or(""), "Tue Nov 14 22:13:20 2023");
  EXPECT_EQ(sheet.property("COLOR_REP").value_or(""), "XYZ");
  EXPECT_EQ(sheet.property("TECHNOLOGY").value_or(""), "LCD White LED");
  EXPECT_EQ(sheet.property("DISPLAY_TYPE_REFRESH").value_or(""), "YES");
  const auto read = readCorrectionText(text, "c.ccmx");
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read->technology, "LCD White LED");
  EXPECT_EQ(read->refresh, "YES");

  // Neither is written when it is not known.
  CorrectionMatrix unknown = sampleCorrection();
  unknown.technology.clear();
  unknown.refresh.clear();
  const std::string plain = *correctionText(unknown);
  EXPECT_EQ(plain.find("TECHNOLOGY"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("DISPLAY_TYPE_REFRESH"), std::string::npos) << plain;
}

}  // namespace
}  // namespace zel::display

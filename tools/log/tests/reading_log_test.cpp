// Logs and statistics of readings: the fields of CSV and JSON rows, values
// the library could not give, timestamps, reading a log back, and the
// running statistics.
#include "tools/log/reading_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "text/tests/german_locale.h"
#include "tools/log/reading_log_reader.h"
#include "tools/reading/reading.h"
#include "tools/reading/statistics.h"
#include "zel.h"

namespace zel::tools {
namespace {

// Pins the exact text of each log row and checks that the reader takes the same text back.
// Readings are built from raw integers in thousandths, so 95047 is logged as 95.047, or from a
// failure. The row functions turn them into text, which is compared whole or by a fragment wide
// enough to fix the neighbouring fields too. The reader tests join such rows, or hand-written
// ones, into a log for parseReadingLog, and the statistics tests feed readings or plain numbers to
// the running sums. This colour is also the white in several tests, which makes its CIELAB value
// exactly 100, 0, 0.
const int32_t kD65Raw[3] = {95047, 100000, 108883};

TEST(ReadingLog, CsvHeaderAndRowHaveTheSameFields) {
  const std::string header = csvHeader(Quantity::Xyz);
  EXPECT_EQ(header,
            "timestamp,X,Y,Z,luminance_cd_m2,chromaticity_x,chromaticity_y,u_prime,v_prime,cct_k,duv,lab_l,lab_a,"
            "lab_b,delta_e2000,non_physical,late,step,error,code,flag,white_x,white_y,white_z,target_x,target_y,"
            "target_z");
  // Given a white but no target argument, the reading takes the white as its target too: the row
  // below ends with the same three values twice and has a colour difference of 0.0000.
  const Reading r = xyzReading("2026-01-02T03:04:05.006Z", 0.0, kD65Raw, Xyz{95.047, 100.0, 108.883});
  // The derived fields can be checked by hand: X + Y + Z is 303.930, so x is 95.047 / 303.930 =
  // 0.312727 and y is 100 / 303.930 = 0.329023. The four empty fields after the two flags are
  // step, error, code and flag.
  EXPECT_EQ(csvRow(r, Quantity::Xyz),
            "2026-01-02T03:04:05.006Z,95.047,100.000,108.883,100.000,0.312727,0.329023,0.197840,0.468336,6503,"
            "+0.00321,100.0000,0.0000,0.0000,0.0000,false,false,,,,,95.047,100.000,108.883,95.047,100.000,108.883");
}

TEST(ReadingLog, JsonRowWithNullsWhereNothingIsKnown) {
  const Reading r = xyzReading("2026-01-02T03:04:05.006Z", 0.0, kD65Raw, std::nullopt);
  // Without a white there is no CIELAB value and no difference, but the chromaticity and the
  // colour temperature need none and stay. Duv has no plus sign here, unlike in CSV, because JSON
  // does not allow one before a number.
  EXPECT_EQ(jsonRow(r, Quantity::Xyz),
            "{\"timestamp\":\"2026-01-02T03:04:05.006Z\",\"X\":95.047,\"Y\":100.000,\"Z\":108.883,"
            "\"luminance_cd_m2\":100.000,\"chromaticity_x\":0.312727,\"chromaticity_y\":0.329023,"
            "\"u_prime\":0.197840,\"v_prime\":0.468336,\"cct_k\":6503,\"duv\":0.00321,\"lab_l\":null,"
            "\"lab_a\":null,\"lab_b\":null,\"delta_e2000\":null,\"non_physical\":false,\"late\":false,\"step\":null,"
            "\"error\":null,\"code\":null,"
            "\"flag\":null,\"white_x\":null,\"white_y\":null,\"white_z\":null,\"target_x\":null,"
            "\"target_y\":null,\"target_z\":null}");
}

TEST(ReadingLog, RowsRecordTheWhiteAndTheTargetTheyWereComputedWith) {
  // sRGB red measured from itself under a D65 white: CIEDE2000 0.
  const int32_t red[3] = {41246, 21267, 1933};
  const Reading r = xyzReading("t", 0.0, red, Xyz{95.047, 100.0, 108.883}, Xyz{41.246, 21.267, 1.933});
  const std::string json = jsonRow(r, Quantity::Xyz);
  EXPECT_NE(json.find("\"delta_e2000\":0.0000,"), std::string::npos) << json;
  // The closing brace in the fragment makes target_z the last key of the object.
  EXPECT_NE(json.find("\"white_x\":95.047,\"white_y\":100.000,\"white_z\":108.883,"
                      "\"target_x\":41.246,\"target_y\":21.267,\"target_z\":1.933}"),
            std::string::npos)
      << json;
  // A white without a target: CIELAB, no difference, no target.
  const Reading whiteOnly = xyzReading("t", 0.0, red, Xyz{95.047, 100.0, 108.883}, std::nullopt);
  // The two leading commas enclose the empty delta_e2000, and the three trailing ones leave the
  // target fields empty. Passing std::nullopt as the target is thus not the same as leaving the
  // argument out.
  EXPECT_NE(csvRow(whiteOnly, Quantity::Xyz).find(",,false,false,,,,,95.047,100.000,108.883,,,"), std::string::npos)
      << csvRow(whiteOnly, Quantity::Xyz);
}

TEST(ReadingLog, ValueOutOfRangeIsNullAndTakesTheDerivedQuantitiesWithIt) {
  const int32_t raw[3] = {95047, INT32_MIN, 108883};
  const Reading r = xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, std::nullopt);
  // One missing component is enough to lose everything computed from the three, while X and Z
  // themselves are still logged.
  EXPECT_FALSE(r.derived);
  const std::string json = jsonRow(r, Quantity::Xyz);
  EXPECT_NE(json.find("\"X\":95.047,\"Y\":null,\"Z\":108.883,\"luminance_cd_m2\":null,\"chromaticity_x\":null"),
            std::string::npos)
      << json;
  // Taken as thousandths, INT32_MIN would print as -2147483.648, so this fragment would show the
  // marker leaking out as a measurement.
  EXPECT_EQ(json.find("-2147483"), std::string::npos) << json;
  // non_physical is empty here rather than false, since it is derived as well; late does not
  // depend on the values and keeps its false.
  EXPECT_EQ(csvRow(r, Quantity::Xyz), "2026-01-02T03:04:05.006Z,95.047,,108.883,,,,,,,,,,,,,false,,,,,,,,,,");
}

TEST(ReadingLog, CctLeftOutAwayFromTheLocus) {
  const int32_t green[3] = {35760, 71520, 11920};  // the sRGB green primary
  const Reading r = xyzReading("2026-01-02T03:04:05.006Z", 0.0, green, std::nullopt);
  // The assertions stop the test before an empty optional is dereferenced. The calculation did
  // give a result; it is its OffLocus status that makes the row leave out both cct_k and duv.
  ASSERT_TRUE(r.derived);
  ASSERT_TRUE(r.derived->cct);
  EXPECT_EQ(r.derived->cct->status, CctStatus::OffLocus);
  EXPECT_NE(jsonRow(r, Quantity::Xyz).find("\"cct_k\":null,\"duv\":null"), std::string::npos);
}

TEST(ReadingLog, FailedReadingCarriesStepNameCodeAndFlag) {
  const Reading r = failedReading("2026-01-02T03:04:05.006Z", 0.0, Failure{"xyz", ZEL_ERR_READ_FAILED, 1});
  // The code is written in decimal, next to its name. The empty fields keep their commas, so a
  // failed row has as many fields as the header, which the reader insists on.
  EXPECT_EQ(csvRow(r, Quantity::Xyz),
            "2026-01-02T03:04:05.006Z,,,,,,,,,,,,,,,,false,xyz,ZEL_ERR_READ_FAILED,65541,1,,,,,,");
  const std::string json = jsonRow(r, Quantity::Xyz);
  EXPECT_NE(json.find("\"X\":null"), std::string::npos);
  EXPECT_NE(json.find("\"step\":\"xyz\",\"error\":\"ZEL_ERR_READ_FAILED\",\"code\":65541,\"flag\":1,\"white_x\":null,"),
            std::string::npos);
  EXPECT_EQ(jsonFailure(Failure{"startup", ZEL_ERR_DEVICE_NOT_FOUND, 1}),
            "{\"step\":\"startup\",\"error\":\"ZEL_ERR_DEVICE_NOT_FOUND\",\"code\":65554,\"flag\":1}");
  // A code this tool does not know has no name, never a made-up one.
  EXPECT_EQ(jsonFailure(Failure{"xyz", 0x7777u, 1}), "{\"step\":\"xyz\",\"error\":null,\"code\":30583,\"flag\":1}");
}

TEST(ReadingLog, AmbientRows) {
  EXPECT_EQ(csvHeader(Quantity::Ambient), "timestamp,ambient,late,step,error,code,flag");
  // A raw ambient value of 0 is a measurement and is written as 0, not left empty; likewise 65535
  // below stays a number and does not become null.
  EXPECT_EQ(csvRow(ambientReading("2026-01-02T03:04:05.006Z", 0.0, 0), Quantity::Ambient),
            "2026-01-02T03:04:05.006Z,0,false,,,,");
  EXPECT_EQ(jsonRow(ambientReading("2026-01-02T03:04:05.006Z", 0.0, 65535), Quantity::Ambient),
            "{\"timestamp\":\"2026-01-02T03:04:05.006Z\",\"ambient\":65535,\"late\":false,\"step\":null,"
            "\"error\":null,\"code\":null,\"flag\":null}");
}

TEST(ReadingLog, NoChromaticityIsFlaggedNonPhysicalOnlyWhereAValueIsNegative) {
  struct Case {
    const char* name;
    int32_t raw[3];
    const char* flag;
  };
  // The last three cases have no usable chromaticity: the components sum to 0, -2800 and -1000.
  // Only the sums brought down by a negative component count as non-physical; darkness does not.
  const Case cases[] = {
      {"a colour", {95047, 100000, 108883}, "false"},
      {"no light", {0, 0, 0}, "false"},
      {"X negative", {-3000, 100, 100}, "true"},
      {"Y negative", {1000, -3000, 1000}, "true"},
  };
  for (const Case& c : cases) {
    const Reading r = xyzReading("2026-01-02T03:04:05.006Z", 0.0, c.raw, std::nullopt);
    EXPECT_NE(jsonRow(r, Quantity::Xyz).find(std::string("\"non_physical\":") + c.flag + ","), std::string::npos)
        << c.name;
    // The second false is the late column. Matching both flags together keeps late alone from
    // satisfying the check.
    EXPECT_NE(csvRow(r, Quantity::Xyz).find(std::string(",") + c.flag + ",false,"), std::string::npos) << c.name;
  }
}

TEST(ReadingLog, AReadingOffTheCadenceIsMarkedLate) {
  Reading r = xyzReading("2026-01-02T03:04:05.006Z", 0.0, kD65Raw, std::nullopt);
  r.late = true;
  EXPECT_NE(jsonRow(r, Quantity::Xyz).find("\"non_physical\":false,\"late\":true,"), std::string::npos);
  EXPECT_NE(csvRow(r, Quantity::Xyz).find(",false,true,,,,"), std::string::npos);
  Reading a = ambientReading("2026-01-02T03:04:05.006Z", 0.0, 7);
  a.late = true;
  EXPECT_EQ(csvRow(a, Quantity::Ambient), "2026-01-02T03:04:05.006Z,7,true,,,,");
}

TEST(Timestamp, IsoUtcWithMillisecondsBothWays) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // The second case is the last millisecond of a leap day, as 86399999 is one short of a day's
  // milliseconds. The last one falls right after 28 February, because 2100 is not a leap year.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951782400000 + 86399999, "2000-02-29T23:59:59.999Z"},
      {1798761599123, "2026-12-31T23:59:59.123Z"},
      {4107542400000, "2100-03-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoTimestamp(c.ms), c.text);
    EXPECT_EQ(parseIsoTimestamp(c.text), c.ms) << c.text;
  }
  // Each text breaks one rule: a month of 13, a space for the T, no milliseconds, no Z, and a
  // letter among the digits of the year.
  for (const char* bad : {"2026-13-01T00:00:00.000Z", "2026-01-01 00:00:00.000Z", "2026-01-01T00:00:00Z",
                          "2026-01-01T00:00:00.000", "x026-01-01T00:00:00.000Z"}) {
    EXPECT_FALSE(parseIsoTimestamp(bad)) << bad;
  }
}

TEST(ReadingLogReader, CsvAndJsonLogsReadBack) {
  const Reading good = xyzReading("2026-01-02T03:04:05.006Z", 0.0, kD65Raw, std::nullopt);
  const Reading failed = failedReading("2026-01-02T03:04:06.006Z", 1.0, Failure{"xyz", ZEL_ERR_READ_FAILED, 1});
  const std::string csv =
      csvHeader(Quantity::Xyz) + "\n" + csvRow(good, Quantity::Xyz) + "\n" + csvRow(failed, Quantity::Xyz) + "\n";
  const std::string json = jsonFailure(Failure{"calibration", ZEL_ERR_CALIBRATION_NOT_SUPPORTED, 0}) + "\n" +
                           jsonRow(good, Quantity::Xyz) + "\n" + jsonRow(failed, Quantity::Xyz) + "\n";
  for (const std::string& text : {csv, json}) {
    const Outcome<ReadingLog> log = parseReadingLog(text);
    ASSERT_TRUE(log) << log.error;
    EXPECT_TRUE(log->hasXyzColumns);
    ASSERT_EQ(log->readings.size(), 2u);
    ASSERT_TRUE(log->readings[0].xyz);
    EXPECT_DOUBLE_EQ(log->readings[0].xyz->Y, 100.0);
    EXPECT_DOUBLE_EQ(log->readings[0].xyz->Z, 108.883);
    EXPECT_EQ(log->readings[1].millisecondsSinceEpoch, *log->readings[0].millisecondsSinceEpoch + 1000);
    EXPECT_FALSE(log->readings[1].xyz);
  }
  EXPECT_FALSE(parseReadingLog(""));
  EXPECT_FALSE(parseReadingLog("a,b\n1,2\n"));
  const Outcome<ReadingLog> shortRow = parseReadingLog(csvHeader(Quantity::Xyz) + "\n1,2\n");
  EXPECT_FALSE(shortRow);
  EXPECT_NE(shortRow.error.find("line 2"), std::string::npos) << shortRow.error;
  EXPECT_FALSE(parseReadingLog("{\"X\":1,\n"));
  const Outcome<ReadingLog> ambient =
      parseReadingLog(csvHeader(Quantity::Ambient) + "\n" +
                      csvRow(ambientReading("2026-01-02T03:04:05.006Z", 0.0, 5), Quantity::Ambient) + "\n");
  ASSERT_TRUE(ambient) << ambient.error;
  EXPECT_FALSE(ambient->hasXyzColumns);
}

// A value no reading can have (not finite, beyond 32 bits of thousandths,
// not a number) refuses the log with its line, in CSV and in JSON; the
// largest values a reading can have pass.
TEST(ReadingLogReader, ValuesNoReadingCanHaveAreRefusedWithTheirLine) {
  const std::string good = "95.047,100.000,108.883";
  const char* const bad[] = {"nan", "-nan", "inf", "-inf", "1e17", "-2147483.649", "1e400", "12abc"};
  for (const char* value : bad) {
    for (int column = 0; column < 3; ++column) {
      std::string fields[3] = {"95.047", "100.000", "108.883"};
      fields[column] = value;
      const std::string csv = "timestamp,X,Y,Z\n2026-01-02T03:04:05.006Z," + good + "\n2026-01-02T03:04:06.006Z," +
                              fields[0] + "," + fields[1] + "," + fields[2] + "\n";
      const std::string json =
          "{\"timestamp\":\"2026-01-02T03:04:05.006Z\",\"X\":1,\"Y\":1,\"Z\":1}\n"
          "{\"timestamp\":\"2026-01-02T03:04:06.006Z\",\"X\":" +
          fields[0] + ",\"Y\":" + fields[1] + ",\"Z\":" + fields[2] + "}\n";
      const struct {
        std::string text;
        const char* line;
      } logs[] = {{csv, "line 3"}, {json, "line 2"}};
      for (const auto& log : logs) {
        const Outcome<ReadingLog> read = parseReadingLog(log.text);
        EXPECT_FALSE(read) << log.text;
        EXPECT_NE(read.error.find(log.line), std::string::npos) << log.text << read.error;
        EXPECT_NE(read.error.find(std::string(1, "XYZ"[column]) + " is '" + value + "'"), std::string::npos)
            << read.error;
      }
    }
  }
  const Outcome<ReadingLog> largest =
      parseReadingLog("timestamp,X,Y,Z\n2026-01-02T03:04:05.006Z,2147483.647,-2147483.647,0\n");
  ASSERT_TRUE(largest) << largest.error;
  ASSERT_TRUE(largest->readings[0].xyz);
  EXPECT_DOUBLE_EQ(largest->readings[0].xyz->Y, -2147483.647);
}

// The X values of a CSV row and of a JSON line with the same fields.
std::vector<std::string> logsWithX(const std::string& x) {
  const std::string row = "2026-01-02T03:04:05.006Z";
  // X is quoted in the JSON so that a space or a comma in it stays part of the value; unquoted,
  // either would end the token. The reader drops the quotes and parses the text as it does a bare
  // number.
  return {"timestamp,X,Y,Z\n" + row + "," + x + ",100,108.883\n",
          "{\"timestamp\":\"" + row + "\",\"X\":\"" + x + "\",\"Y\":100,\"Z\":108.883}\n"};
}

// Anything but a finite decimal (hex, inf, nan, padding, a sign) is no
// reading: the log is refused with the line that holds it.
TEST(ReadingLogReader, ValuesOutsideTheNumberSyntaxRefuseTheLog) {
  for (const char* x : {"nan", "NAN", "inf", "-inf", "infinity", "0x10", "0x1p4", " 5", "5 ", "+5", "1e999", "5,0"}) {
    for (const std::string& text : logsWithX(x)) {
      const Outcome<ReadingLog> read = parseReadingLog(text);
      EXPECT_FALSE(read) << "X '" << x << "' read from " << text;
      EXPECT_EQ(read.error.rfind("line ", 0), 0u) << read.error;
    }
  }
}

// In a German locale the decimal separator is a comma, so a parser that follows the locale would
// stop at the point and read 95.047 as 95.
class ReadingLogReaderInGermanLocale : public zel::text::testing::GermanLocaleTest {};

TEST_F(ReadingLogReaderInGermanLocale, ReadsDecimalPoints) {
  for (const std::string& text : logsWithX("95.047")) {
    const Outcome<ReadingLog> log = parseReadingLog(text);
    ASSERT_TRUE(log) << log.error;
    ASSERT_EQ(log->readings.size(), 1u);
    ASSERT_TRUE(log->readings[0].xyz) << text;
    EXPECT_EQ(log->readings[0].xyz->X, 95.047) << text;
    EXPECT_EQ(log->readings[0].xyz->Z, 108.883) << text;
  }
}

TEST(Statistics, WelfordAgreesWithTheTwoPassFormulaFarFromZero) {
  RunningStatistic s;
  // The deviations from the mean are -2.5, -1.5, 0.5 and 3.5 thousandths, so the variance is 21 /
  // 3 = 7 millionths. Subtracting sums of squares near 1e12 would lose that, as neighbouring
  // doubles there are about 1e-4 apart.
  const double values[] = {1e6 + 0.001, 1e6 + 0.002, 1e6 + 0.004, 1e6 + 0.007};
  double sum = 0.0;
  for (double v : values) {
    s.add(v);
    sum += v;
  }
  const double mean = sum / 4;
  double squares = 0.0;
  for (double v : values) squares += (v - mean) * (v - mean);
  EXPECT_NEAR(s.mean(), mean, 1e-9);
  // Divided by 3 for 4 values: this is the sample standard deviation.
  EXPECT_NEAR(s.standardDeviation(), std::sqrt(squares / 3), 1e-9);
  EXPECT_EQ(s.min(), values[0]);
  EXPECT_EQ(s.max(), values[3]);
  // A single value would mean dividing by 0, and the deviation is defined as 0 instead. The
  // negative value shows that the maximum does not start from 0.
  RunningStatistic one;
  one.add(-4.0);
  EXPECT_EQ(one.standardDeviation(), 0.0);
  EXPECT_EQ(one.min(), -4.0);
  EXPECT_EQ(one.max(), -4.0);
}

TEST(Statistics, SeriesCountsFailuresAndOnlyTheQuantitiesThatExist) {
  SeriesStatistics series;
  // Half of the first colour, so Y is 100 and then 50.
  const int32_t dim[3] = {47524, 50000, 54442};
  series.add(xyzReading("t", 0.0, kD65Raw, Xyz{95.047, 100.0, 108.883}));
  series.add(failedReading("t", 1.0, Failure{"xyz", ZEL_ERR_READ_FAILED, 1}));
  series.add(xyzReading("t", 2.0, dim, Xyz{95.047, 100.0, 108.883}));
  // The failed reading counts among the 3 readings, but adds nothing to any quantity, so Y has a
  // count of 2 and a mean of 75.
  EXPECT_EQ(series.readings(), 3);
  EXPECT_EQ(series.failed(), 1);
  EXPECT_EQ(series.of(SeriesQuantity::Y).count(), 2);
  EXPECT_DOUBLE_EQ(series.of(SeriesQuantity::Y).mean(), 75.0);
  // Both values lie 25 from the mean, so the sample deviation is the square root of 1250 / 1,
  // about 35.36.
  EXPECT_NEAR(series.of(SeriesQuantity::Y).standardDeviation(), std::sqrt(2.0) * 25.0, 1e-9);
  EXPECT_EQ(series.of(SeriesQuantity::Ambient).count(), 0);
  EXPECT_EQ(series.of(SeriesQuantity::LabL).count(), 2);
  // L* at half the white's luminance is 116 times the cube root of 0.5, less 16, which is 76.0693.
  EXPECT_NEAR(series.of(SeriesQuantity::LabL).min(), 76.0693, 1e-4);
  const std::string table = series.table();
  EXPECT_NE(table.find("3 readings, 1 failed"), std::string::npos) << table;
  EXPECT_NE(table.find("Y (cd/m2)"), std::string::npos) << table;
  // A quantity without a single value gets no row in the table.
  EXPECT_EQ(table.find("ambient"), std::string::npos) << table;
}

}  // namespace
}  // namespace zel::tools

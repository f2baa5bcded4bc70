// Scenes: the line syntax shared with the control channel, whole files with
// their line numbers, and the model walking a scene measurement by
// measurement; the integration times it reports for the transport.
#include "emulator/model/scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "emulator/model/wire.h"
#include "text/tests/german_locale.h"

namespace {

using zel::emulator::InstrumentModel;
using zel::emulator::parseScene;
using zel::emulator::parseSceneLine;
using zel::emulator::SceneLine;
namespace wire = zel::emulator::wire;

TEST(SceneLine, ReadsEachKind) {
  const auto xyz = parseSceneLine("  xyz 41.24,21.26,-1.5e-2 ");
  ASSERT_TRUE(xyz.line) << xyz.error;
  EXPECT_EQ(xyz.line->kind, SceneLine::Kind::Xyz);
  // Compared exactly: each number must be read to the same double the compiler makes of the
  // literal. xyz takes a sign and an exponent, so -1.5e-2 equals -0.015.
  EXPECT_EQ(xyz.line->xyz, (std::array<double, 3>{41.24, 21.26, -0.015}));

  const auto counts = parseSceneLine("counts 0x10,010,0,65535");
  ASSERT_TRUE(counts.line) << counts.error;
  EXPECT_EQ(counts.line->kind, SceneLine::Kind::Counts);
  // 010 tells the bases apart: it would be 8 if read as octal. 0 and 65535 are the two ends of a
  // 16-bit count.
  EXPECT_EQ(counts.line->counts, (std::array<uint16_t, 4>{16, 10, 0, 65535})) << "decimal or 0x hex, never octal";

  // A tab parts the keyword from its value as well as a space does.
  const auto ambient = parseSceneLine("ambient\t0xFFFF");
  ASSERT_TRUE(ambient.line) << ambient.error;
  EXPECT_EQ(ambient.line->kind, SceneLine::Kind::Ambient);
  EXPECT_EQ(ambient.line->ambient, 0xFFFF);

  const auto rgb = parseSceneLine("rgb 1,0.5,0");
  ASSERT_TRUE(rgb.line) << rgb.error;
  EXPECT_EQ(rgb.line->kind, SceneLine::Kind::Rgb);
  // Both ends of the range, 0 and 1, are themselves allowed.
  EXPECT_EQ(rgb.line->rgb, (std::array<double, 3>{1.0, 0.5, 0.0}));
}

TEST(SceneLine, RefusesWhatItCannotRead) {
  // Each line is paired with a fragment of its error, mostly the offending item in quotes, where
  // an empty item shows as ''. The near misses mark the limits: 65536 is one above a count's
  // range, and a space after a comma belongs to the item, though spaces around the whole line are
  // skipped. 1e-1 would be in range as 0.1, but rgb takes no exponent, unlike xyz.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"xyz 1,2", "three numbers"},
      {"xyz 1,2,3,4", "three numbers"},
      {"xyz 1,,3", "'' is not one"},
      {"xyz 1,2,x", "'x' is not one"},
      {"xyz 0x10,1,1", "'0x10' is not one"},
      {"xyz 1,2,inf", "'inf' is not one"},
      {"xyz 1,2,nan", "'nan' is not one"},
      {"xyz 1e999,2,3", "'1e999' is not one"},
      {"xyz +1,2,3", "'+1' is not one"},
      {"xyz 1, 2,3", "' 2' is not one"},
      {"counts 1,2,3", "four numbers"},
      {"counts 1,2,3,65536", "'65536' is not one"},
      {"counts -1,2,3,4", "'-1' is not one"},
      {"ambient", "from 0 to 65535"},
      {"ambient 1 2", "from 0 to 65535"},
      {"ambient 70000", "from 0 to 65535"},
      {"rgb 1,1", "three numbers, R,G,B"},
      {"rgb 1.5,0,0", "'1.5' is not one"},
      {"rgb -0.5,0,0", "'-0.5' is not one"},
      {"rgb 1e-1,0,0", "'1e-1' is not one"},
      {"colour 1,2,3", "unknown command 'colour'"},
      // What a file holds is shown, never sent to the terminal as it is.
      {"xyz \x1b[31m1,2,3", "'\\x1b[31m1' is not one"},
      {"bogus\x1b]0;t\x07 1", "unknown command 'bogus\\x1b]0;t\\x07'"},
      {"", "empty line"},
  };
  // EXPECT rather than ASSERT, so one failing line does not hide the ones after it.
  for (const auto& c : cases) {
    const auto parsed = parseSceneLine(c.line);
    EXPECT_FALSE(parsed.line) << c.line;
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.line << ": " << parsed.error;
  }
}

class SceneLineInGermanLocale : public zel::text::testing::GermanLocaleTest {};

TEST_F(SceneLineInGermanLocale, ReadsDecimalPoints) {
  const auto xyz = parseSceneLine("xyz 95.047,100,1.08883e2");
  ASSERT_TRUE(xyz.line) << xyz.error;
  // A parser that followed a locale with a decimal comma would stop at the point and read 95
  // instead of 95.047.
  EXPECT_EQ(xyz.line->xyz, (std::array<double, 3>{95.047, 100.0, 108.883}));
  // The commas split this into four items, 95, 047, 100 and 108, where xyz wants three.
  EXPECT_FALSE(parseSceneLine("xyz 95,047,100,108").line) << "a decimal comma is a list separator";
}

TEST(SceneFile, KeepsColoursAndAmbientValuesApartAndSkipsCommentsAndBlankLines) {
  // The text mixes LF and CRLF, puts a comment behind a value and ends without a line break; the
  // last line must still be read.
  const auto parsed = parseScene(
      "# a patch series\n"
      "xyz 1,2,3   # the first patch\n"
      "\n"
      "ambient 40\n"
      "counts 1,2,3,4\r\n"
      "ambient 50");
  ASSERT_TRUE(parsed.scene) << parsed.error;
  ASSERT_EQ(parsed.scene->colours.size(), 2u);
  EXPECT_EQ(parsed.scene->colours[0].lineNumber, 2u);
  EXPECT_EQ(parsed.scene->colours[1].kind, SceneLine::Kind::Counts);
  EXPECT_EQ(parsed.scene->colours[1].lineNumber, 5u);
  // Ambient values keep the order of the file, whatever colours stand between them.
  EXPECT_EQ(parsed.scene->ambients, (std::vector<uint16_t>{40, 50}));
}

TEST(SceneFile, DisplayLinesBecomeTheColoursTheDisplayGivesOff) {
  auto parsed = parseScene("rgb 1,1,1\nxyz 1,2,3\nrgb 0,0.5,1\nambient 7\n");
  ASSERT_TRUE(parsed.scene) << parsed.error;
  zel::emulator::Scene& scene = *parsed.scene;
  // One rgb line is enough to need a display; the xyz line beside the two here does not change
  // that.
  EXPECT_TRUE(zel::emulator::showsOnADisplay(scene));
  // A display that gives off R + 10 G + 100 B in each of X, Y, Z.
  zel::emulator::resolveDisplayLines(scene, [](const std::array<double, 3>& rgb) {
    // The unequal weights make a swapped channel show. 1,1,1 gives 1 + 10 + 100 = 111, and 0,0.5,1
    // gives 0 + 5 + 100 = 105; X, Y and Z are then one, two and three times that.
    const double v = rgb[0] + 10.0 * rgb[1] + 100.0 * rgb[2];
    return std::array<double, 3>{v, 2.0 * v, 3.0 * v};
  });
  // Resolving rewrites the scene in place and turns its rgb lines into xyz ones, so nothing is
  // left that needs a display.
  EXPECT_FALSE(zel::emulator::showsOnADisplay(scene));
  ASSERT_EQ(scene.colours.size(), 3u);
  EXPECT_EQ(scene.colours[0].kind, SceneLine::Kind::Xyz);
  EXPECT_EQ(scene.colours[0].xyz, (std::array<double, 3>{111.0, 222.0, 333.0}));
  EXPECT_EQ(scene.colours[1].xyz, (std::array<double, 3>{1.0, 2.0, 3.0})) << "an xyz line stays as it is";
  EXPECT_EQ(scene.colours[2].xyz, (std::array<double, 3>{105.0, 210.0, 315.0}));
  // A resolved colour still knows the line it came from.
  EXPECT_EQ(scene.colours[2].lineNumber, 3u);
}

// A display line keeps what the display was told to show, so that new
// curves on the display can make its colour again; the scene's own xyz
// lines are not the display's.
TEST(SceneFile, DisplayLinesKeepWhatTheDisplayWasToldToShow) {
  auto parsed = parseScene("rgb 0.5,0.25,1\nxyz 1,2,3\n");
  ASSERT_TRUE(parsed.scene) << parsed.error;
  zel::emulator::Scene& scene = *parsed.scene;
  zel::emulator::resolveDisplayLines(scene, [](const std::array<double, 3>& rgb) {
    return std::array<double, 3>{10.0 * rgb[0], 20.0 * rgb[1], 30.0 * rgb[2]};
  });
  EXPECT_EQ(scene.colours[0].xyz, (std::array<double, 3>{5.0, 5.0, 30.0}));
  EXPECT_EQ(scene.colours[0].rgb, (std::array<double, 3>{0.5, 0.25, 1.0}));
  EXPECT_TRUE(scene.colours[0].fromDisplay);
  EXPECT_FALSE(scene.colours[1].fromDisplay);
}

TEST(SceneFile, NamesTheLineItRefuses) {
  const auto bad = parseScene("xyz 1,2,3\n# fine\nxyz 1,2\n");
  // One bad line refuses the whole file: the good first line does not come back as a partial
  // scene.
  EXPECT_FALSE(bad.scene);
  EXPECT_EQ(bad.error, "line 3: xyz wants three numbers, X,Y,Z");
  // Comments and blank lines alone are an error, not a scene with nothing in it.
  const auto empty = parseScene("# nothing\n\n");
  EXPECT_FALSE(empty.scene);
  EXPECT_NE(empty.error.find("no colour or ambient line"), std::string::npos);
}

// Takes one measurement and returns its four counts. Each call moves a running scene on by one
// colour, so the number and order of calls matter in the tests below.
std::array<uint16_t, 4> measure(InstrumentModel& model) {
  // The payload size comes from the command table at compile time, so the request keeps the length
  // the protocol gives it.
  const uint8_t payload[wire::findCommand(wire::kOpMeasure)->payloadSize] = {};
  const auto reply = model.replyData(wire::kOpMeasure, payload, sizeof payload);
  EXPECT_TRUE(reply.has_value());
  std::array<uint16_t, 4> counts{};
  // EXPECT_TRUE does not stop the function, and ASSERT cannot be used in one that returns a value.
  // The test of reply keeps the loop from reading through an empty one; the counts then stay zero.
  for (size_t i = 0; i < counts.size() && reply; ++i) {
    counts[i] = wire::getBe16(reply->data() + 2 * i);
  }
  return counts;
}

uint16_t readAmbient(InstrumentModel& model) {
  const auto reply = model.replyData(wire::kOpAmbient, wire::kAmbientPayload, sizeof wire::kAmbientPayload);
  EXPECT_TRUE(reply.has_value());
  // A missing reply has already failed the test above; the 0 only avoids reading through it.
  return reply ? wire::getBe16(reply->data() + wire::kAmbientValueAt) : 0;
}

// Channel 3 carries no colour: it keeps what the last counts gave it.
std::array<uint16_t, 4> countsShowing(const std::array<double, 3>& xyz, uint16_t channel3 = 4321) {
  // The expected counts come from countsFor() itself, so the walk tests check which colour is
  // shown and when, not the calibration arithmetic.
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  config.targetXyz = xyz;
  // The default of 4321 has to match channel 3 of defaultConfig(), since models built from it are
  // compared with this before any counts were shown.
  config.counts[3] = channel3;
  return zel::emulator::countsFor(config, 0);
}

TEST(SceneWalk, EachMeasurementTakesTheNextColourAndTheLastStays) {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  // Colours and ambient values advance separately: a measurement takes the next colour, an ambient
  // reading the next ambient value, however their lines are interleaved.
  config.scene = *parseScene("xyz 10,20,30\nambient 7\ncounts 100,200,300,400\nxyz 1,1,1\nambient 8\n").scene;
  InstrumentModel model(config);
  EXPECT_EQ(measure(model), countsShowing({10, 20, 30}));
  EXPECT_EQ(readAmbient(model), 7);
  EXPECT_EQ(measure(model), (std::array<uint16_t, 4>{100, 200, 300, 400}));
  // Channel 3 is now 400, left by the counts line before; an xyz colour sets only the first three
  // channels.
  EXPECT_EQ(measure(model), countsShowing({1, 1, 1}, 400));
  EXPECT_EQ(measure(model), countsShowing({1, 1, 1}, 400)) << "the last colour stays";
  EXPECT_EQ(readAmbient(model), 8);
  EXPECT_EQ(readAmbient(model), 8) << "the last ambient value stays";
}

TEST(SceneWalk, AColourSetWhileItRunsEndsTheScenesColoursButNotItsAmbientValues) {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  config.scene = *parseScene("xyz 10,20,30\nxyz 5,5,5\nambient 1\nambient 2\n").scene;
  InstrumentModel model(config);
  EXPECT_EQ(measure(model), countsShowing({10, 20, 30}));
  // 5,5,5 is still waiting in the scene here. Measuring twice afterwards shows that it is dropped,
  // not merely put off by one measurement.
  model.showXyz({40, 40, 40});
  EXPECT_EQ(measure(model), countsShowing({40, 40, 40}));
  EXPECT_EQ(measure(model), countsShowing({40, 40, 40}));
  // The first ambient value is still due, as neither the measurements nor the new colour used one
  // up.
  EXPECT_EQ(readAmbient(model), 1);
  // Replaces the scene's ambient values too: 2 was next, but 99 is read.
  model.showAmbient(99);
  EXPECT_EQ(readAmbient(model), 99);
  model.showCounts({1, 2, 3, 4});
  EXPECT_EQ(measure(model), (std::array<uint16_t, 4>{1, 2, 3, 4}));
}

// Builds a request as the host sends it: a header, zero but for the opcode and the big-endian
// payload length, then the payload. The length field has 16 bits, so a payload above 65535 bytes
// would not fit it.
std::vector<uint8_t> frame(uint8_t opcode, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes(wire::kHeaderSize);
  bytes[wire::kOpcodeAt] = opcode;
  wire::putBe16(static_cast<uint16_t>(payload.size()), bytes.data() + wire::kLengthAt);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

TEST(IntegrationTime, IsReportedForMeasurementsAndAmbientReadingsOnly) {
  zel::emulator::InstrumentConfig config = zel::emulator::defaultConfig();
  // Two different delays, neither of them zero, so that a mix-up of the two or a missing one
  // shows.
  config.measureDelayMs = 250;
  config.ambientDelayMs = 40;
  InstrumentModel model(config);
  // The order matters, as one model serves all cases: the identity request follows the ambient
  // one, so a delay of 40 left standing would fail its expected 0.
  const struct {
    uint8_t opcode;
    std::vector<uint8_t> payload;
    unsigned delayMs;
  } cases[] = {
      {wire::kOpMeasure, std::vector<uint8_t>(7), 250},
      {wire::kOpAmbient, {wire::kAmbientPayload[0], wire::kAmbientPayload[1]}, 40},
      {wire::kOpIdentity, {}, 0},
      {wire::kOpSetup, {1}, 0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = frame(c.opcode, c.payload);
    // The delay is asked for while the reply is still pending. No reply is fetched between
    // requests, so the value has to belong to the latest one.
    model.onBulkOut(wire::kEndpointRequest, bytes.data(), bytes.size());
    // The cast prints the opcode as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(model.pendingReplyDelayMs(), c.delayMs) << "opcode " << int(c.opcode);
  }
}

}  // namespace

// The hub between the reading loop and the pages' streams: what a stream is
// handed, in which order, when it falls behind, and the limit on streams;
// and the page's control requests as the loop receives them.
#include "tools/serve/event_hub.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tools/serve/meter_controls.h"
#include "tools/serve/meter_events.h"

namespace zel::tools::serve {
namespace {

// The hub has room for three events and two streams. Five events are published, so 1 and 2 fall
// out and 3, 4 and 5 stay: sequence numbers start at 1 and go on counting past the events dropped.
TEST(EventHub, ANewStreamGetsTheStateFirstThenTheRingInOrder) {
  EventHub hub(3, 2);
  hub.setState("{\"s\":1}");
  for (int i = 1; i <= 5; ++i) hub.publish("reading", std::to_string(i));
  Cursor cursor;
  const Pending pending = hub.after(cursor, 0);
  ASSERT_TRUE(pending.state.has_value());
  EXPECT_EQ(pending.state->data, "{\"s\":1}");
  // The ring holds the latest three: a stream that was not there skips the rest.
  ASSERT_EQ(pending.events.size(), 3u);
  EXPECT_EQ(pending.events[0].sequence, 3u);
  EXPECT_EQ(pending.events[2].data, "5");
  // after() moves the cursor to the last event it handed over, which is what makes the next call
  // return only newer ones.
  EXPECT_EQ(cursor.sequence, 5u);
  // Nothing new: nothing again, and the state only once it changes.
  EXPECT_FALSE(hub.after(cursor, 0).state.has_value());
  EXPECT_TRUE(hub.after(cursor, 0).events.empty());
  hub.publish("reading", "6");
  // The state comes apart from the events, so that it was set after event 6 does not show in what
  // the stream gets.
  hub.setState("{\"s\":2}");
  const Pending next = hub.after(cursor, 0);
  ASSERT_TRUE(next.state.has_value());
  EXPECT_EQ(next.state->data, "{\"s\":2}");
  ASSERT_EQ(next.events.size(), 1u);
  EXPECT_EQ(next.events[0].data, "6");
}

// Whether the other thread acts before the wait begins or during it, the result must be the same:
// an event stays in the ring for the cursor to find, and a closed hub stays closed.
TEST(EventHub, AWaitingStreamWakesForAnEventAndForTheClose) {
  EventHub hub(4, 1);
  Cursor cursor;
  // Uses up whatever a fresh cursor may be handed at once, so that the next call has only the
  // published event to return for.
  hub.after(cursor, 0);
  std::thread publisher([&hub] { hub.publish("reading", "late"); });
  // Far longer than the test may take: the event must end the wait.
  const Pending pending = hub.after(cursor, 60000);
  publisher.join();
  ASSERT_EQ(pending.events.size(), 1u);
  EXPECT_EQ(pending.events[0].data, "late");
  std::thread closer([&hub] { hub.close(); });
  EXPECT_TRUE(hub.after(cursor, 60000).events.empty());
  closer.join();
  EXPECT_TRUE(hub.closed());
  // Refused because the hub is closed, not because it is full: this test has opened no stream, and
  // the limit is one.
  EXPECT_FALSE(hub.openStream());
}

// The second constructor argument is the limit. The third stream is refused without taking a
// place, so a single closeStream() is enough to let another in.
TEST(EventHub, StreamsAreLimitedAndAClosedOneFreesItsPlace) {
  EventHub hub(4, 2);
  EXPECT_TRUE(hub.openStream());
  EXPECT_TRUE(hub.openStream());
  EXPECT_FALSE(hub.openStream());
  hub.closeStream();
  EXPECT_TRUE(hub.openStream());
}

// The flag chooses whether the id line is written. In server-sent events, an event without an id
// leaves the browser's last event id as it was, so a state does not disturb the place in the
// sequence. The empty line at the end is what completes an event.
TEST(EventHub, StreamTextIsOneServerSentEvent) {
  EXPECT_EQ(streamText(Event{7, "reading", "{\"a\":1}"}, true), "id: 7\nevent: reading\ndata: {\"a\":1}\n\n");
  EXPECT_EQ(streamText(Event{2, "state", "{}"}, false), "event: state\ndata: {}\n\n");
}

struct ControlCase {
  const char* action;
  const char* value;
  bool accepted;
};

const ControlCase kControls[] = {
    {"pause", "", true},
    {"resume", "anything", true},
    {"interval", "250", true},
    {"interval", "0", true},
    {"interval", "86400000", true},
    {"interval", "86400001", false},
    {"interval", "-5", false},
    {"interval", "0x10", true},
    {"interval", "", false},
    {"calibration", "3", true},
    {"calibration", "4", false},
    {"target", "95.047,100,108.883", true},
    {"target", "95.047,100", false},
    {"target", "0,100,108", false},
    {"target", "1e3,100,108", false},
    {"take-target", "", true},
    {"primary", "blue", true},
    {"primary", "Red", false},
    {"primary", "", false},
    {"primary", "white", false},
    {"shutdown", "", false},
    {"", "", false},
    {"Pause", "", false},
};

TEST(ParseControl, TheTable) {
  for (const ControlCase& c : kControls) {
    const Outcome<ControlRequest> request = parseControl(c.action, c.value);
    EXPECT_EQ(request.value.has_value(), c.accepted) << c.action << " " << c.value;
    EXPECT_EQ(request.error.empty(), c.accepted) << c.action << " " << c.value;
  }
}

TEST(ParseControl, TheValuesArrive) {
  EXPECT_EQ(parseControl("interval", "0x10")->intervalMs, 16u);
  EXPECT_EQ(parseControl("calibration", "2")->calibration, 2);
  const Xyz target = parseControl("target", "41.24,21.26,1.93")->target;
  EXPECT_DOUBLE_EQ(target.X, 41.24);
  EXPECT_DOUBLE_EQ(target.Y, 21.26);
  EXPECT_DOUBLE_EQ(target.Z, 1.93);
  EXPECT_EQ(parseControl("take-target", "")->kind, ControlKind::TakeTarget);
  EXPECT_EQ(parseControl("primary", "red")->primary, 0);
  EXPECT_EQ(parseControl("primary", "green")->primary, 1);
  EXPECT_EQ(parseControl("primary", "blue")->primary, 2);
}

// take() empties the box as it hands over, which is why the last post succeeds where the third was
// refused. A refused request is not kept: only the first two come out.
TEST(ControlBox, HoldsAtMostItsCapacityAndHandsOverInOrder) {
  ControlBox box(2);
  ControlRequest first;
  first.kind = ControlKind::Pause;
  ControlRequest second;
  second.kind = ControlKind::Resume;
  EXPECT_TRUE(box.post(first));
  EXPECT_TRUE(box.post(second));
  EXPECT_FALSE(box.post(first));
  const std::vector<ControlRequest> taken = box.take(0);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].kind, ControlKind::Pause);
  EXPECT_EQ(taken[1].kind, ControlKind::Resume);
  EXPECT_TRUE(box.take(0).empty());
  EXPECT_TRUE(box.post(first));
}

TEST(MeterEvents, JsonStringsEscapeWhatJsonNeeds) {
  EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

TEST(MeterEvents, AFailedReadingCarriesItsNameAndAdvice) {
  const Reading failed = failedReading("2026-01-02T03:04:05.006Z", 1.0, Failure{"xyz", 0x00010005u, 1});
  const std::string json = readingJson(failed);
  EXPECT_NE(json.find("\"error\":\"ZEL_ERR_READ_FAILED\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"advice\":\"the instrument's reply was missing or malformed"), std::string::npos) << json;
  const int32_t raw[3] = {95047, 100000, 108883};
  const std::string good = readingJson(xyzReading("2026-01-02T03:04:05.006Z", 1.0, raw, std::nullopt));
  EXPECT_NE(good.find("\"advice\":null,"), std::string::npos) << good;
  // The adjustment's figures ride along as given, or as null.
  EXPECT_NE(good.find(",\"adjustment\":null}"), std::string::npos) << good;
  const std::string figures =
      readingJson(xyzReading("2026-01-02T03:04:05.006Z", 1.0, raw, std::nullopt), "", "{\"delta_uv\":0.00500}");
  EXPECT_NE(figures.find(",\"adjustment\":{\"delta_uv\":0.00500}}"), std::string::npos) << figures;
}

TEST(MeterEvents, TheLociAreInUvPrime) {
  // The rfind() from position 0 below is a test of how the text starts.
  const std::string loci = lociJson();
  EXPECT_EQ(loci.rfind("{\"spectral\":[[", 0), 0u);
  // The locus starts at 1000 K: u', v' from its x, y by the CIE's formula
  // in x, y (the page's conversion goes through X, Y, Z).
  const Chromaticity xy = planckianXy(1000.0);
  // The common denominator: u' = 4x / d and v' = 9y / d.
  const double d = -2.0 * xy.first + 12.0 * xy.second + 3.0;
  const size_t planckian = loci.find("\"planckian\":[[");
  ASSERT_NE(planckian, std::string::npos);
  // 14 is the length of the searched text, up to and including both brackets. The 17 characters
  // after it are two numbers of 8 characters, such as 0.123456, and the comma between them.
  // Changing the number of decimals in the loci would shift these positions; the tolerance of 1e-6
  // covers rounding to six.
  const std::string first = loci.substr(planckian + 14, 17);
  EXPECT_NEAR(std::stod(first.substr(0, 8)), 4.0 * xy.first / d, 1e-6) << first;
  EXPECT_NEAR(std::stod(first.substr(9, 8)), 9.0 * xy.second / d, 1e-6) << first;
}

}  // namespace
}  // namespace zel::tools::serve

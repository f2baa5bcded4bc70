// The dissector on captures that a real bus gives and zel-emulate never
// writes: reply headers that echo nothing, descriptors recorded first, two
// instruments on one bus, a request cut short, and the failures of the open
// request and of an overflowing reply. tests/captures/fixtures/edit_capture.py
// turns zel-emulate's capture into each.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/captures/tshark_fields.h"
#include "tests/e2e/emulate_run.h"
#include "zel_config.h"

namespace {

using zel::captures::Reading;
using zel::e2e::emulate;
using zel::e2e::hexId;
using zel::e2e::Result;
using zel::e2e::runProcess;
using zel::e2e::TempFile;

const std::string kHost = HOST_PROGRAM_PATH;
const std::string kTshark = TSHARK_PATH;
const std::string kDissector = DISSECTOR_PATH;
const std::string kPython = PYTHON_PATH;
const std::string kEditCapture = EDIT_CAPTURE_PATH;
const std::string kProductId = hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
const std::string kVendorId = hexId(ZEL_CONFIG_VENDOR_ID);

std::vector<std::string> fields(const std::string& capture, const std::vector<std::string>& names,
                                const std::string& filter, Reading reading = Reading::TwoPasses) {
  return zel::captures::tsharkFields(kTshark, kDissector, capture, names, filter, reading);
}

// The host program's session (start, one reading, one ambient level) as
// zel-emulate captures it, with the given options.
void record(const std::string& path, std::vector<std::string> options) {
  options.insert(options.end(), {"--capture", path});
  const Result result = emulate(options, {kHost, kProductId});
  // A failed step is the host program's to report; the capture must exist.
  ASSERT_GT(zel::e2e::readFile(path).size(), 24u) << result.output;
}

// edit: the edit and its arguments before the files; none for none.
// "two-devices" takes a second session, with counts 5,6,7,8, as its first
// file: that one stays at address 2, this one moves to 3.
struct Fixture {
  Fixture(const std::vector<std::string>& options, const std::vector<std::string>& edit)
      : recorded(".pcap"), other(".pcap"), edited(".pcap") {
    record(recorded.path(), options);
    if (edit.empty()) {
      path = recorded.path();
      return;
    }
    std::vector<std::string> args = {kPython, kEditCapture};
    args.insert(args.end(), edit.begin(), edit.end());
    if (edit[0] == "two-devices") {
      record(other.path(), {"--counts", "5,6,7,8"});
      args.push_back(other.path());
    }
    args.insert(args.end(), {recorded.path(), edited.path()});
    const Result result = runProcess(args);
    EXPECT_EQ(result.status, 0) << result.output;
    path = edited.path();
  }
  TempFile recorded;
  TempFile other;
  TempFile edited;
  std::string path;
};

const std::vector<std::string> kGoodCounts = {"--counts", "1,2,3,4"};

struct WireCase {
  const char* name;
  std::vector<std::string> options;  // zel-emulate's
  std::vector<std::string> edit;     // edit_capture.py's
  std::string filter;
  std::vector<std::string> fields;
  std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const WireCase& param) { return out << param.name; }

const std::vector<std::string> kReplyValues = {"zel.command", "zel.identity.text", "zel.count", "zel.ambient"};
const std::vector<std::string> kEveryReply = {"id-text|||", "identity|EMULATED||", "calibration|||",
                                              "setup|||",   "measure||1,2,3,4|",   "ambient|||1234"};
// Anything the dissector marks, and every request and reply of a good session
// paired.
const std::string kAnyMark = "_ws.expert || _ws.lua.error";

const WireCase kWireCases[] = {
    // The host reads only a reply's status and data.
    {"ZeroedReplyHeadersDecodedByTheirRequest",
     kGoodCounts,
     {"zero-reply-headers"},
     "zel.direction == \"reply\"",
     kReplyValues,
     kEveryReply},
    {"ZeroedReplyHeadersMarkNothing", kGoodCounts, {"zero-reply-headers"}, kAnyMark, {"frame.number"}, {}},
    {"ZeroedReplyHeadersPairWithTheirRequests",
     kGoodCounts,
     {"zero-reply-headers"},
     "zel.direction == \"request\"",
     {"zel.command", "zel.reply_in"},
     {"id-text|10", "identity|14", "calibration|20", "setup|24", "measure|28", "ambient|34"}},
    // A recording started before the instrument was plugged in.
    {"DescriptorsFirstShowTheOpenRequest",
     kGoodCounts,
     {"descriptors-first", kVendorId, kProductId},
     "zel.direction == \"open\"",
     {"zel.open.request", "zel.open.value", "zel.open.index", "zel.open.length", "zel.reply_in"},
     {"2|2|0|0|6", "2|2|0|0|8", "2|2|0|0|18", "2|2|0|0|32"}},
    {"DescriptorsFirstMarkNothing",
     kGoodCounts,
     {"descriptors-first", kVendorId, kProductId},
     kAnyMark,
     {"frame.number"},
     {}},
    {"DescriptorsFirstDecodeEveryReply",
     kGoodCounts,
     {"descriptors-first", kVendorId, kProductId},
     "zel.direction == \"reply\"",
     kReplyValues,
     kEveryReply},
    // Each instrument's reply answers its own request, not the other's sent
    // just before.
    {"TwoDevicesPairByDevice",
     kGoodCounts,
     {"two-devices"},
     "zel.direction == \"reply\" && zel.command == \"measure\"",
     {"usb.device_address", "zel.count", "zel.request_in"},
     {"2|5,6,7,8|49", "3|1,2,3,4|50"}},
    {"TwoDevicesMarkNothing", kGoodCounts, {"two-devices"}, kAnyMark, {"frame.number"}, {}},
    // Not examined by the host, so not compared: the reply's echo of the
    // opcode is shown as it came.
    {"ZeroedReplyHeadersShownAsTheyCame",
     kGoodCounts,
     {"zero-reply-headers"},
     "zel.direction == \"reply\" && zel.command == \"measure\"",
     {"zel.echo", "zel.tag_low", "zel.length"},
     {"0x00|0x00|0"}},
    // Under 5 bytes a request has no tag or length to show.
    {"ShortRequestMarkedMalformed",
     kGoodCounts,
     {"cut-request", "0xd2", "3"},
     "zel.request_short || _ws.lua.error",
     {"zel.command", "zel.request_short", "_ws.expert.severity"},
     {"measure|1|8388608"}},  // PI_ERROR
    // The failures a capture shows and zel-emulate can make.
    {"StalledOpenRequestShownUnderTheFilter",
     {"--fault", "stall:open:1:1"},
     {},
     "zel",
     {"zel.direction", "zel.open.status", "zel.open.failed", "zel.request_in"},
     {"open|||", "open reply|-32|1|3"}},
    {"OverflowingReplyMarkedLong",
     {"--fault", "long-reply:identity:1:1"},
     {},
     "zel.reply_long",
     {"zel.command", "zel.urb_status", "_ws.expert.severity"},
     {"identity|-75|6291456"}},  // PI_WARN
};

class DissectorWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(DissectorWireTest, ShowsWhatTheWireHolds) {
  const WireCase& c = GetParam();
  const Fixture fixture(c.options, c.edit);
  EXPECT_EQ(fields(fixture.path, c.fields, c.filter), c.expected);
  EXPECT_EQ(fields(fixture.path, {"frame.number"}, "_ws.lua.error"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Dissector, DissectorWireTest, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture that ends on the request the instrument never answered (the
// host timed out): with no display filter, tshark's first pass builds no tree.
TEST(Dissector, MarksTheLastRequestUnansweredWithoutAFilter) {
  const Fixture fixture({"--fault", "no-answer:ambient"}, {});
  std::vector<std::string> marked;
  for (const std::string& line : fields(fixture.path, {"zel.command", "zel.no_reply"}, "")) {
    if (line.size() > 2 && line.substr(line.size() - 2) == "|1") {
      marked.push_back(line);
    }
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"ambient|1"}));
}

// The matrix, the counts and the offsets say which row, column or count
// each is.
TEST(Dissector, LabelsMatrixCountsAndOffsets) {
  const Fixture fixture(kGoodCounts, {});
  const Result result = runProcess({kTshark, "-n", "-r", fixture.path, "-X", "lua_script:" + kDissector, "-O", "zel",
                                    "-V", "-Y", "zel.direction == \"reply\""});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* label : {"(row 0, X; column 0)", "(row 1, Y; column 2)", "(row 2, Z; column 1)", "(count 0)",
                            "(count 3)", "(subtracted from count 0)", "(subtracted from count 2)"}) {
    EXPECT_NE(result.output.find(label), std::string::npos) << label << "\n" << result.output;
  }
}

}  // namespace

// zel-emulate --capture read back by tshark: the USB layer of the capture
// against the traffic log, exchange by exchange, and the dissector's fields
// against the model's values, in a good session and in each fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/model/instrument_data.h"
#include "tests/captures/tshark_fields.h"
#include "tests/e2e/emulate_run.h"
#include "zel_config.h"

namespace {

using zel::e2e::emulate;
using zel::e2e::hexId;
using zel::e2e::readFile;
using zel::e2e::Result;
using zel::e2e::runProcess;
using zel::e2e::TempFile;

const std::string kHost = HOST_PROGRAM_PATH;
const std::string kTshark = TSHARK_PATH;
const std::string kDissector = DISSECTOR_PATH;
const std::string kProductId = hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);

using zel::captures::Reading;
using zel::captures::split;

// The host program's whole session (start, one reading, one ambient level)
// with the given options, written as a capture and a traffic log.
struct Session {
  explicit Session(std::vector<std::string> options, const std::vector<std::string>& command = {kHost, kProductId})
      : capture(".pcap"), log(".log") {
    options.insert(options.end(), {"--capture", capture.path(), "--log", log.path()});
    result = emulate(options, command);
    logLines = split(readFile(log.path()), '\n');
  }
  TempFile capture;
  TempFile log;
  Result result{};
  std::vector<std::string> logLines;
};

std::vector<std::string> tsharkFields(const std::string& capture, const std::vector<std::string>& fields,
                                      const std::string& filter, Reading reading = Reading::Dissected) {
  return zel::captures::tsharkFields(kTshark, kDissector, capture, fields, filter, reading);
}

// --- The USB layer against the traffic log --------------------------------

// "ep=0x81" -> "0x81"; "len=13" -> "13"
std::string valueOf(const std::vector<std::string>& words, const std::string& key) {
  for (const std::string& word : words) {
    if (word.rfind(key + "=", 0) == 0) {
      return word.substr(key.size() + 1);
    }
  }
  return "";
}

// The hex bytes of a log line (between the len= field and the arrow), as
// tshark prints usb.capdata: no separators.
std::vector<std::string> logBytes(const std::vector<std::string>& words) {
  std::vector<std::string> bytes;
  bool inBytes = false;
  for (const std::string& word : words) {
    if (word == "->") {
      break;
    }
    if (inBytes) {
      bytes.push_back(word);
    }
    inBytes = inBytes || word.rfind("len=", 0) == 0;
  }
  return bytes;
}

std::string joined(const std::vector<std::string>& bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < bytes.size(); ++i) {
    text += bytes[i];
  }
  return text;
}

// The status usbmon gives a completed URB, by the log's outcome.
std::string completionStatus(const std::string& outcome) {
  if (outcome == "ok") {
    return "0";
  }
  if (outcome == "stall") {
    return "-32";
  }
  return "-108";  // gone: the device was shut down
}

// What usbmon shows for each transfer of the log, in tshark's terms:
// event|transfer type|endpoint|status|request type|captured data; first the
// device descriptor, read as enumeration reads it.
std::vector<std::string> expectedEvents(const std::vector<std::string>& log) {
  std::vector<std::string> events = {"'S'|0x02|0x80|-115|0x80|", "'C'|0x02|0x80|0||"};
  for (const std::string& line : log) {
    const std::vector<std::string> words = split(line, ' ');
    if (words.empty()) {
      continue;
    }
    const std::string outcome = words.back();
    const bool answered = outcome != "no-answer";
    if (words[0] == "control") {
      const std::string type = valueOf(words, "type");
      events.push_back("'S'|0x02|0x00|-115|" + type + "|");
      if (answered) {
        events.push_back("'C'|0x02|0x00|" + completionStatus(outcome) + "||");
      }
    } else if (words[0] == "bulk-out") {
      const std::vector<std::string> bytes = logBytes(words);
      events.push_back("'S'|0x03|" + valueOf(words, "ep") + "|-115||" + joined(bytes, bytes.size()));
      if (answered) {
        events.push_back("'C'|0x03|" + valueOf(words, "ep") + "|" + completionStatus(outcome) + "||");
      }
    } else if (words[0] == "bulk-in") {
      const std::vector<std::string> bytes = logBytes(words);
      const size_t max = std::stoul(valueOf(words, "max"));
      events.push_back("'S'|0x03|" + valueOf(words, "ep") + "|-115||");
      if (answered) {
        std::string status = completionStatus(outcome);
        if (outcome == "ok" && bytes.size() > max) {
          status = "-75";  // overflow: the host's buffer takes what fits
        }
        const std::string data = outcome == "ok" ? joined(bytes, max) : "";
        events.push_back("'C'|0x03|" + valueOf(words, "ep") + "|" + status + "||" + data);
      }
    }
  }
  return events;
}

struct FaultCase {
  const char* name;
  const char* fault;  // "" for none
};

std::ostream& operator<<(std::ostream& out, const FaultCase& param) { return out << param.name; }

const FaultCase kFaultCases[] = {
    {"Good", ""},
    {"StalledOpen", "stall:open:1:1"},
    {"StalledReply", "stall:measure"},
    {"RejectedRequest", "reject-request:setup:1:1"},
    {"ShortReply", "short-reply:ambient"},
    {"LongReply", "long-reply:identity:1:1"},
    {"BadStatus", "bad-status:calibration:1:1"},
    {"BadChecksum", "bad-checksum:setup:1:1"},
    {"NoAnswer", "no-answer:ambient"},
    {"Unplugged", "unplug:measure"},
};

class CaptureTransfersTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CaptureTransfersTest, MatchTheTrafficLogExchangeByExchange) {
  std::vector<std::string> options = {"--counts", "1,2,3,4"};
  if (*GetParam().fault != '\0') {
    options.insert(options.end(), {"--fault", GetParam().fault});
  }
  const Session session(options);
  const std::vector<std::string> expected = expectedEvents(session.logLines);
  ASSERT_GT(expected.size(), 2u) << session.result.output;
  const std::vector<std::string> frames = tsharkFields(session.capture.path(),
                                                       {"usb.urb_type", "usb.transfer_type", "usb.endpoint_address",
                                                        "usb.urb_status", "usb.bmRequestType", "usb.capdata"},
                                                       "", Reading::UsbOnly);
  EXPECT_EQ(frames, expected) << readFile(session.log.path());
  // Every frame sits where the emulated device does, and each completion
  // carries its submit's URB id.
  const std::vector<std::string> places =
      tsharkFields(session.capture.path(), {"usb.bus_id", "usb.device_address"}, "", Reading::UsbOnly);
  for (const std::string& place : places) {
    EXPECT_EQ(place, "1|2");
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureTransfersTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Capture, CompletionsCarryTheirSubmitsUrbId) {
  const Session session({});
  const std::vector<std::string> frames =
      tsharkFields(session.capture.path(), {"usb.urb_type", "usb.urb_id"}, "", Reading::UsbOnly);
  ASSERT_EQ(frames.size() % 2, 0u);
  ASSERT_FALSE(frames.empty());
  for (size_t i = 0; i + 1 < frames.size(); i += 2) {
    const std::vector<std::string> submit = split(frames[i], '|');
    const std::vector<std::string> complete = split(frames[i + 1], '|');
    ASSERT_EQ(submit.size(), 2u);
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_EQ(submit[0], "'S'");
    EXPECT_EQ(complete[0], "'C'");
    EXPECT_EQ(submit[1], complete[1]) << "frame " << i + 1;
  }
}

TEST(Capture, AFileThatCannotBeWrittenFailsTheSetUp) {
  const Result result = emulate({"--capture", "/nonexistent-dir/session.pcap"}, {"true"});
  EXPECT_EQ(result.status, 125) << result.output;
  EXPECT_NE(result.output.find("/nonexistent-dir/session.pcap"), std::string::npos) << result.output;
}

// --- The dissector against the model ---------------------------------------

const zel::emulator::InstrumentConfig kConfig = zel::emulator::defaultConfig();

std::vector<std::string> replyFields(const std::string& capture, const std::string& command,
                                     const std::vector<std::string>& fields) {
  return tsharkFields(capture, fields, "zel.direction == \"reply\" && zel.command == \"" + command + "\"");
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(Dissector, ShowsEveryRequestWithItsNameTagAndLength) {
  const Session session({"--counts", "1,2,3,4"});
  ASSERT_EQ(session.result.status, 0) << session.result.output;
  // The request frames of the log, with their tags (low byte first).
  std::vector<std::string> expected;
  for (const std::string& line : session.logLines) {
    const std::vector<std::string> words = split(line, ' ');
    if (!words.empty() && words[0] == "bulk-out") {
      const std::vector<std::string> bytes = logBytes(words);
      const unsigned long length = std::stoul(bytes[3] + bytes[4], nullptr, 16);
      expected.push_back("0x" + bytes[0] + "|0x" + bytes[2] + bytes[1] + "|" + std::to_string(length));
    }
  }
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(
      tsharkFields(session.capture.path(), {"zel.opcode", "zel.tag", "zel.length"}, "zel.direction == \"request\""),
      expected);
  EXPECT_EQ(tsharkFields(session.capture.path(), {"zel.command"}, "zel.direction == \"request\""),
            (std::vector<std::string>{"id-text", "identity", "calibration", "setup", "measure", "ambient"}));
  // The filter on the opcode finds the measurement's request and reply.
  EXPECT_EQ(tsharkFields(session.capture.path(), {"zel.direction"}, "zel.opcode == 0xD2"),
            (std::vector<std::string>{"request", "reply"}));
}

TEST(Dissector, ShowsEveryReplyFieldAsTheModelSentIt) {
  const Session session({"--counts", "1000,2000,3000,4000", "--ambient", "4321", "--id-text", "CAPTURED"});
  ASSERT_EQ(session.result.status, 0) << session.result.output;
  const std::string& capture = session.capture.path();

  EXPECT_EQ(replyFields(capture, "identity", {"zel.status", "zel.identity.text", "zel.identity.model"}),
            (std::vector<std::string>{"0x00|CAPTURED|" + std::to_string(kConfig.model)}));
  const std::vector<std::string> idText = replyFields(capture, "id-text", {"zel.id_text"});
  ASSERT_EQ(idText.size(), 1u);
  EXPECT_EQ(idText[0].size(), 23u) << idText[0];

  // The host program reads calibration 0 and the setup record it names.
  const zel::emulator::CalibrationData& calibration = kConfig.calibrations[0];
  const std::vector<std::string> calibrationFields = replyFields(
      capture, "calibration",
      {"zel.calibration.setup", "zel.calibration.parameter", "zel.matrix", "zel.checksum", "zel.checksum_bad"});
  ASSERT_EQ(calibrationFields.size(), 1u);
  const std::vector<std::string> parts = split(calibrationFields[0], '|');
  ASSERT_GE(parts.size(), 4u);
  EXPECT_EQ(parts[0], std::to_string(calibration.setupArgument));
  EXPECT_EQ(parts[1], std::to_string(calibration.measureParameter));
  const std::vector<std::string> matrix = split(parts[2], ',');
  ASSERT_EQ(matrix.size(), calibration.matrix.size()) << parts[2];
  for (size_t k = 0; k < matrix.size(); ++k) {
    EXPECT_NEAR(number(matrix[k]), calibration.matrix[k], std::fabs(calibration.matrix[k]) * 1e-5) << k;
  }
  EXPECT_EQ(parts.size() < 5 ? "" : parts[4], "");  // no wrong checksum

  const zel::emulator::SetupData& setup = kConfig.setups.at(calibration.setupArgument);
  std::string offsets;
  for (uint8_t offset : setup.countOffsets) {
    offsets += (offsets.empty() ? "" : ",") + std::to_string(offset);
  }
  char settings[16];
  std::snprintf(settings, sizeof settings, "%02x%02x%02x%02x", setup.measureSettings[0], setup.measureSettings[1],
                setup.measureSettings[2], setup.measureSettings[3]);
  EXPECT_EQ(replyFields(capture, "setup", {"zel.setup.settings", "zel.setup.offset", "zel.checksum_bad"}),
            (std::vector<std::string>{std::string(settings) + "|" + offsets + "|"}));

  EXPECT_EQ(replyFields(capture, "measure", {"zel.count"}), (std::vector<std::string>{"1000,2000,3000,4000"}));
  EXPECT_EQ(replyFields(capture, "ambient", {"zel.ambient"}), (std::vector<std::string>{"4321"}));
  // Every reply names the request it answers: the frame just before it
  // but for the OUT transfer's completion and the IN transfer's submit.
  const std::vector<std::string> pairs =
      tsharkFields(capture, {"frame.number", "zel.request_in"}, "zel.direction == \"reply\"");
  ASSERT_EQ(pairs.size(), 6u);
  for (const std::string& pair : pairs) {
    const std::vector<std::string> numbers = split(pair, '|');
    ASSERT_EQ(numbers.size(), 2u) << pair;
    EXPECT_EQ(std::stoul(numbers[1]) + 3, std::stoul(numbers[0])) << pair;
  }
  // Nothing is wrong in a good session.
  EXPECT_TRUE(tsharkFields(capture, {"frame.number"},
                           "zel.checksum_bad || zel.reply_short || zel.reply_long || "
                           "zel.no_reply || zel.unanswered || zel.status != 0",
                           Reading::TwoPasses)
                  .empty());
}

// Each fault, and the frames that the dissector marks for it.
struct MarkCase {
  const char* name;
  const char* fault;
  const char* filter;   // what marks the fault
  const char* command;  // the command of every frame it marks
};

std::ostream& operator<<(std::ostream& out, const MarkCase& param) { return out << param.name; }

const MarkCase kMarkCases[] = {
    {"BadChecksum", "bad-checksum:calibration:1:1", "zel.checksum_bad", "calibration"},
    {"BadSetupChecksum", "bad-checksum:setup:1:1", "zel.checksum_bad", "setup"},
    {"ShortReply", "short-reply:measure:1:1", "zel.reply_short", "measure"},
    {"BadStatus", "bad-status:identity:1:1", "zel.status != 0", "identity"},
    {"StalledReply", "stall:id-text:1:1", "zel.no_reply", "id-text"},
    {"RejectedRequest", "reject-request:measure:1:1", "zel.no_reply", "measure"},
};

class DissectorMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(DissectorMarkTest, MarksTheFaultyFrameOnly) {
  const Session session({"--counts", "1,2,3,4", "--fault", GetParam().fault});
  // The host stops at the first failure: the marked frame is the last of
  // its command.
  const std::vector<std::string> marked =
      tsharkFields(session.capture.path(), {"zel.command"}, GetParam().filter, Reading::TwoPasses);
  EXPECT_EQ(marked, (std::vector<std::string>{GetParam().command})) << readFile(session.log.path());
  // The expert info goes with it.
  const std::vector<std::string> experts =
      tsharkFields(session.capture.path(), {"_ws.expert.severity"}, GetParam().filter, Reading::TwoPasses);
  ASSERT_EQ(experts.size(), 1u);
  EXPECT_NE(experts[0].find("6291456"), std::string::npos) << experts[0];  // PI_WARN
}

INSTANTIATE_TEST_SUITE_P(Dissector, DissectorMarkTest, ::testing::ValuesIn(kMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dissector, MarksTheRequestAfterOneWithoutReply) {
  // The first run of the host gives up at the calibration, the second one
  // starts again with the identification text.
  const Session session({"--counts", "1,2,3,4", "--fault", "stall:calibration:1:1"},
                        {"sh", "-c", kHost + " " + kProductId + "; " + kHost + " " + kProductId});
  // In one pass, the next request says which one went unanswered.
  const std::vector<std::string> requests =
      tsharkFields(session.capture.path(), {"frame.number", "zel.command"}, "zel.direction == \"request\"");
  std::string calibrationFrame;
  for (const std::string& request : requests) {
    if (request.find("|calibration") != std::string::npos && calibrationFrame.empty()) {
      calibrationFrame = split(request, '|')[0];
    }
  }
  ASSERT_FALSE(calibrationFrame.empty());
  const std::vector<std::string> after = tsharkFields(session.capture.path(), {"zel.unanswered"}, "zel.unanswered");
  EXPECT_EQ(after, (std::vector<std::string>{calibrationFrame}));
}

}  // namespace

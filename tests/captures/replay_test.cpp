// zel-emulate --replay: a recorded session gives the host exactly the
// readings it gave then, from --capture's own files and from captures built
// here in each format that users have (usbmon with either header, pcapng,
// USBPcap), with other devices' traffic in between; and the replay's
// matching, mismatch and timing, seen from the recorded session's side.
#include "emulator/capture/replay.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/capture/capture_reader.h"
#include "emulator/usb/usb_description.h"
#include "tests/e2e/emulate_run.h"
#include "zel_config.h"

namespace {

using zel::e2e::emulate;
using zel::e2e::hexId;
using zel::e2e::readFile;
using zel::e2e::Result;
using zel::e2e::runProcess;
using zel::e2e::TempFile;
using zel::emulator::Outcome;
using zel::emulator::RecordedTransfer;
using zel::emulator::ReplaySession;
using zel::emulator::TrafficRecord;

const std::string kHost = HOST_PROGRAM_PATH;
const std::string kRead = ZEL_READ_PATH;
const std::string kEditcap = EDITCAP_PATH;
// The emulate() helper covers the other tests; this path is for the one that needs a shell to
// redirect zel-emulate's standard input.
const std::string kEmulate = ZEL_EMULATE_PATH;
const std::string kPython = PYTHON_PATH;
const std::string kEditCapture = EDIT_CAPTURE_PATH;
const std::string kProductId = hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);

// What the host sees: identity, two readings, the ambient level, and the
// host program's own session (start, a reading, the ambient level).
const std::vector<std::string> kHostSession = {"sh", "-c",
                                               kRead + " info; " + kRead + " --quiet xyz --count 2 --interval 0; " +
                                                   kRead + " ambient; " + kHost + " " + kProductId};

// Byte k of a traffic log line's frame ("bulk-in ep=0x81 max=13 len=13 d2 51
// ..."), as two hex digits.
std::string logByte(const std::string& line, size_t k) {
  // The search is for "len=", which passes over "max=". In the example above, the bytes start
  // after the space that follows "len=13", and k = 1 skips three characters to give "51". The
  // frame must hold more than k bytes.
  const size_t length = line.find("len=");
  const size_t bytes = line.find(' ', length) + 1;
  return line.substr(bytes + 3 * k, 2);
}

// A capture's records, as libpcap reads them.
struct Packet {
  timeval ts{};
  // The link-layer header comes first and the transfer's data after it, as in the file.
  std::vector<uint8_t> bytes;
};

// Returns an empty list when the file can't be opened, with the failure already noted, so that the
// caller goes on without a null handle.
std::vector<Packet> readPackets(const std::string& path) {
  char error[PCAP_ERRBUF_SIZE] = "";
  pcap_t* pcap = pcap_open_offline(path.c_str(), error);
  EXPECT_NE(pcap, nullptr) << error;
  std::vector<Packet> packets;
  if (pcap == nullptr) {
    return packets;
  }
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  // The loop stops at the end of the file and at a read error alike, keeping the packets read so
  // far.
  while (pcap_next_ex(pcap, &header, &data) == 1) {
    // The bytes are copied because libpcap owns the buffer behind data and may reuse it at the
    // next read.
    packets.push_back({header->ts, std::vector<uint8_t>(data, data + header->caplen)});
  }
  pcap_close(pcap);
  return packets;
}

// The link type is written to the file's header as given and the packets are not converted to it,
// so the caller must pass bytes already laid out for that type. It returns void because the ASSERT
// macros need that.
void writePackets(const std::string& path, int linkType, const std::vector<Packet>& packets) {
  // A dead handle reads nothing; it supplies the link type and the snap length for the file
  // header.
  pcap_t* pcap = pcap_open_dead(linkType, 65535);
  ASSERT_NE(pcap, nullptr);
  pcap_dumper_t* dumper = pcap_dump_open(pcap, path.c_str());
  ASSERT_NE(dumper, nullptr) << pcap_geterr(pcap);
  for (const Packet& packet : packets) {
    pcap_pkthdr header{};
    header.ts = packet.ts;
    header.caplen = static_cast<bpf_u_int32>(packet.bytes.size());
    // Equal lengths mark the packet as captured whole. The test of the snap length writes its own
    // file because it needs them to differ.
    header.len = header.caplen;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, packet.bytes.data());
  }
  // Flushes and closes the file, which must happen before zel-emulate or the reader opens it. The
  // pcap handle is separate and is closed after it.
  pcap_dump_close(dumper);
  pcap_close(pcap);
}

// usbmon's header, as this test reads it (host byte order, little-endian
// here): offsets of the fields the conversions below need.
constexpr size_t kMonEvent = 8;
// The conversions tell two values apart here: 2 for a control transfer and 3 for a bulk transfer.
constexpr size_t kMonTransfer = 9;
constexpr size_t kMonEndpoint = 10;
constexpr size_t kMonDevice = 11;
// A signed 32-bit number: 0 for success, otherwise a negative Linux error such as -32 for a stall.
constexpr size_t kMonStatus = 28;
constexpr size_t kMonLength = 32;
// The number of data bytes that follow the header, as against the transfer's own length in the
// field before it.
constexpr size_t kMonCaptured = 36;
// The eight setup bytes of a control transfer's submission. Its completion carries none, so code
// that needs the request must look at the 'S' event.
constexpr size_t kMonSetup = 40;
constexpr size_t kMonHeader = 64;
// The older header ends here. The newer one adds 16 bytes, up to offset 64, before the data.
constexpr size_t kMonShortHeader = 48;

// Copies rather than casts, since the offset need not be aligned for an int32_t. It reads in host
// order, which agrees with put32 on a little-endian host.
int32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Writes the low byte first whatever the host's order: 0xC0000004 becomes 04 00 00 c0. The four
// bytes must already exist in the vector.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// The bulk frames' tags in the recording: set to a value the host never
// sends, so that only a replay that ignores tags and copies the host's in
// can give the host what it expects.
void scrambleTags(std::vector<Packet>& packets) {
  for (Packet& packet : packets) {
    // Events without a frame, such as the submission of a bulk-in or the completion of a bulk-out,
    // are too short to hold a tag and are passed over.
    if (packet.bytes[kMonTransfer] == 3 && packet.bytes.size() >= kMonHeader + 3) {
      // Requests and replies get the same value, so the recorded replies still echo their
      // requests. ReplaySession copies the host's tag in only for a recording that does so.
      packet.bytes[kMonHeader + 1] = 0xEE;
      // Bit 0x80 of the endpoint means towards the host. A request has a second tag byte at offset
      // 2, but a reply's byte there is not part of the tag and must stay as recorded.
      if ((packet.bytes[kMonEndpoint] & 0x80) == 0) {
        packet.bytes[kMonHeader + 2] = 0xEE;
      }
    }
  }
}

// Cuts bytes 48 to 63 out of each packet, so the data then starts at offset 48. The input must
// have the 64-byte header, so edits that use the kMon offsets have to come before this step.
std::vector<Packet> withShortHeader(const std::vector<Packet>& packets) {
  std::vector<Packet> result;
  for (const Packet& packet : packets) {
    Packet converted = packet;
    converted.bytes.erase(converted.bytes.begin() + kMonShortHeader, converted.bytes.begin() + kMonHeader);
    result.push_back(converted);
  }
  return result;
}

// Each usbmon event as USBPcap records it on Windows.
std::vector<Packet> asUsbpcap(const std::vector<Packet>& packets) {
  std::vector<Packet> result;
  for (const Packet& packet : packets) {
    const std::vector<uint8_t>& mon = packet.bytes;
    // Whatever isn't a submission counts as a completion, usbmon's error events included.
    const bool completion = mon[kMonEvent] != 'S';
    const bool control = mon[kMonTransfer] == 2;
    std::vector<uint8_t> data(mon.begin() + kMonHeader, mon.end());
    if (control && !completion) {
      // USBPcap has no setup field in its header: the eight setup bytes travel as the data of the
      // setup stage.
      data.assign(mon.begin() + kMonSetup, mon.begin() + kMonSetup + 8);
    }
    // A control transfer's header has one more byte, the stage at offset 27.
    const size_t headerSize = control ? 28 : 27;
    std::vector<uint8_t> bytes(headerSize, 0);
    bytes[0] = static_cast<uint8_t>(headerSize);
    // Both events of a transfer share the id, so copying it keeps a submission and its completion
    // paired.
    std::memcpy(bytes.data() + 2, mon.data(), 8);  // the URB id as IRP id
    const int32_t status = get32(mon, 28);
    // A submission gets status 0, although usbmon gives it "in progress". Of the completions, 0
    // stays 0, a stall (-32) becomes 0xC0000004, and another error becomes 0xC0000030.
    put32(bytes, 10, completion ? (status == 0 ? 0u : status == -32 ? 0xC0000004u : 0xC0000030u) : 0u);
    bytes[14] = control ? 0x08 : 0x09;  // URB_FUNCTION_CONTROL_TRANSFER, _BULK_OR_INTERRUPT_TRANSFER
    // Bit 0 gives the direction between the bus driver and the device driver: 1 for a completion
    // on its way back.
    bytes[16] = completion ? 1 : 0;
    // The bus is fixed at 1 and not copied, which suits these captures because usbmonEvent puts
    // its devices on bus 1 as well.
    bytes[17] = 1;
    bytes[19] = mon[kMonDevice];
    bytes[21] = mon[kMonEndpoint];
    // The number is copied unchanged because both formats use 2 for control and 3 for bulk.
    bytes[22] = mon[kMonTransfer];
    // The length comes from the converted data, so a control submission says 8 for its setup bytes
    // and not what usbmon had in its length field.
    put32(bytes, 23, static_cast<uint32_t>(data.size()));
    if (control) {
      bytes[27] = completion ? 3 : 0;  // complete stage, setup stage
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    result.push_back({packet.ts, bytes});
  }
  return result;
}

// A usbmon event of another device (or of ours, for its descriptor).
Packet usbmonEvent(uint8_t event, uint8_t transfer, uint8_t endpoint, uint8_t device, uint64_t id,
                   const std::vector<uint8_t>& setup, const std::vector<uint8_t>& data, timeval ts) {
  std::vector<uint8_t> bytes(kMonHeader, 0);
  // The id is what ties a completion to its submission, so a caller passes the same one for both
  // and a fresh one for the next transfer.
  std::memcpy(bytes.data(), &id, sizeof id);
  bytes[kMonEvent] = event;
  bytes[kMonTransfer] = transfer;
  bytes[kMonEndpoint] = endpoint;
  bytes[kMonDevice] = device;
  bytes[12] = 1;  // bus
  // In usbmon's flags a zero means that the setup or the data is present, and a character means
  // that it is absent.
  bytes[14] = setup.empty() ? '-' : 0;
  bytes[15] = data.empty() ? '<' : 0;
  // A submission has no result yet, and usbmon shows that as -115, Linux's EINPROGRESS. The
  // completions made here succeed.
  put32(bytes, kMonStatus, event == 'S' ? static_cast<uint32_t>(-115) : 0u);
  // Both lengths are the size of the data given. A descriptor's submission therefore says 0 here,
  // while its setup bytes ask for 18.
  put32(bytes, kMonLength, static_cast<uint32_t>(data.size()));
  put32(bytes, kMonCaptured, static_cast<uint32_t>(data.size()));
  std::copy(setup.begin(), setup.end(), bytes.begin() + kMonSetup);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return {ts, bytes};
}

// The capture without its GET_DESCRIPTOR transfers: what a recording
// started after the instrument was plugged in holds.
std::vector<Packet> withoutDescriptors(const std::vector<Packet>& packets) {
  // Works in two passes, since only the submission shows which request it was. The first pass
  // collects the ids of the GET_DESCRIPTOR submissions (request 0x06), and the second drops both
  // events of each by its id. Another transfer with the same id would be dropped too.
  std::vector<uint64_t> ids;
  for (const Packet& packet : packets) {
    if (packet.bytes[kMonTransfer] == 2 && packet.bytes[kMonEvent] == 'S' && packet.bytes[kMonSetup + 1] == 0x06) {
      uint64_t id = 0;
      std::memcpy(&id, packet.bytes.data(), sizeof id);
      ids.push_back(id);
    }
  }
  std::vector<Packet> result;
  for (const Packet& packet : packets) {
    uint64_t id = 0;
    std::memcpy(&id, packet.bytes.data(), sizeof id);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
      result.push_back(packet);
    }
  }
  return result;
}

// Another device at address 5, on the same endpoint numbers, talking
// between every two of our events; and, when asked, the device descriptor
// of ours (at address 2) and of the other one, as enumeration reads them
// (otherwise none, ours dropped).
std::vector<Packet> interleaved(const std::vector<Packet>& recorded, bool descriptors) {
  const std::vector<Packet> packets = withoutDescriptors(recorded);
  std::vector<Packet> result;
  // The capture must not be empty after the descriptors are gone, since the first packet's time
  // stamps the added ones.
  const timeval start = packets.front().ts;
  // A standard GET_DESCRIPTOR: 0x80 is device to host, 0x06 the request, 0x0100 the device
  // descriptor and 0x0012 its 18 bytes, each 16-bit field with its low byte first.
  const std::vector<uint8_t> getDevice = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  // Fills in the length, the type and the two ids, and leaves the other bytes zero. The ids are
  // little-endian: vendor 0x1234 is stored as 34 12 at offset 8.
  auto descriptor = [](uint16_t vendor, uint16_t product) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[0] = 18;
    bytes[1] = 1;
    bytes[8] = static_cast<uint8_t>(vendor & 0xFF);
    bytes[9] = static_cast<uint8_t>(vendor >> 8);
    bytes[10] = static_cast<uint8_t>(product & 0xFF);
    bytes[11] = static_cast<uint8_t>(product >> 8);
    return bytes;
  };
  if (descriptors) {
    // The descriptors go before the traffic, as enumeration would put them. The other device comes
    // first, so taking the first descriptor in the file would pick the wrong one.
    result.push_back(usbmonEvent('S', 2, 0x80, 5, 900, getDevice, {}, start));
    result.push_back(usbmonEvent('C', 2, 0x80, 5, 900, {}, descriptor(0x1234, 0x5678), start));
    result.push_back(usbmonEvent('S', 2, 0x80, 2, 901, getDevice, {}, start));
    result.push_back(usbmonEvent(
        'C', 2, 0x80, 2, 901, {},
        descriptor(static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID), static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID)),
        start));
  }
  // Starts above the descriptors' 900 and 901 and rises by one for each added transfer, whose two
  // events share it.
  uint64_t id = 1000;
  for (const Packet& packet : packets) {
    // Our event goes first and the other device's pair follows with the same time, so the file
    // stays in time order while our own submissions and completions are split apart.
    result.push_back(packet);
    // The other device sends what looks like our identity request.
    result.push_back(usbmonEvent('S', 3, 0x01, 5, id, {}, {0xC2, 0x00, 0x00, 0x00, 0x00}, packet.ts));
    result.push_back(usbmonEvent('C', 3, 0x01, 5, id, {}, {}, packet.ts));
    ++id;
  }
  return result;
}

// Records the host session with zel-emulate --capture and the options.
struct Recorded {
  // The constructor checks nothing, because some tests record a session that is meant to fail.
  // Each test looks at result itself before relying on the capture.
  explicit Recorded(std::vector<std::string> options, const std::vector<std::string>& command = kHostSession)
      : capture(".pcap") {
    // Needs capture's path, which exists by now because members are initialized before the
    // constructor's body runs.
    options.insert(options.end(), {"--capture", capture.path()});
    result = emulate(options, command);
  }
  TempFile capture;
  Result result{};
};

struct FormatCase {
  const char* name;
  // The replayed file's ending; build decides what is really in it.
  const char* suffix;
  // Builds the capture to replay at `to` from --capture's file `from`.
  std::function<void(const std::string& from, const std::string& to)> build;
  // Added after --replay and --log. Left empty where zel-emulate must find the instrument in the
  // capture by itself.
  std::vector<std::string> replayOptions;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& param) { return out << param.name; }

// Goes through readPackets and writePackets like the other cases, so a failure there alone points
// at the common path and not at a conversion.
void copyCapture(const std::string& from, const std::string& to) { writePackets(to, 220, readPackets(from)); }

// The link types are 220 for usbmon with the 64-byte header, 189 for usbmon with the 48-byte one
// and 249 for USBPcap. A builder starts from the 64-byte form that --capture writes, and the type
// it passes must match the layout it produces.
const FormatCase kFormatCases[] = {
    {"ItsOwnCapture", ".pcap", copyCapture, {}},
    {"UsbmonScrambledTags",
     ".pcap",
     [](const std::string& from, const std::string& to) {
       std::vector<Packet> packets = readPackets(from);
       scrambleTags(packets);
       writePackets(to, 220, packets);
     },
     {}},
    {"UsbmonShortHeader",
     ".pcap",
     [](const std::string& from, const std::string& to) {
       std::vector<Packet> packets = readPackets(from);
       // The tags are scrambled first because scrambleTags expects the data at offset 64, which no
       // longer holds once the header is shortened.
       scrambleTags(packets);
       writePackets(to, 189, withShortHeader(packets));
     },
     {}},
    {"UsbmonPcapng",
     ".pcapng",
     [](const std::string& from, const std::string& to) {
       const Result converted = runProcess({kEditcap, "-F", "pcapng", from, to});
       EXPECT_EQ(converted.status, 0) << converted.output;
     },
     {}},
    {"Usbpcap",
     ".pcap",
     [](const std::string& from, const std::string& to) {
       std::vector<Packet> packets = readPackets(from);
       scrambleTags(packets);
       writePackets(to, 249, asUsbpcap(packets));
     },
     {}},
    {"OtherDeviceFoundByDescriptor",
     ".pcap",
     [](const std::string& from, const std::string& to) {
       // No option is needed: both devices have a descriptor, and one of them carries the
       // instrument's ids.
       writePackets(to, 220, interleaved(readPackets(from), true));
     },
     {}},
    {"OtherDeviceChosenByAddress",
     ".pcap",
     [](const std::string& from, const std::string& to) {
       // Without descriptors the two devices can't be told apart by their ids, so this case names
       // the bus and the address. TwoDevicesNoDescriptor uses the same capture without the option
       // and is refused.
       writePackets(to, 220, interleaved(readPackets(from), false));
     },
     {"--replay-device", "1:2"}},
    {"UsbpcapWithOtherDevice",
     ".pcap",
     [](const std::string& from, const std::string& to) {
       // Interleaving comes before the conversion, since it inserts usbmon events that then have
       // to be converted along with ours.
       writePackets(to, 249, asUsbpcap(interleaved(readPackets(from), true)));
     },
     {}},
};

class ReplayFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The same commands run twice, first against the model with unusual settings and then against the
// rebuilt capture, and their whole output must match. The log of the second run then shows the
// frames that the host was really sent.
TEST_P(ReplayFormatTest, GivesTheHostTheRecordedReadings) {
  // Counts that the replay's default model would never give.
  const Recorded recorded({"--counts", "1111,2222,3333,4444", "--ambient", "777", "--id-text", "RECORDED"});
  // A failed recording would let two equal failures pass for a good replay.
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  TempFile replayed(GetParam().suffix);
  GetParam().build(recorded.capture.path(), replayed.path());
  TempFile log(".log");
  std::vector<std::string> options = {"--replay", replayed.path(), "--log", log.path()};
  options.insert(options.end(), GetParam().replayOptions.begin(), GetParam().replayOptions.end());
  const Result replay = emulate(options, kHostSession);
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_EQ(replay.output, recorded.result.output);
  // Shows that the matching outputs hold the recorded identity and aren't merely both empty or
  // both the default.
  EXPECT_NE(replay.output.find("RECORDED"), std::string::npos) << replay.output;
  // Every reply carries the tag of the request it answers.
  std::istringstream lines(readFile(log.path()));
  std::string line;
  std::string requestTag;
  size_t requests = 0;
  size_t replies = 0;
  while (std::getline(lines, line)) {
    // rfind with position 0 tests for a prefix without searching the rest of the line.
    if (line.rfind("bulk-out ", 0) == 0) {
      // Byte 1 is the tag byte that a reply repeats. One variable is enough because a reply is
      // logged before the next request goes out.
      requestTag = logByte(line, 1);
      ++requests;
    } else if (line.rfind("bulk-in ", 0) == 0) {
      // Had a scrambled recording been sent back as it stands, this byte would be ee.
      EXPECT_EQ(logByte(line, 1), requestTag) << line;
      ++replies;
    }
  }
  // Without this, a log with no frames would pass, since the loop would check nothing and 0 would
  // equal 0.
  EXPECT_GT(replies, 0u);
  EXPECT_EQ(replies, requests) << readFile(log.path());
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayFormatTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  const char* fault;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& param) { return out << param.name; }

const FaultCase kFaultCases[] = {
    {"StalledReply", "stall:measure:2:1"},
    {"ShortReply", "short-reply:ambient:1:1"},
    {"RejectedRequest", "reject-request:identity:1:1"},
    {"StalledOpen", "stall:open:2:1"},
    {"NoAnswer", "no-answer:ambient:1:1"},
};

class ReplayFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The replay gets no --fault, so what goes wrong in it comes from the recording.
TEST_P(ReplayFaultTest, ReplaysTheFaultAsRecorded) {
  const Recorded recorded({"--counts", "1,2,3,4", "--fault", GetParam().fault});
  // The shell returns the status of its last command, so a fault that hit an earlier zel-read need
  // not show in the status. The program's name in the output shows that one complained.
  ASSERT_NE(recorded.result.output.find("zel-read"), std::string::npos) << "the fault must show";
  const Result replay = emulate({"--replay", recorded.capture.path()}, kHostSession);
  // Compared with the recorded status and not with 0, because the last command may have failed in
  // the recording too.
  EXPECT_EQ(replay.status, recorded.result.status) << replay.output;
  EXPECT_EQ(replay.output, recorded.result.output);
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The calibration request is a five-byte header and one payload byte, hence len=6 and a difference
// at offset 5. The tag in bytes 1 and 2 isn't compared, so it can't be the first difference.
TEST(Replay, ARequestThatIsNotNextEndsItWithWhereItDiffers) {
  const Recorded recorded({}, {kRead, "--quiet", "xyz"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  // Calibration 1 instead of 0: the calibration request's payload differs.
  const Result replay = emulate({"--replay", recorded.capture.path()}, {kRead, "--quiet", "xyz", "--calibration", "1"});
  // Status 3 stands for a replay that left the recording, as against 2 for one that was refused
  // before it began.
  EXPECT_EQ(replay.status, 3) << replay.output;
  EXPECT_NE(replay.output.find("zel-emulate: replay: exchange "), std::string::npos) << replay.output;
  EXPECT_NE(replay.output.find("expected bulk-out ep=0x01 len=6 cb"), std::string::npos) << replay.output;
  EXPECT_NE(replay.output.find("first differing byte at offset 5: expected 0x00, got 0x01"), std::string::npos)
      << replay.output;
}

// The first run uses up the recording. The second begins with its open request, the control
// transfer of type 0x41, and finds nothing left to compare it with.
TEST(Replay, MoreRequestsThanRecordedEndIt) {
  const Recorded recorded({}, {kRead, "ambient"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  const Result replay =
      emulate({"--replay", recorded.capture.path()}, {"sh", "-c", kRead + " ambient; " + kRead + " ambient"});
  EXPECT_EQ(replay.status, 3) << replay.output;
  EXPECT_NE(replay.output.find("the recording ends before it; got control type=0x41"), std::string::npos)
      << replay.output;
}

struct BadFileCase {
  const char* name;
  std::function<void(const std::string& from, const std::string& to)> build;
  // A part of the expected output, not the whole line.
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const BadFileCase& param) { return out << param.name; }

const BadFileCase kBadFiles[] = {
    {"NotACapture", [](const std::string&, const std::string& to) { std::ofstream(to) << "session.log\n"; },
     "not a capture that libpcap reads"},
    {"CutShort",
     [](const std::string& from, const std::string& to) {
       const std::string bytes = readFile(from);
       // The last record's header still promises the seven bytes that are gone, so the damage
       // shows only when the reader gets to the end.
       std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() - 7);
     },
     "the capture is cut short or damaged"},
    {"NotUsb", [](const std::string& from, const std::string& to) { writePackets(to, 1, readPackets(from)); },
     "not a USB capture: link type 1"},
    {"TwoDevicesNoDescriptor",
     [](const std::string& from, const std::string& to) {
       // Both devices have bulk traffic and neither has a descriptor, so the message has to list
       // both addresses.
       writePackets(to, 220, interleaved(readPackets(from), false));
     },
     "--replay-device BUS:ADDR (1:2 1:5)"},
    {"Empty", [](const std::string&, const std::string& to) { writePackets(to, 220, {}); },
     "the capture holds no bulk transfers"},
};

class ReplayBadFileTest : public ::testing::TestWithParam<BadFileCase> {};

// The command is an echo with a word of its own: its absence from the output shows that the
// capture was examined before the command was started.
TEST_P(ReplayBadFileTest, IsRefusedWithStatus2AndRunsNothing) {
  const Recorded recorded({}, {kRead, "ambient"});
  TempFile bad(".pcap");
  GetParam().build(recorded.capture.path(), bad.path());
  const Result replay = emulate({"--replay", bad.path()}, {"echo", "COMMAND-RAN"});
  EXPECT_EQ(replay.status, 2) << replay.output;
  EXPECT_NE(replay.output.find(GetParam().message), std::string::npos) << replay.output;
  EXPECT_EQ(replay.output.find("COMMAND-RAN"), std::string::npos) << replay.output;
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayBadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The command would succeed if it ran, so status 2 can only come from the refusal.
TEST(Replay, ReplayDeviceNotInTheCaptureIsRefused) {
  const Recorded recorded({}, {kRead, "ambient"});
  const Result replay = emulate({"--replay", recorded.capture.path(), "--replay-device", "3:9"}, {"true"});
  EXPECT_EQ(replay.status, 2) << replay.output;
  EXPECT_NE(replay.output.find("no traffic of device 3:9"), std::string::npos) << replay.output;
}

// No x.pcap is made, so the messages expected for it show that conflicting options are found
// before the file matters. The --model case puts --replay second to show that the order makes no
// difference. Address 200 is refused because USB addresses end at 127.
TEST(Replay, ItsOptionsAreReadStrictly) {
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--replay-device", "1"}, "--replay-device wants BUS:ADDR"},
      {{"--replay-device", "1:200"}, "--replay-device wants BUS:ADDR"},
      {{"--replay-device", "x:2"}, "--replay-device wants BUS:ADDR"},
      {{"--replay-device", "1:2"}, "--replay-device and --replay-timing go with --replay"},
      {{"--replay-timing"}, "--replay-device and --replay-timing go with --replay"},
      // The recording answers: the model's settings would go unused.
      {{"--replay", "x.pcap", "--fault", "stall:open"}, "--fault and --replay exclude each other"},
      {{"--replay", "x.pcap", "--xyz", "1,2,3"}, "--xyz and --replay exclude each other"},
      {{"--replay", "x.pcap", "--measure-ms", "9"}, "--measure-ms and --replay exclude each other"},
      {{"--model", "7", "--replay", "x.pcap"}, "--model and --replay exclude each other"},
      // COMMAND's standard output is its own.
      {{"--capture", "-"}, "--capture wants a file"},
  };
  for (const auto& c : cases) {
    const Result result = emulate(c.options, {"echo", "COMMAND-RAN"});
    // The first option is put in front of the output, since the cases share one loop and a failure
    // wouldn't tell which it was.
    EXPECT_EQ(result.status, 2) << c.options[0] << ": " << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("COMMAND-RAN"), std::string::npos) << result.output;
  }
}

// --- Captures as real buses make them ---------------------------------------

Result editCapture(const std::vector<std::string>& args) {
  // The arguments are the edit's name, then its input files, then the output file. The caller must
  // check the status before using the output.
  std::vector<std::string> command = {kPython, kEditCapture};
  command.insert(command.end(), args.begin(), args.end());
  return runProcess(command);
}

// The bulk-in lines of a traffic log.
std::vector<std::string> replyLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("bulk-in ", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The zeroed replies no longer repeat their requests' tags, so the session must not put the host's
// tag in. The host still prints the same readings, as it doesn't depend on those header bytes.
TEST(ReplayAsRecorded, RepliesThatEchoNothingGoBackAsRecorded) {
  const Recorded recorded({"--counts", "1111,2222,3333,4444"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  TempFile zeroed(".pcap");
  const Result edit = editCapture({"zero-reply-headers", recorded.capture.path(), zeroed.path()});
  ASSERT_EQ(edit.status, 0) << edit.output;
  TempFile log(".log");
  const Result replay = emulate({"--replay", zeroed.path(), "--log", log.path()}, kHostSession);
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_EQ(replay.output, recorded.result.output);
  const std::vector<std::string> replies = replyLines(readFile(log.path()));
  // Keeps the loop below from passing on a log without replies.
  ASSERT_FALSE(replies.empty());
  for (const std::string& line : replies) {
    // Byte 2 is left out: it is the one byte of the five-byte header that is neither echo, tag nor
    // length, so the edit doesn't promise a zero there.
    for (const size_t k : {0u, 1u, 3u, 4u}) {
      EXPECT_EQ(logByte(line, k), "00") << "byte " << k << " of " << line;
    }
  }
}

// The stalled open request stops the host before any bulk transfer. Such a capture must still be
// accepted, unlike the Empty case, which holds no transfer at all.
TEST(ReplayAsRecorded, AHostThatCannotStartIsReplayed) {
  // The recording holds the open request alone.
  const Recorded recorded({"--fault", "stall:open:1:1"}, {kRead, "ambient"});
  ASSERT_NE(recorded.result.status, 0) << recorded.result.output;
  const Result replay = emulate({"--replay", recorded.capture.path()}, {kRead, "ambient"});
  EXPECT_EQ(replay.status, recorded.result.status) << replay.output;
  EXPECT_EQ(replay.output, recorded.result.output);
}

// The edit leaves the first session at address 2 and moves the second to 3. Both carry the same
// ids, so the descriptors can't settle the choice here as they do for a device of another make.
TEST(ReplayAsRecorded, TwoInstrumentsOnOneBusAreRefusedAndListed) {
  const Recorded first({}, {kRead, "ambient"});
  const Recorded second({}, {kRead, "ambient"});
  TempFile both(".pcap");
  const Result edit = editCapture({"two-devices", first.capture.path(), second.capture.path(), both.path()});
  ASSERT_EQ(edit.status, 0) << edit.output;
  const Result replay = emulate({"--replay", both.path()}, {"echo", "COMMAND-RAN"});
  EXPECT_EQ(replay.status, 2) << replay.output;
  EXPECT_NE(replay.output.find("several devices " + hexId(ZEL_CONFIG_VENDOR_ID) + ":" + kProductId +
                               "; choose one with --replay-device BUS:ADDR (1:2 1:3)"),
            std::string::npos)
      << replay.output;
  EXPECT_EQ(replay.output.find("COMMAND-RAN"), std::string::npos) << replay.output;
  // Named, either replays.
  const Result chosen = emulate({"--replay", both.path(), "--replay-device", "1:3"}, {kRead, "ambient"});
  EXPECT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_EQ(chosen.output, second.result.output);
}

// The replay is given no --product-id. The host looks for product 2, so it can start only if the
// emulated device takes that id from the recording.
TEST(ReplayAsRecorded, AnotherProductIdIsReplayedAsRecorded) {
  const std::string product = hexId(2);
  const Recorded recorded({"--product-id", product}, {kHost, product});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  const Result replay = emulate({"--replay", recorded.capture.path()}, {kHost, product});
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_EQ(replay.output, recorded.result.output);
}

TEST(ReplayAsRecorded, ADelayedReplyIsRecordedWhenItCame) {
  const Recorded recorded({"--measure-ms", "300"}, {kRead, "--quiet", "xyz"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  zel::emulator::DeviceChoice choice;
  choice.vendorId = static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID);
  choice.productId = static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
  const zel::emulator::RecordingRead read = zel::emulator::readRecordingFile(recorded.capture.path(), choice);
  ASSERT_TRUE(read.recording) << read.error;
  const std::vector<RecordedTransfer>& transfers = read.recording->transfers;
  // The measure request (0xD2) and its reply, 300 ms after it at least.
  size_t measure = transfers.size();
  // Stops one short of the end so that a request found here has a transfer after it to read as its
  // reply.
  for (size_t i = 0; i + 1 < transfers.size(); ++i) {
    if (transfers[i].kind == TrafficRecord::Kind::BulkOut && !transfers[i].bytes.empty() &&
        transfers[i].bytes[0] == 0xD2) {
      measure = i;
    }
  }
  ASSERT_LT(measure, transfers.size());
  // Measured from the request's submission to the reply's completion. The bound is 1 ms under the
  // 300 asked for, which leaves room for rounding in the time stamps.
  EXPECT_GE(transfers[measure + 1].completedAt - transfers[measure].submittedAt, 0.299);
  EXPECT_TRUE(read.recording->productId.has_value());
}

// Where the emulated device's descriptors are, inside the testbed.
const std::string kSysDescriptors = std::string(zel::emulator::kSysPath) + "/descriptors";

// A capture whose device descriptor names another device.
TEST(ReplayAsRecorded, AForeignDeviceIsRefusedWithStatus2) {
  const Recorded recorded({}, {kRead, "ambient"});
  std::vector<Packet> packets = withoutDescriptors(readPackets(recorded.capture.path()));
  const timeval start = packets.front().ts;
  const std::vector<uint8_t> getDevice = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  std::vector<uint8_t> descriptor(18, 0);
  descriptor[0] = 18;
  descriptor[1] = 1;
  descriptor[8] = 0x34;
  descriptor[9] = 0x12;
  descriptor[10] = 0x78;
  descriptor[11] = 0x56;
  packets.insert(packets.begin(), {usbmonEvent('S', 2, 0x80, 2, 901, getDevice, {}, start),
                                   usbmonEvent('C', 2, 0x80, 2, 901, {}, descriptor, start)});
  TempFile foreign(".pcap");
  writePackets(foreign.path(), 220, packets);
  const Result replay = emulate({"--replay", foreign.path()}, {"echo", "COMMAND-RAN"});
  EXPECT_EQ(replay.status, 2) << replay.output;
  EXPECT_NE(replay.output.find("device 1:2 is 0x1234:0x5678, not the instrument"), std::string::npos) << replay.output;
  EXPECT_EQ(replay.output.find("COMMAND-RAN"), std::string::npos) << replay.output;
  // What it says will work: named, the device is shown as recorded, which
  // a host built for that vendor finds.
  const std::string advice =
      "a host built for vendor 0x1234 (-DZEL_VENDOR_ID=0x1234) finds it with --replay-device 1:2";
  EXPECT_NE(replay.output.find(advice), std::string::npos) << replay.output;
  const Result named = emulate({"--replay", foreign.path(), "--replay-device", "1:2"},
                               {"sh", "-c", std::string("od -An -tx1 -j8 -N4 \"$UMOCKDEV_DIR\"") + kSysDescriptors});
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_NE(named.output.find(" 34 12 78 56\n"), std::string::npos) << named.output;
}

// The host's own complaint is thrown away, leaving zel-emulate's report and the echo. The shell
// ends with the echo's success, so status 3 must be zel-emulate's own.
TEST(ReplayAsRecorded, AMismatchIsToldWhileTheHostStillRuns) {
  const Recorded recorded({}, {kRead, "--quiet", "xyz"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  const Result replay = emulate({"--replay", recorded.capture.path()},
                                {"sh", "-c", kRead + " --quiet xyz --calibration 1 2>/dev/null; echo HOST-DONE"});
  EXPECT_EQ(replay.status, 3) << replay.output;
  const size_t told = replay.output.find("zel-emulate: replay: exchange ");
  ASSERT_NE(told, std::string::npos) << replay.output;
  // The report's place before the word shows that it was written while the shell was still
  // running, not in a summary at the end.
  EXPECT_LT(told, replay.output.find("HOST-DONE")) << replay.output;
  // Searching from one character further on shows that the requests stalled after the mismatch add
  // no second report.
  EXPECT_EQ(replay.output.find("zel-emulate: replay: exchange ", told + 1), std::string::npos) << replay.output;
  // Which record of the capture it was.
  EXPECT_NE(replay.output.find(" (frame "), std::string::npos) << replay.output;
}

// Half of the recording is left over, yet the status stays 0: a host that stops early is told
// about and not failed. The next exchange is the second run's open request, so the message names a
// control transfer.
TEST(ReplayAsRecorded, AHostThatStopsEarlyIsToldWhatWasLeft) {
  const Recorded recorded({}, {"sh", "-c", kRead + " ambient; " + kRead + " ambient"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  const Result replay = emulate({"--replay", recorded.capture.path()}, {kRead, "ambient"});
  EXPECT_EQ(replay.status, 0) << replay.output;
  EXPECT_NE(replay.output.find("zel-emulate: replay: the host stopped after "), std::string::npos) << replay.output;
  EXPECT_NE(replay.output.find("; the next was exchange "), std::string::npos) << replay.output;
  EXPECT_NE(replay.output.find("control type=0x41"), std::string::npos) << replay.output;
}

TEST(ReplayAsRecorded, ATransferCutBySnapLengthIsWarnedOf) {
  const Recorded recorded({}, {kRead, "info"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  std::vector<Packet> packets = readPackets(recorded.capture.path());
  // The identity reply (0xC2), cut to 8 of its data bytes by a snap length.
  size_t cutFrame = 0;
  char error[PCAP_ERRBUF_SIZE] = "";
  // The snap length of 72 is the 64-byte header and 8 bytes of data.
  pcap_t* pcap = pcap_open_dead(220, 72);
  TempFile cut(".pcap");
  pcap_dumper_t* dumper = pcap_dump_open(pcap, cut.path().c_str());
  ASSERT_NE(dumper, nullptr) << error;
  for (size_t i = 0; i < packets.size(); ++i) {
    Packet& packet = packets[i];
    pcap_pkthdr header{};
    header.ts = packet.ts;
    // Taken before the packet is resized. For the cut packet it stays larger than caplen, and that
    // difference is how a capture file shows a cut.
    header.len = static_cast<bpf_u_int32>(packet.bytes.size());
    // The identity request starts with 0xC2 too, so the event and the endpoint are checked: a
    // completion on 0x81 is the reply.
    const bool identityReply = packet.bytes[kMonEvent] == 'C' && packet.bytes[kMonEndpoint] == 0x81 &&
                               packet.bytes.size() > kMonHeader && packet.bytes[kMonHeader] == 0xC2;
    if (identityReply && cutFrame == 0) {
      // Counted from 1 so that 0 can mean "not found yet", which also limits the cut to the first
      // identity reply. The warning's number is one less, the packet's index counted from 0.
      cutFrame = i + 1;
      packet.bytes.resize(kMonHeader + 8);
    }
    header.caplen = static_cast<bpf_u_int32>(packet.bytes.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, packet.bytes.data());
  }
  pcap_dump_close(dumper);
  pcap_close(pcap);
  ASSERT_GT(cutFrame, 0u);
  // The status isn't checked: the host gets a shortened identity, and this test is about the
  // warning alone.
  const Result replay = emulate({"--replay", cut.path()}, {kRead, "info"});
  EXPECT_NE(replay.output.find("warning: frame " + std::to_string(cutFrame - 1) +
                               " was cut short by the capture's snap length"),
            std::string::npos)
      << replay.output;
}

// Each input is replayed by name and through standard input. The paths go to sh as $0, $1 and $2
// instead of being pasted into the script, so they need no further quoting.
TEST(ReplayAsRecorded, GzippedCapturesAndStandardInputAreRead) {
  const Recorded recorded({"--ambient", "4321"}, {kRead, "ambient"});
  ASSERT_EQ(recorded.result.status, 0) << recorded.result.output;
  TempFile packed(".pcap.gz");
  const Result gzip = runProcess({"sh", "-c", "gzip -c \"$0\" > \"$1\"", recorded.capture.path(), packed.path()});
  ASSERT_EQ(gzip.status, 0) << gzip.output;
  for (const std::string& input : {recorded.capture.path(), packed.path()}) {
    const Result fromFile = emulate({"--replay", input}, {kRead, "ambient"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.output;
    EXPECT_EQ(fromFile.output, recorded.result.output);
    // COMMAND's standard input is left at its end, not taken away.
    const Result fromStdin =
        runProcess({"sh", "-c", "\"$0\" --replay - -- sh -c \"$2 ambient; cat\" < \"$1\"", kEmulate, input, kRead});
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.output;
    // The cat after the reading must add nothing. Capture bytes left unread would appear in the
    // output, and a closed standard input would make cat complain.
    EXPECT_EQ(fromStdin.output, recorded.result.output);
  }
}

// The shell lists its own open descriptors through Linux's /proc, where each link shows the file
// behind it. A descriptor inherited from zel-emulate would therefore show its path.
TEST(ReplayAsRecorded, LogAndCaptureAreNotOpenInCommand) {
  TempFile log(".log");
  TempFile capture(".pcap");
  const Result result = emulate({"--log", log.path(), "--capture", capture.path()}, {"sh", "-c", "ls -l /proc/$$/fd/"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find(log.path()), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(capture.path()), std::string::npos) << result.output;
}

TEST(ReplayAsRecorded, ACaptureOfManyDevicesIsReadInTimeAndTheListBounded) {
  // 20,000 devices on 200 buses, each with one bulk transfer.
  std::vector<Packet> packets;
  uint64_t id = 1;
  for (uint16_t bus = 1; bus <= 200; ++bus) {
    for (uint8_t device = 1; device <= 100; ++device) {
      Packet packet = usbmonEvent('S', 3, 0x01, device, id++, {}, {0xC2, 0, 0, 0, 0}, timeval{1, 0});
      // usbmonEvent puts its events on bus 1, so the bus is overwritten here. 200 still fits the
      // byte, and 100 stays within USB's addresses.
      packet.bytes[12] = static_cast<uint8_t>(bus);
      packets.push_back(packet);
    }
  }
  TempFile many(".pcap");
  writePackets(many.path(), 220, packets);
  zel::emulator::DeviceChoice choice;
  choice.vendorId = 1;
  choice.productId = 1;
  const zel::emulator::RecordingRead read = zel::emulator::readRecordingFile(many.path(), choice);
  ASSERT_FALSE(read.recording);
  // The message names 8 devices and counts the others: 20,000 less 8 is 19,992.
  EXPECT_NE(read.error.find("and 19992 more)"), std::string::npos) << read.error.substr(0, 400);
  // A list of every device would run far past this. The failure text is cut for the same reason.
  EXPECT_LT(read.error.size(), 400u) << read.error.substr(0, 400);
}

// --- The recorded session's side, without a host ---------------------------

RecordedTransfer transfer(TrafficRecord::Kind kind, uint8_t endpoint, std::vector<uint8_t> bytes, Outcome outcome,
                          double submitted, double completed) {
  // The setup, the frame number and the requested length keep their defaults; a test that needs
  // them sets them on the result.
  RecordedTransfer recorded;
  recorded.kind = kind;
  recorded.endpoint = endpoint;
  recorded.bytes = std::move(bytes);
  recorded.outcome = outcome;
  recorded.submittedAt = submitted;
  recorded.completedAt = completed;
  return recorded;
}

// One request and its reply. The request is the opcode d4, the tag 11 22, the length 00 02 and two
// payload bytes; the reply repeats the opcode and the first tag byte and has the length 00 06
// before its six bytes. The tests change single fields of this pair.
std::vector<RecordedTransfer> ambientExchange() {
  return {transfer(TrafficRecord::Kind::BulkOut, 0x01, {0xD4, 0x11, 0x22, 0x00, 0x02, 0x65, 0x10}, Outcome::Ok, 10.0,
                   10.001),
          transfer(TrafficRecord::Kind::BulkIn, 0x81, {0xD4, 0x11, 0x00, 0x00, 0x06, 1, 2, 3, 4, 5, 6}, Outcome::Ok,
                   10.002, 10.250)};
}

TEST(ReplaySession, KeepsTheRecordedDelayOnlyWhenAsked) {
  const uint8_t request[] = {0xD4, 0x99, 0x98, 0x00, 0x02, 0x65, 0x10};
  ReplaySession timed(ambientExchange(), true);
  EXPECT_EQ(timed.onBulkOut(0x01, request, sizeof request), Outcome::Ok);
  // Counted from the request's submission at 10.0 to the reply's completion at 10.250. Starting
  // from the reply's own submission at 10.002 would give 248.
  EXPECT_EQ(timed.pendingReplyDelayMs(), 250u);
  ReplaySession prompt(ambientExchange(), false);
  EXPECT_EQ(prompt.onBulkOut(0x01, request, sizeof request), Outcome::Ok);
  EXPECT_EQ(prompt.pendingReplyDelayMs(), 0u);
}

// The recording has tag 11 22 and the host sends 99 98. The request still matches, and the reply's
// 11 becomes 99. The 98 isn't copied, because byte 2 of a reply isn't part of the tag.
TEST(ReplaySession, CopiesTheRequestsTagIntoTheReply) {
  const uint8_t request[] = {0xD4, 0x99, 0x98, 0x00, 0x02, 0x65, 0x10};
  ReplaySession session(ambientExchange(), false);
  ASSERT_EQ(session.onBulkOut(0x01, request, sizeof request), Outcome::Ok);
  const zel::emulator::InReply reply = session.onBulkIn(0x81, 64);
  EXPECT_EQ(reply.outcome, Outcome::Ok);
  EXPECT_EQ(reply.bytes, (std::vector<uint8_t>{0xD4, 0x99, 0x00, 0x00, 0x06, 1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(session.mismatch().has_value());
  EXPECT_EQ(session.remaining(), 0u);
}

// The tag is the recorded one here, so the payload's last byte, 0x11 against 0x10, is the first
// difference. The host sees a stall, and mismatch() keeps the text that explains it.
TEST(ReplaySession, AnyOtherByteThanTheTagIsAMismatch) {
  const uint8_t request[] = {0xD4, 0x11, 0x22, 0x00, 0x02, 0x65, 0x11};
  ReplaySession session(ambientExchange(), false);
  EXPECT_EQ(session.onBulkOut(0x01, request, sizeof request), Outcome::Stall);
  ASSERT_TRUE(session.mismatch().has_value());
  EXPECT_NE(session.mismatch()->find("exchange 1: expected bulk-out ep=0x01 len=7 d4 11 22 00 02 65 10; got "
                                     "bulk-out ep=0x01 len=7 d4 11 22 00 02 65 11; first differing byte at "
                                     "offset 6: expected 0x10, got 0x11"),
            std::string::npos)
      << *session.mismatch();
  // Everything after it stalls.
  EXPECT_EQ(session.onBulkIn(0x81, 64).outcome, Outcome::Stall);
}

TEST(ReplaySession, AControlRequestMatchesWhateverEndpointByteItWasRecordedWith) {
  for (const uint8_t endpoint : {0x00, 0x80}) {
    RecordedTransfer open = transfer(TrafficRecord::Kind::Control, endpoint, {}, Outcome::Stall, 1.0, 1.001);
    open.setup = {0x41, 0x02, 0x0002, 0x0000, 0};
    ReplaySession session({open}, false);
    // A mismatch would return Stall as well, so this line alone doesn't prove a match; the check
    // of mismatch() below does.
    EXPECT_EQ(session.onControl(open.setup), Outcome::Stall) << int{endpoint};
    EXPECT_FALSE(session.mismatch().has_value()) << *session.mismatch();
  }
}

// The request succeeds and the reply's outcome alone is changed, so the result of onBulkIn can
// come from nowhere but the recording.
TEST(ReplaySession, RecordedOutcomesComeBackAsRecorded) {
  const uint8_t request[] = {0xD4, 0x11, 0x22, 0x00, 0x02, 0x65, 0x10};
  for (const Outcome outcome : {Outcome::Stall, Outcome::NoAnswer, Outcome::Gone}) {
    std::vector<RecordedTransfer> transfers = ambientExchange();
    transfers[1].outcome = outcome;
    ReplaySession session(transfers, false);
    ASSERT_EQ(session.onBulkOut(0x01, request, sizeof request), Outcome::Ok);
    EXPECT_EQ(session.onBulkIn(0x81, 64).outcome, outcome) << zel::emulator::outcomeName(outcome);
  }
}

// Whether tags are copied is decided from the recording and not from the host's request: a
// recorded reply with 00 where its request had 11 turns the copying off, and the host's 99 doesn't
// appear in the reply.
TEST(ReplaySession, RepliesGoBackAsRecordedUnlessTheRecordingEchoesTags) {
  const uint8_t request[] = {0xD4, 0x99, 0x98, 0x00, 0x02, 0x65, 0x10};
  std::vector<RecordedTransfer> transfers = ambientExchange();
  transfers[1].bytes[1] = 0x00;  // as a real instrument may answer
  ReplaySession session(transfers, false);
  EXPECT_FALSE(session.echoesTag());
  ASSERT_EQ(session.onBulkOut(0x01, request, sizeof request), Outcome::Ok);
  EXPECT_EQ(session.onBulkIn(0x81, 64).bytes, transfers[1].bytes);
  EXPECT_TRUE(ReplaySession(ambientExchange(), false).echoesTag());
}

TEST(ReplaySession, AMismatchIsReportedAtOnceWithTheRecordedReplyAndItsFrame) {
  std::vector<RecordedTransfer> transfers = ambientExchange();
  transfers[0].frame = 7;
  transfers[1].frame = 9;
  transfers[1].requestedLength = 64;
  ReplaySession session(transfers, false);
  std::vector<std::string> reports;
  // The callback keeps a reference to reports, so the list must live as long as the session may
  // call it.
  session.reportMismatchTo([&reports](const std::string& what) { reports.push_back(what); });
  const uint8_t request[] = {0xD4, 0x11, 0x22, 0x00, 0x02, 0x65, 0x10};
  ASSERT_EQ(session.onBulkOut(0x01, request, sizeof request), Outcome::Ok);
  EXPECT_TRUE(reports.empty());
  // A second request where the reply was to be fetched.
  EXPECT_EQ(session.onBulkOut(0x01, request, sizeof request), Outcome::Stall);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("exchange 2 (frame 9): expected bulk-in ep=0x81 max=64 len=11 d4 11 00 00 06 01 02 03 "
                             "04 05 06; got bulk-out",
                             0),
            0u)
      << reports[0];
  EXPECT_EQ(session.onBulkIn(0x81, 64).outcome, Outcome::Stall);
  // Later calls stall without a new report, since they only follow from the first difference.
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(*session.mismatch(), reports[0]);
  // After a mismatch there is nothing to say about leftovers, or the user would get two accounts
  // of one failure.
  EXPECT_EQ(session.unreplayed(), "");
}

// No call is made before asking, so the count is 0. The request and its reply count as an exchange
// each, which makes two for this pair.
TEST(ReplaySession, SaysWhatAHostThatStoppedEarlyLeft) {
  std::vector<RecordedTransfer> transfers = ambientExchange();
  transfers[0].frame = 3;
  ReplaySession session(transfers, false);
  EXPECT_EQ(session.unreplayed(),
            "the host stopped after 0 of the recording's 2 exchanges; the next was exchange 1 (frame 3): bulk-out "
            "ep=0x01 len=7 d4 11 22 00 02 65 10");
}

}  // namespace

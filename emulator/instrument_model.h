// The emulated instrument, seen from the device's side: plain C++ with no
// USB in it. A transport (the unit tests' fake libusb, the umockdev handler
// behind real libusb) hands it what the host sends and delivers what it
// answers. It can be configured, told to misbehave, and it records every
// exchange so that tests can assert the traffic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::emulator {

struct CalibrationData {
  uint8_t leadByte = 0;  // offset 0, not interpreted by the host
  uint8_t setupArgument = 0;
  uint16_t measureParameter = 0;
  std::array<float, 9> matrix{};  // row-major; rows give X, Y, Z
  uint8_t trailByte = 0;          // offset 40, not interpreted
};

struct SetupData {
  uint8_t leadByte = 0;  // offset 0, not interpreted
  std::array<uint8_t, 4> measureSettings{};
  std::array<uint8_t, 3> countOffsets{};
  uint8_t trailByte = 0;  // offset 8, not interpreted
};

struct InstrumentConfig {
  uint8_t model = 11;
  std::array<uint8_t, 8> idText{};
  std::array<CalibrationData, 4> calibrations{};
  // Keyed by setup argument; a request for a missing one gets an error
  // status.
  std::map<uint8_t, SetupData> setups;
  // Raw counts of CMD_MEASURE, used as they stand unless targetXyz is set.
  std::array<uint16_t, 4> counts{};
  // When set, the counts are derived from it through the calibration and
  // setup records that the current connection asked for.
  std::optional<std::array<double, 3>> targetXyz;
  uint16_t ambient = 0;
};

// A friendly default: model 11, four calibrations, a D65-like white target.
InstrumentConfig defaultConfig();

enum class FaultKind {
  None,
  NoAnswer,       // the reply never comes (the host times out)
  Stall,          // the step is stalled (reply endpoint, or the open request)
  RejectRequest,  // the request frame is stalled on the OUT endpoint
  ShortReply,     // one byte fewer than the command's reply
  LongReply,      // one byte more than the command's reply
  BadStatus,      // status byte 1 in the reply header
  BadChecksum,    // the reply's last byte is one off
  Unplug,         // the instrument vanishes after taking the request
  Busy,           // interface 0 is held by someone else
};

// Targets that are not opcodes.
constexpr int kTargetOpenRequest = 0x100;  // the vendor request of a connection
constexpr int kTargetClaim = 0x101;        // claiming interface 0
constexpr int kTargetAnyCommand = 0x102;   // every command frame

struct Fault {
  FaultKind kind = FaultKind::None;
  int target = kTargetAnyCommand;  // an opcode or one of the targets above
  unsigned fromCall = 1;           // the first occurrence (1-based, counted since the
                                   // model was made or its faults last cleared) it strikes
  unsigned count = 0;              // how many occurrences; 0 = all from then on
};

// Parses "KIND[:TARGET[:FROM[:COUNT]]]", e.g. "no-answer:measure:2". TARGET
// is a command name (id-text, identity, calibration, setup, measure,
// ambient), "open", "claim", "any" or an opcode like 0xd2.
std::optional<Fault> parseFault(const std::string& text);
const char* faultKindName(FaultKind kind);

// What a device-side step comes to.
enum class Outcome {
  Ok,
  Stall,     // the endpoint stalls: the host sees a pipe error
  NoAnswer,  // nothing happens until the host gives up
  Busy,      // the interface is claimed elsewhere
  Gone,      // the instrument is no longer there
};

struct InReply {
  Outcome outcome = Outcome::Ok;
  std::vector<uint8_t> bytes;  // what the device puts on the wire
};

struct SetupPacket {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
};

struct TrafficRecord {
  enum class Kind { Connect, Claim, Control, BulkOut, BulkIn, Release, Disconnect };
  TrafficRecord(Kind recordKind) : kind(recordKind) {}  // NOLINT: implicit on purpose
  Kind kind;
  uint8_t endpoint = 0;
  SetupPacket setup{};
  std::vector<uint8_t> bytes;  // the frame sent (OUT) or delivered (IN)
  size_t requestedLength = 0;  // what the host asked to receive (IN)
  Outcome outcome = Outcome::Ok;
};

const char* trafficKindName(TrafficRecord::Kind kind);
const char* outcomeName(Outcome outcome);

class InstrumentModel {
 public:
  explicit InstrumentModel(InstrumentConfig config = defaultConfig());

  InstrumentConfig& config() { return config_; }
  const InstrumentConfig& config() const { return config_; }

  void addFault(const Fault& fault) { faults_.push_back(fault); }
  // Removes every fault and restarts the counting of occurrences, so that a
  // fault added afterwards counts its fromCall from here.
  void clearFaults() {
    faults_.clear();
    occurrences_.clear();
  }

  bool present() const { return present_; }
  void unplug() { present_ = false; }
  void replug() { present_ = true; }

  // Device-side events, in the order a connection brings them.
  void onConnect();
  Outcome onClaim(uint8_t interfaceNumber);
  Outcome onControl(const SetupPacket& setup);
  Outcome onBulkOut(uint8_t endpoint, const uint8_t* data, size_t length);
  InReply onBulkIn(uint8_t endpoint, size_t maxLength);
  void onRelease(uint8_t interfaceNumber);
  void onDisconnect();

  const std::vector<TrafficRecord>& traffic() const { return traffic_; }
  void clearTraffic() { traffic_.clear(); }
  // The opcodes of the request frames received, in order.
  std::vector<uint8_t> commandsReceived() const;
  // How many connections were begun with the open request.
  unsigned connections() const;

  // Builds the reply data (without the frame header) that the model gives
  // for a command; empty when it does not know the command or the payload
  // is wrong.
  std::optional<std::vector<uint8_t>> replyData(uint8_t opcode, const uint8_t* payload, size_t length);

  // The counts the model would answer after the given calibration index was
  // asked for (the derivation used with targetXyz).
  std::array<uint16_t, 4> countsFor(uint8_t calibrationIndex) const;

 private:
  FaultKind faultFor(int target);
  void record(TrafficRecord record) { traffic_.push_back(std::move(record)); }

  InstrumentConfig config_;
  std::vector<Fault> faults_;
  std::vector<TrafficRecord> traffic_;
  std::map<int, unsigned> occurrences_;
  bool present_ = true;
  // The reply waiting for the next IN transfer, and how to deliver it.
  std::optional<std::vector<uint8_t>> pendingReply_;
  FaultKind pendingFault_ = FaultKind::None;
  uint8_t lastCalibrationIndex_ = 0;
};

}  // namespace zel::emulator

// The emulated instrument, seen from the device's side: plain C++ with no
// USB in it. A transport (the unit tests' fake libusb, the umockdev handler
// behind real libusb) hands it what the host sends and delivers what it
// answers. It can be configured, told to misbehave, and it records every
// exchange so that tests can assert the traffic.
//
// Its parts, each in its own file: wire.h (the wire in the instrument's
// terms), instrument_data.h (what it holds), fault_grammar.h and
// fault_schedule.h (misbehaving), reply_encoding.h (the replies), sensor.h,
// colour.h and colour_range.h (counts from a colour), scene.h (a list of
// colours), count_noise.h (noise), traffic.h and traffic_log.h (the record).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/model/colour.h"
#include "emulator/model/count_noise.h"
#include "emulator/model/fault_grammar.h"
#include "emulator/model/fault_schedule.h"
#include "emulator/model/instrument_data.h"
#include "emulator/model/traffic.h"

namespace zel::emulator {

class InstrumentModel {
 public:
  explicit InstrumentModel(InstrumentConfig config = defaultConfig());

  InstrumentConfig& config() { return config_; }
  const InstrumentConfig& config() const { return config_; }

  void addFault(const Fault& fault) { faults_.add(fault); }
  // A fault whose FROM counts from now on (see FaultSchedule::addFromNow).
  void addFaultFromNow(const Fault& fault) { faults_.addFromNow(fault); }
  // Removes every fault and restarts the counting of occurrences, so that a
  // fault added afterwards counts its fromCall from here.
  void clearFaults() { faults_.clear(); }

  // What the instrument sees from now on, in place of what it was
  // configured with or what a scene would show next (the scene's lines of
  // that kind end here). showXyz does not check the range (colour_range.h).
  void showXyz(const std::array<double, 3>& xyz);
  // The colour `xyz` that the display gives off for `rgb`.
  void showOnDisplay(const std::array<double, 3>& rgb, const std::array<double, 3>& xyz);
  void showCounts(const std::array<uint16_t, 4>& counts);
  void showAmbient(uint16_t ambient);

  // How long after the last request frame its reply is ready: the
  // integration time of a measurement or an ambient reading, else 0.
  unsigned pendingReplyDelayMs() const { return pendingDelayMs_; }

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
  std::array<uint16_t, 4> countsFor(uint8_t calibrationIndex) const {
    return emulator::countsFor(config_, calibrationIndex);
  }

 private:
  void record(TrafficRecord record) { traffic_.push_back(std::move(record)); }

  InstrumentConfig config_;
  FaultSchedule faults_;
  std::vector<TrafficRecord> traffic_;
  bool present_ = true;
  // The reply waiting for the next IN transfer, and how to deliver it.
  std::optional<std::vector<uint8_t>> pendingReply_;
  FaultKind pendingFault_ = FaultKind::None;
  uint8_t lastCalibrationIndex_ = 0;
  unsigned pendingDelayMs_ = 0;
  CountNoise noise_;
};

}  // namespace zel::emulator

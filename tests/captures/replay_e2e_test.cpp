// The library's own calls, loaded as a host loads it, against a session that
// the emulated instrument in this process recorded and then replays in place
// of its model: the host gets the recorded results, good and bad, and not
// the model's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "emulator/capture/capture_reader.h"
#include "emulator/capture/replay.h"
#include "emulator/capture/usb_capture.h"
#include "emulator/model/fault_grammar.h"
#include "emulator/umockdev/umockdev_transport.h"
#include "tests/e2e/host_library.h"

namespace {

using zel::e2e::HostLibrary;
using zel::emulator::UmockdevTransport;

// What a host sees of one session: a start, calibration 2, a reading, the
// ambient level, and each call's result and error.
struct Readings {
  uint8_t started = 0;
  DeviceInfo info{};
  uint8_t calibrated = 0;
  uint8_t read = 0;
  int32_t xyz[3] = {0, 0, 0};
  uint8_t ambientRead = 0;
  uint16_t ambient = 0;
  uint32_t lastError = 0;
  uint8_t lastFlag = 0;

  // DeviceInfo is compared as raw bytes. This works because info starts zeroed in both values, so
  // fields the library leaves unwritten after a failed start compare equal. A call that fails
  // alike in both sessions counts as equal too, and that is what the fault cases rely on.
  bool operator==(const Readings& other) const {
    return started == other.started && std::memcmp(&info, &other.info, sizeof info) == 0 &&
           calibrated == other.calibrated && read == other.read && xyz[0] == other.xyz[0] && xyz[1] == other.xyz[1] &&
           xyz[2] == other.xyz[2] && ambientRead == other.ambientRead && ambient == other.ambient &&
           lastError == other.lastError && lastFlag == other.lastFlag;
  }
};

std::ostream& operator<<(std::ostream& out, const Readings& r) {
  // The one-byte fields go through int{} because a stream prints a uint8_t as a character, not as
  // a number.
  return out << "start " << int{r.started} << " model " << r.info.model << " calibration " << int{r.calibrated}
             << " xyz " << int{r.read} << ":" << r.xyz[0] << "," << r.xyz[1] << "," << r.xyz[2] << " ambient "
             << int{r.ambientRead} << ":" << r.ambient << " error 0x" << std::hex << r.lastError << "/"
             << int{r.lastFlag};
}

// Runs one full host session and returns what it saw without judging it, since the fault cases
// need failing results as well. The device may be used again afterwards, as the replay test does.
Readings hostSession(UmockdevTransport& device) {
  Readings readings;
  {
    // The inner block destroys the library object before the wait below. With the library still
    // alive, the wait for the disconnection would come too early.
    HostLibrary zel;
    readings.started = zel.Startup(&readings.info, zel::emulator::defaultUsbIds().productId);
    readings.calibrated = zel.UseCalibration(2);
    readings.read = zel.GetXYZ(&readings.xyz[0], &readings.xyz[1], &readings.xyz[2]);
    readings.ambientRead = zel.ReadAmbientLightLevel(&readings.ambient);
    // Asked last, so that it reports on the calls before it; the next session starts with a fresh
    // library object.
    readings.lastError = zel.GetDetailedError(&readings.lastFlag);
  }
  EXPECT_TRUE(device.waitUntilDisconnected());
  return readings;
}

struct ReplayCase {
  const char* name;
  const char* fault;  // "" for none
};

std::ostream& operator<<(std::ostream& out, const ReplayCase& param) { return out << param.name; }

const ReplayCase kCases[] = {
    {"Good", ""},
    {"StalledReading", "stall:measure"},
    {"ShortAmbientReply", "short-reply:ambient"},
    {"RefusedCalibration", "bad-status:calibration"},
    {"WrongChecksum", "bad-checksum:setup"},
};

class ReplayEndToEndTest : public ::testing::TestWithParam<ReplayCase> {};

// Records one session from a device with unusual settings, then runs the same session twice on a
// default device: first answered by the recording, then by the device's own model.
TEST_P(ReplayEndToEndTest, HostGetsTheRecordedResults) {
  char path[] = "/tmp/zel-replay-e2e-XXXXXX";
  const int fd = mkstemp(path);
  // mkstemp fills in the name and creates the file. The descriptor is closed at once because the
  // writer and the reader below each take the path.
  ASSERT_GE(fd, 0);
  close(fd);

  zel::emulator::InstrumentConfig recordedConfig = zel::emulator::defaultConfig();
  recordedConfig.targetXyz.reset();
  recordedConfig.counts = {4000, 5000, 6000, 7000};
  recordedConfig.ambient = 4242;
  // Copies the eight letters without a terminator; the rest of the default text stays as it was.
  std::memcpy(recordedConfig.idText.data(), "RECORDED", 8);
  Readings recorded;
  {
    UmockdevTransport device(recordedConfig);
    if (*GetParam().fault != '\0') {
      // The result is dereferenced unchecked, so a fault in kCases must be one that parseFault
      // accepts.
      device.addFault(*zel::emulator::parseFault(GetParam().fault));
    }
    zel::emulator::CaptureWriter writer(path, zel::emulator::defaultUsbIds());
    device.setTrafficObserver([&writer](const zel::emulator::TrafficRecord& record) { writer.write(record); });
    recorded = hostSession(device);
    // The observer holds a reference to writer, which is destroyed before device at the end of
    // this block. It is removed first so that no later traffic can reach a dead writer.
    device.setTrafficObserver(nullptr);
  }

  zel::emulator::DeviceChoice choice;
  choice.vendorId = zel::emulator::defaultUsbIds().vendorId;
  choice.productId = zel::emulator::defaultUsbIds().productId;
  zel::emulator::RecordingRead read = zel::emulator::readRecordingFile(path, choice);
  // The recording is in memory by now. Deleting the file before the assertion leaves nothing
  // behind when reading failed.
  unlink(path);
  ASSERT_TRUE(read.recording) << read.error;
  zel::emulator::ReplaySession replay(read.recording->transfers, false);
  Readings replayed;
  Readings model;
  {
    // The model of this instrument would answer otherwise.
    UmockdevTransport device;
    // The device gets a pointer, so replay is declared outside the block and outlives it. Passing
    // nullptr afterwards hands the answers back to the model.
    device.answerFrom(&replay);
    replayed = hostSession(device);
    device.answerFrom(nullptr);
    model = hostSession(device);
  }
  EXPECT_EQ(replayed, recorded);
  // The message is evaluated only when the expectation fails, which is when mismatch() holds a
  // text to dereference.
  EXPECT_FALSE(replay.mismatch().has_value()) << *replay.mismatch();
  EXPECT_EQ(replay.remaining(), 0u);
  // Guards against an empty success: if the model gave the recorded results anyway, the equality
  // above would not show that the recording had answered.
  EXPECT_FALSE(model == recorded) << model;
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

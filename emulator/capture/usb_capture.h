// USB traffic as Linux's usbmon records it: the 64-byte event header of
// the mmapped interface (libpcap's link type 220), a codec for it, and the
// writer behind zel-emulate --capture, which turns each exchange of the
// emulated instrument into the submit and complete events that a capture
// of a real instrument holds.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/model/traffic.h"
#include "emulator/usb/usb_description.h"

typedef struct pcap pcap_t;
typedef struct pcap_dumper pcap_dumper_t;

namespace zel::emulator {

namespace usbmon {

// libpcap's link type for usbmon's mmapped header (DLT_USB_LINUX_MMAPPED).
constexpr int kLinkType = 220;
// The same header without the last 16 bytes (DLT_USB_LINUX).
constexpr int kShortLinkType = 189;
constexpr size_t kHeaderSize = 64;
constexpr size_t kShortHeaderSize = 48;

// Field offsets; multi-byte fields are in the byte order of the machine
// that made the capture (libpcap turns them into ours on reading).
constexpr size_t kIdAt = 0;            // u64, pairs submit and complete
constexpr size_t kEventAt = 8;         // 'S', 'C' or 'E'
constexpr size_t kTransferTypeAt = 9;  // see TransferType
constexpr size_t kEndpointAt = 10;     // with 0x80 for IN
constexpr size_t kDeviceAt = 11;
constexpr size_t kBusAt = 12;  // u16
constexpr size_t kSetupFlagAt = 14;
constexpr size_t kDataFlagAt = 15;
constexpr size_t kSecondsAt = 16;       // s64
constexpr size_t kMicrosecondsAt = 24;  // s32
constexpr size_t kStatusAt = 28;        // s32, -errno
constexpr size_t kLengthAt = 32;        // u32, the URB's length
constexpr size_t kCapturedAt = 36;      // u32, data bytes that follow
constexpr size_t kSetupAt = 40;         // 8 bytes
constexpr size_t kSetupSize = kSetupPacketSize;

constexpr uint8_t kSubmit = 'S';
constexpr uint8_t kComplete = 'C';
constexpr uint8_t kError = 'E';
// The flags say "present" with 0; otherwise why not.
constexpr uint8_t kPresent = 0;
constexpr uint8_t kNoSetup = '-';
constexpr uint8_t kNoDataIn = '<';   // an IN transfer's submit
constexpr uint8_t kNoDataOut = '>';  // an OUT transfer's completion
constexpr uint8_t kNoData = '=';     // nothing to carry

enum class TransferType : uint8_t { Isochronous = 0, Interrupt = 1, Control = 2, Bulk = 3 };

// The statuses that a URB of ours ends with, as usbmon reports them.
constexpr int32_t kInProgress = -115;  // -EINPROGRESS: every submit
constexpr int32_t kStalled = -32;      // -EPIPE
constexpr int32_t kShutDown = -108;    // -ESHUTDOWN: the device went away
constexpr int32_t kOverflow = -75;     // -EOVERFLOW

struct Event {
  uint64_t id = 0;
  uint8_t event = kSubmit;
  TransferType transferType = TransferType::Bulk;
  uint8_t endpoint = 0;
  uint8_t device = 0;
  uint16_t bus = 0;
  bool hasSetup = false;
  uint8_t setup[kSetupSize] = {};
  uint8_t dataFlag = kPresent;
  int64_t seconds = 0;
  int32_t microseconds = 0;
  int32_t status = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};

// The 64-byte header followed by the data.
std::vector<uint8_t> encode(const Event& event);

}  // namespace usbmon

// The usbmon events that one exchange of the model comes to: a submit at
// `when` and, unless the instrument never answered, its completion at
// `completed`. Claims, releases and connections are no USB transfers and
// give none.
std::vector<usbmon::Event> captureEvents(const TrafficRecord& record, uint64_t firstId, const timeval& when,
                                         const timeval& completed);

// The device descriptor as enumeration reads it (GET_DESCRIPTOR, device):
// what tells a reader of the capture the device's vendor and product ID.
std::vector<usbmon::Event> descriptorEvents(UsbIds ids, uint64_t id, const timeval& when);

// `when` plus a number of milliseconds.
timeval timeAfter(const timeval& when, unsigned ms);

// Writes a classic pcap file of link type 220 through libpcap, one record
// per usbmon event. The device sits where the emulated one does (bus 1,
// address 2), and its device descriptor comes first. A reply's completion
// carries the time the instrument had it ready, so that a delayed reply
// (a measurement's integration time) is recorded as it happened.
class CaptureWriter {
 public:
  // Throws std::runtime_error when the file cannot be written.
  CaptureWriter(const std::string& path, UsbIds ids);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // The events of one exchange, stamped with the current time.
  void write(const TrafficRecord& record);

 private:
  void dump(const std::vector<usbmon::Event>& events);

  pcap_t* pcap_ = nullptr;
  pcap_dumper_t* dumper_ = nullptr;
  uint64_t nextId_ = 1;
  timeval replyReadyAt_{};
};

}  // namespace zel::emulator

// Reading a USB capture back: usbmon files from Linux (pcap or pcapng, with
// the 64-byte mmapped header or the 48-byte one) and USBPcap files from
// Windows, all through libpcap, turned into the transfers of one device in
// the order the host submitted them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "emulator/model/traffic.h"
#include "emulator/usb/usb_address.h"

namespace zel::emulator {

namespace usbpcap {

// libpcap's link type for USBPcap (DLT_USBPCAP); its header is always
// little-endian.
constexpr int kLinkType = 249;
constexpr size_t kHeaderLengthAt = 0;  // u16, 27 or 28 (control)
constexpr size_t kIrpIdAt = 2;         // u64, pairs submit and completion
constexpr size_t kStatusAt = 10;       // u32, USBD_STATUS
constexpr size_t kFunctionAt = 14;     // u16, URB_FUNCTION
constexpr size_t kInfoAt = 16;         // bit 0: on the way back (completion)
constexpr size_t kBusAt = 17;          // u16
constexpr size_t kDeviceAt = 19;       // u16
constexpr size_t kEndpointAt = 21;
constexpr size_t kTransferAt = 22;    // 2 control, 3 bulk
constexpr size_t kDataLengthAt = 23;  // u32
constexpr size_t kStageAt = 27;       // control transfers only
constexpr size_t kHeaderSize = 27;
constexpr size_t kControlHeaderSize = 28;
constexpr uint8_t kInfoCompletion = 0x01;
constexpr uint8_t kStageSetup = 0;
constexpr uint8_t kStageComplete = 3;
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusStall = 0xC0000004u;
constexpr uint32_t kStatusCancelled = 0xC0010000u;

}  // namespace usbpcap

// One transfer of the recorded device, submit and completion together.
struct RecordedTransfer {
  TrafficRecord::Kind kind = TrafficRecord::Kind::BulkOut;  // Control, BulkOut or BulkIn
  uint8_t endpoint = 0;
  SetupPacket setup{};
  std::vector<uint8_t> bytes;     // OUT: sent; IN: delivered
  Outcome outcome = Outcome::Ok;  // NoAnswer: never completed
  bool overflowed = false;        // IN: the reply was longer than the buffer
  size_t requestedLength = 0;     // IN: the buffer the host gave
  size_t frame = 0;               // the capture's record of the submit, from 1
  bool cut = false;               // the capture's snap length cut its data
  double submittedAt = 0;         // seconds
  double completedAt = 0;
};

struct Recording {
  UsbAddress address;
  // The device's IDs, when the capture holds its device descriptor.
  std::optional<uint16_t> vendorId;
  std::optional<uint16_t> productId;
  std::vector<RecordedTransfer> transfers;
};

struct RecordingRead {
  std::optional<Recording> recording;
  std::string error;  // why not, for the user
};

// Which device of the capture to take: the one at `address` when given,
// else the one whose device descriptor has these IDs, else the only one
// with bulk transfers.
struct DeviceChoice {
  std::optional<UsbAddress> address;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// Reads a whole capture from an open file (libpcap closes it). Only the
// vendor requests and bulk transfers of the chosen device are kept: the
// standard requests of enumeration are the kernel's, not the host's.
RecordingRead readRecording(FILE* file, const DeviceChoice& choice);

// The largest capture read, in bytes (once unpacked).
constexpr size_t kLargestCaptureBytes = size_t{1} << 30;

// A capture file, or standard input for "-", either gzip-compressed or not
// (capture_file.cpp).
RecordingRead readRecordingFile(const std::string& path, const DeviceChoice& choice);

}  // namespace zel::emulator

// Reading a USB capture back (usbmon or USBPcap, through libpcap) into one
// device's transfers, in the order the host submitted them.
#include "emulator/capture/capture_reader.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "emulator/capture/usb_capture.h"

namespace zel::emulator {

namespace {

// One usbmon or USBPcap record, in the terms both share.
struct UsbEvent {
  // Matches a completion to its submission: the host reuses the value on both records, and
  // Device::pending is keyed by it.
  uint64_t id = 0;
  bool completion = false;
  uint8_t transferType = 0;
  uint8_t endpoint = 0;
  UsbAddress address;
  bool hasSetup = false;
  uint8_t setup[usbmon::kSetupSize] = {};
  // Counts only on a completion. A usbmon submission carries an in-progress status such as -115,
  // which maps to Stall here, but submit() ignores it and stores NoAnswer.
  Outcome outcome = Outcome::Ok;
  bool overflowed = false;
  std::vector<uint8_t> data;
  uint32_t urbLength = 0;  // usbmon: the buffer the URB carries
  // The decoders leave time, frame and cut at their defaults; readRecording fills them from the
  // pcap record header.
  double time = 0;
  size_t frame = 0;
  bool cut = false;
};

constexpr uint8_t kTransferControl = 2;
constexpr uint8_t kTransferBulk = 3;
constexpr uint8_t kDirectionIn = 0x80;
// Bits 5 and 6 of the request type tell standard, class and vendor requests apart: 0xC0 & 0x60 is
// 0x40, a vendor request, while 0x80 & 0x60 is 0, a standard one.
constexpr uint8_t kRequestTypeMask = 0x60;
constexpr uint8_t kRequestTypeVendor = 0x40;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kDescriptorDevice = 0x01;
constexpr size_t kDeviceDescriptorVendorAt = 8;
constexpr size_t kDeviceDescriptorProductAt = 10;
// The product ID takes bytes 10 and 11, so a descriptor cut below 12 bytes cannot give both IDs.
constexpr size_t kDeviceDescriptorShortest = 12;

// usbmon's fields are in this machine's order once libpcap has read them.
template <typename T>
T native(const uint8_t* bytes) {
  T value{};
  // Copied rather than cast, because a field inside a packet buffer need not be aligned for T.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Builds the value by shifts, so the result does not depend on this machine's byte order: 01 02 00
// 00 read as uint32_t gives 0x0201, or 513. Each byte is widened to 64 bits first, since the shift
// reaches 56 for a uint64_t.
template <typename T>
T little(const uint8_t* bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  }
  return static_cast<T>(value);
}

uint16_t le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// What a usbmon status says happened to the URB.
Outcome usbmonOutcome(int32_t status, bool& overflowed) {
  constexpr int32_t kUnlinked = -2;       // -ENOENT: the host gave up on it
  constexpr int32_t kNoDevice = -19;      // -ENODEV
  constexpr int32_t kShortPacket = -121;  // -EREMOTEIO: short, and not OK
  overflowed = false;
  switch (status) {
    case 0:
    case kShortPacket:
      return Outcome::Ok;
    case usbmon::kOverflow:
      // An overflow still delivered data, so it stays Ok and the flag alone tells it from an
      // ordinary reply.
      overflowed = true;
      return Outcome::Ok;
    case kUnlinked:
      return Outcome::NoAnswer;
    case usbmon::kShutDown:
    case kNoDevice:
      return Outcome::Gone;
    default:
      // Any other status, such as -32 (-EPIPE) for a stalled endpoint, ends up here.
      return Outcome::Stall;
  }
}

// USBPcap statuses are sorted more coarsely than usbmon's: neither Gone nor the overflow flag ever
// comes from here.
Outcome usbpcapOutcome(uint32_t status) {
  switch (status) {
    case usbpcap::kStatusSuccess:
      return Outcome::Ok;
    case usbpcap::kStatusCancelled:
      return Outcome::NoAnswer;
    default:
      return Outcome::Stall;
  }
}

std::optional<UsbEvent> decodeUsbmon(const uint8_t* bytes, size_t size, size_t headerSize) {
  // Must precede the field reads, which use fixed offsets into the header, and the subtraction
  // below, which would wrap around for a shorter record.
  if (size < headerSize) {
    return std::nullopt;
  }
  UsbEvent event;
  const uint8_t kind = bytes[usbmon::kEventAt];
  if (kind != usbmon::kSubmit && kind != usbmon::kComplete && kind != usbmon::kError) {
    return std::nullopt;
  }
  event.id = native<uint64_t>(bytes + usbmon::kIdAt);
  // An error record counts as a completion, so it closes the pending transfer with the same id.
  event.completion = kind != usbmon::kSubmit;
  event.transferType = bytes[usbmon::kTransferTypeAt];
  event.endpoint = bytes[usbmon::kEndpointAt];
  event.address = {native<uint16_t>(bytes + usbmon::kBusAt), bytes[usbmon::kDeviceAt]};
  // The setup bytes are taken from the submission only; complete() relies on the copy already
  // stored in the transfer.
  event.hasSetup = bytes[usbmon::kSetupFlagAt] == usbmon::kPresent && !event.completion;
  if (event.hasSetup) {
    std::memcpy(event.setup, bytes + usbmon::kSetupAt, usbmon::kSetupSize);
  }
  event.outcome = usbmonOutcome(native<int32_t>(bytes + usbmon::kStatusAt), event.overflowed);
  event.urbLength = native<uint32_t>(bytes + usbmon::kLengthAt);
  const uint32_t captured = native<uint32_t>(bytes + usbmon::kCapturedAt);
  const size_t available = size - headerSize;
  // Takes the smaller of what the header claims and what the record holds: with 512 claimed and 64
  // present, 64 bytes are copied.
  event.data.assign(bytes + headerSize, bytes + headerSize + (captured < available ? captured : available));
  return event;
}

std::optional<UsbEvent> decodeUsbpcap(const uint8_t* bytes, size_t size) {
  if (size < usbpcap::kHeaderSize) {
    return std::nullopt;
  }
  const uint16_t headerLength = le16(bytes + usbpcap::kHeaderLengthAt);
  // The header gives its own length, and the payload starts there. A length below the fixed fields
  // or beyond the record is refused, which also keeps size - headerLength from wrapping.
  if (headerLength < usbpcap::kHeaderSize || headerLength > size) {
    return std::nullopt;
  }
  UsbEvent event;
  event.id = little<uint64_t>(bytes + usbpcap::kIrpIdAt);
  event.completion = (bytes[usbpcap::kInfoAt] & usbpcap::kInfoCompletion) != 0;
  event.transferType = bytes[usbpcap::kTransferAt];
  event.endpoint = bytes[usbpcap::kEndpointAt];
  event.address = {le16(bytes + usbpcap::kBusAt), le16(bytes + usbpcap::kDeviceAt)};
  event.outcome = usbpcapOutcome(little<uint32_t>(bytes + usbpcap::kStatusAt));
  const uint32_t dataLength = little<uint32_t>(bytes + usbpcap::kDataLengthAt);
  const size_t available = size - headerLength;
  const uint8_t* data = bytes + headerLength;
  size_t count = dataLength < available ? dataLength : available;
  if (event.transferType == kTransferControl) {
    // The stage byte sits just past the common 27-byte header, so a control record needs the
    // longer header before it can be read.
    if (headerLength < usbpcap::kControlHeaderSize) {
      return std::nullopt;
    }
    const uint8_t stage = bytes[usbpcap::kStageAt];
    // USBPcap puts the setup packet at the front of the payload, where usbmon has it in the
    // header. It is split off here so that data means the same for both: a payload of 12 bytes
    // leaves 4 after the 8 of setup.
    if (!event.completion && stage == usbpcap::kStageSetup) {
      if (count < usbmon::kSetupSize) {
        return std::nullopt;
      }
      event.hasSetup = true;
      std::memcpy(event.setup, data, usbmon::kSetupSize);
      data += usbmon::kSetupSize;
      count -= usbmon::kSetupSize;
    } else if (event.completion && stage != usbpcap::kStageComplete) {
      return std::nullopt;  // the stages between say nothing new
    }
  }
  event.data.assign(data, data + count);
  return event;
}

// What has been gathered for one bus address. Transfers stay in submission order, and pending
// holds indexes into them rather than pointers, because the vector moves its elements as it grows.
struct Device {
  UsbAddress address;
  std::optional<uint16_t> vendorId;
  std::optional<uint16_t> productId;
  std::vector<RecordedTransfer> transfers;
  std::map<uint64_t, size_t> pending;  // URB or IRP id -> transfer
  // Bulk transfers and vendor requests: the host's own traffic, which a
  // session that failed at its open request holds only one of.
  size_t hostTransfers = 0;
};

bool isVendorRequest(const SetupPacket& setup) { return (setup.requestType & kRequestTypeMask) == kRequestTypeVendor; }

void submit(Device& device, const UsbEvent& event) {
  RecordedTransfer transfer;
  transfer.endpoint = event.endpoint;
  transfer.submittedAt = event.time;
  // Stands until complete() replaces it, so a transfer still pending when the capture ends is
  // reported as unanswered.
  transfer.outcome = Outcome::NoAnswer;
  transfer.frame = event.frame;
  transfer.cut = event.cut;
  if (event.transferType == kTransferControl) {
    transfer.kind = TrafficRecord::Kind::Control;
    if (event.hasSetup) {
      transfer.setup = decodeSetupPacket(event.setup);
      device.hostTransfers += isVendorRequest(transfer.setup) ? 1 : 0;
    }
  } else {
    transfer.kind = (event.endpoint & kDirectionIn) != 0 ? TrafficRecord::Kind::BulkIn : TrafficRecord::Kind::BulkOut;
    transfer.requestedLength = event.urbLength;
    ++device.hostTransfers;
  }
  // OUT data travels with the submission; for IN the bytes arrive with the completion, and
  // complete() fills them in.
  if ((event.endpoint & kDirectionIn) == 0) {
    transfer.bytes = event.data;
  }
  // An id that is still pending is pointed at the newer transfer; the older one keeps NoAnswer.
  device.pending[event.id] = device.transfers.size();
  device.transfers.push_back(std::move(transfer));
}

// Takes the IDs from a device descriptor reply. The descriptor type is the high byte of the setup
// value, so 0x0100 asks for the device descriptor, and the reply's own type byte must agree. Bytes
// 34 12 at offset 8 give vendor 0x1234. A later reply overwrites an earlier one.
void learnIds(Device& device, const RecordedTransfer& transfer) {
  const SetupPacket& setup = transfer.setup;
  const std::vector<uint8_t>& data = transfer.bytes;
  if (setup.request == kGetDescriptor && (setup.requestType & kDirectionIn) != 0 &&
      (setup.value >> 8) == kDescriptorDevice && data.size() >= kDeviceDescriptorShortest &&
      data[1] == kDescriptorDevice) {
    device.vendorId = le16(data.data() + kDeviceDescriptorVendorAt);
    device.productId = le16(data.data() + kDeviceDescriptorProductAt);
  }
}

void complete(Device& device, const UsbEvent& event) {
  const auto found = device.pending.find(event.id);
  if (found == device.pending.end()) {
    return;  // its submit came before the capture began
  }
  RecordedTransfer& transfer = device.transfers[found->second];
  // Erased at once, because the host may use the id again for a later transfer. The reference
  // above points into transfers, not into the map, so it stays valid.
  device.pending.erase(found);
  transfer.outcome = event.outcome;
  transfer.overflowed = event.overflowed;
  transfer.completedAt = event.time;
  if ((transfer.endpoint & kDirectionIn) != 0) {
    transfer.bytes = event.data;
    // An IN transfer counts as cut if either record was. For OUT the completion brings no data to
    // keep, so only the submission's flag matters.
    transfer.cut = transfer.cut || event.cut;
  }
  if (transfer.kind == TrafficRecord::Kind::Control) {
    // Runs after the bytes are stored, since it reads the descriptor from them.
    learnIds(device, transfer);
  }
}

bool sameAddress(const UsbAddress& a, const UsbAddress& b) { return a.bus == b.bus && a.device == b.device; }

std::string addressText(const UsbAddress& address) {
  return std::to_string(address.bus) + ":" + std::to_string(address.device);
}

char hexDigit(unsigned value) { return "0123456789abcdef"[value & 0xFu]; }

// Always four digits, highest first: 0x1a2b is shifted by 12, 8, 4 and 0, and hexDigit keeps the
// low four bits each time, giving 1, a, 2, b.
std::string idText(uint16_t id) {
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += hexDigit(id >> shift);
  }
  return text;
}

std::string idsText(uint16_t vendorId, uint16_t productId) { return idText(vendorId) + ":" + idText(productId); }

// A capture of a bus may name thousands of devices: the message names a
// few and counts the rest.
constexpr size_t kDevicesNamed = 8;

std::string addressList(const std::vector<Device*>& devices) {
  std::string text = "(";
  for (size_t i = 0; i < devices.size() && i < kDevicesNamed; ++i) {
    text += (i > 0 ? " " : "") + addressText(devices[i]->address);
  }
  // With ten devices, eight are listed and the text ends in "and 2 more".
  if (devices.size() > kDevicesNamed) {
    text += " and " + std::to_string(devices.size() - kDevicesNamed) + " more";
  }
  return text + ")";
}

// Success is signalled by setting chosen, not by the returned value, which is then empty. The same
// holds for chooseByIds.
RecordingRead chooseByAddress(std::vector<Device>& devices, const UsbAddress& address, Device*& chosen) {
  for (Device& device : devices) {
    if (sameAddress(device.address, address)) {
      chosen = &device;
      return {};
    }
  }
  return {std::nullopt, "the capture holds no traffic of device " + addressText(address)};
}

// Without --replay-device: the one device whose descriptor names the
// instrument, else the one device with the host's traffic, unless its
// descriptor names another device.
RecordingRead chooseByIds(std::vector<Device>& devices, const DeviceChoice& choice, Device*& chosen) {
  std::vector<Device*> matching;
  std::vector<Device*> busy;
  for (Device& device : devices) {
    if (device.vendorId == choice.vendorId && device.productId == choice.productId) {
      matching.push_back(&device);
    }
    if (device.hostTransfers > 0) {
      busy.push_back(&device);
    }
  }
  const std::string ids = idsText(choice.vendorId, choice.productId);
  if (matching.size() > 1) {
    return {std::nullopt, "the capture holds several devices " + ids + "; choose one with --replay-device BUS:ADDR " +
                              addressList(matching)};
  }
  if (matching.size() == 1) {
    chosen = matching[0];
    return {};
  }
  if (busy.empty()) {
    return {std::nullopt, "the capture holds no bulk transfers or vendor requests"};
  }
  if (busy.size() > 1) {
    return {std::nullopt, "the capture holds several devices' bulk transfers and no descriptor of device " + ids +
                              "; choose one with --replay-device BUS:ADDR " + addressList(busy)};
  }
  const Device& only = *busy[0];
  // Named with --replay-device, it is shown as recorded: only a host that
  // looks for that vendor finds it.
  if (only.vendorId && only.productId && *only.vendorId != choice.vendorId) {
    const std::string vendor = idText(*only.vendorId);
    return {std::nullopt, "the capture's device " + addressText(only.address) + " is " +
                              idsText(*only.vendorId, *only.productId) + ", not the instrument (" + ids +
                              "); a host built for vendor " + vendor + " (-DZEL_VENDOR_ID=" + vendor +
                              ") finds it with --replay-device " + addressText(only.address)};
  }
  chosen = busy[0];
  return {};
}

RecordingRead choose(std::vector<Device>& devices, const DeviceChoice& choice) {
  Device* chosen = nullptr;
  RecordingRead refused =
      choice.address ? chooseByAddress(devices, *choice.address, chosen) : chooseByIds(devices, choice, chosen);
  if (chosen == nullptr) {
    return refused;
  }
  Recording recording;
  recording.address = chosen->address;
  recording.vendorId = chosen->vendorId;
  recording.productId = chosen->productId;
  for (RecordedTransfer& transfer : chosen->transfers) {
    // Standard control requests were needed until now, to learn the IDs, and are dropped only
    // here.
    if (transfer.kind != TrafficRecord::Kind::Control || isVendorRequest(transfer.setup)) {
      recording.transfers.push_back(std::move(transfer));
    }
  }
  return {std::move(recording), ""};
}

}  // namespace

// Takes ownership of the file on every path: pcap_close closes it once libpcap has accepted it,
// and fclose does so when libpcap refuses it. Records are decoded one by one, sorted by device and
// paired up; the device is chosen only at the end, when all descriptors and traffic have been
// seen.
RecordingRead readRecording(FILE* file, const DeviceChoice& choice) {
  char error[PCAP_ERRBUF_SIZE] = "";
  pcap_t* pcap = pcap_fopen_offline(file, error);
  if (pcap == nullptr) {
    std::fclose(file);
    return {std::nullopt, std::string("not a capture that libpcap reads: ") + error};
  }
  const int linkType = pcap_datalink(pcap);
  if (linkType != usbmon::kLinkType && linkType != usbmon::kShortLinkType && linkType != usbpcap::kLinkType) {
    pcap_close(pcap);
    return {std::nullopt,
            "not a USB capture: link type " + std::to_string(linkType) + " (usbmon is 220 or 189, USBPcap 249)"};
  }
  std::vector<Device> devices;
  // Bus and address -> its place in devices: a capture may hold very many.
  std::map<uint32_t, size_t> places;
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  int result = 0;
  size_t frame = 0;
  while ((result = pcap_next_ex(pcap, &header, &bytes)) == 1) {
    // Counts skipped records too, so the number is the record's position in the capture.
    ++frame;
    std::optional<UsbEvent> event;
    if (linkType == usbpcap::kLinkType) {
      event = decodeUsbpcap(bytes, header->caplen);
    } else {
      event = decodeUsbmon(bytes, header->caplen,
                           linkType == usbmon::kLinkType ? usbmon::kHeaderSize : usbmon::kShortHeaderSize);
    }
    // Interrupt and isochronous records are dropped before their device is looked up, so a device
    // with nothing else gets no entry and cannot be chosen by address.
    if (!event || (event->transferType != kTransferControl && event->transferType != kTransferBulk)) {
      continue;
    }
    event->time = static_cast<double>(header->ts.tv_sec) + static_cast<double>(header->ts.tv_usec) / 1e6;
    event->frame = frame;
    event->cut = header->len > header->caplen;
    // Each part fits in 16 bits, so distinct addresses get distinct keys: bus 1, device 5 becomes
    // 0x10005.
    const uint32_t key = (static_cast<uint32_t>(event->address.bus) << 16) | event->address.device;
    // Inserts the next free index only if the key is new; otherwise the existing index is returned
    // and second is false.
    const auto place = places.emplace(key, devices.size());
    if (place.second) {
      devices.push_back(Device{});
      devices.back().address = event->address;
    }
    // Taken after the possible push_back, which may move the whole vector.
    Device& device = devices[place.first->second];
    if (event->completion) {
      complete(device, *event);
    } else {
      submit(device, *event);
    }
  }
  // The end of the file gives a different negative result, so only a real read error discards what
  // was gathered.
  if (result == PCAP_ERROR) {
    // Copied before pcap_close, because the message lives inside the pcap handle.
    const std::string reason = pcap_geterr(pcap);
    pcap_close(pcap);
    return {std::nullopt, "the capture is cut short or damaged: " + reason};
  }
  // The events copied their bytes out of libpcap's buffer, so the devices outlive the handle.
  pcap_close(pcap);
  return choose(devices, choice);
}

}  // namespace zel::emulator

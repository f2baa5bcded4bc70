// USB traffic as usbmon records it: the event header's codec, and the writer
// behind zel-emulate --capture.
#include "emulator/capture/usb_capture.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "emulator/usb/usb_description.h"

namespace zel::emulator {

namespace usbmon {

namespace {

// usbmon keeps at most this much of a transfer's data; ours are far shorter.
constexpr int kSnapLength = 65535;

// The vector must already reach at least sizeof value bytes past `at`, since nothing is resized
// here. Callers name T explicitly, because the type fixes how many header bytes are written:
// put<uint16_t> at kBusAt fills bytes 12 and 13.
template <typename T>
void put(std::vector<uint8_t>& bytes, size_t at, T value) {
  // The capture is written in this machine's byte order, as usbmon does.
  std::copy_n(reinterpret_cast<const uint8_t*>(&value), sizeof value, bytes.begin() + static_cast<ptrdiff_t>(at));
}

}  // namespace

std::vector<uint8_t> encode(const Event& event) {
  // Sized for header and data at once and zero-filled, so header bytes that are not set below,
  // such as the setup field of an event without one, read as 0.
  std::vector<uint8_t> bytes(kHeaderSize + event.data.size(), 0);
  put<uint64_t>(bytes, kIdAt, event.id);
  bytes[kEventAt] = event.event;
  bytes[kTransferTypeAt] = static_cast<uint8_t>(event.transferType);
  bytes[kEndpointAt] = event.endpoint;
  bytes[kDeviceAt] = event.device;
  put<uint16_t>(bytes, kBusAt, event.bus);
  bytes[kSetupFlagAt] = event.hasSetup ? kPresent : kNoSetup;
  bytes[kDataFlagAt] = event.dataFlag;
  put<int64_t>(bytes, kSecondsAt, event.seconds);
  put<int32_t>(bytes, kMicrosecondsAt, event.microseconds);
  put<int32_t>(bytes, kStatusAt, event.status);
  put<uint32_t>(bytes, kLengthAt, event.length);
  // The bytes that really follow the header, which can differ from kLengthAt: a read's submit asks
  // for, say, 64 bytes but carries 0.
  put<uint32_t>(bytes, kCapturedAt, static_cast<uint32_t>(event.data.size()));
  if (event.hasSetup) {
    std::copy_n(event.setup, kSetupSize, bytes.begin() + kSetupAt);
  }
  std::copy(event.data.begin(), event.data.end(), bytes.begin() + kHeaderSize);
  return bytes;
}

}  // namespace usbmon

namespace {

using usbmon::Event;

// GET_DESCRIPTOR (USB 2.0, 9.4.3) of the device descriptor: standard,
// device to host.
constexpr uint8_t kGetDescriptorType = 0x80;
constexpr uint8_t kGetDescriptorRequest = 0x06;
// GET_DESCRIPTOR's value holds the descriptor type in the high byte, 1 for device, and the index
// in the low byte, 0.
constexpr uint16_t kDescriptorDeviceValue = 0x0100;

int32_t completionStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return 0;
    case Outcome::Stall:
    case Outcome::Busy:
      return usbmon::kStalled;
    case Outcome::Gone:
    // The three event builders return before asking for a status when there was no answer, so this
    // case is listed only to keep the switch complete.
    case Outcome::NoAnswer:
      break;
  }
  return usbmon::kShutDown;
}

// Fills what the submits of all kinds share. The event code and the Bulk transfer type come from
// Event's defaults, and controlEvents replaces the type and the endpoint.
Event eventFor(const TrafficRecord& record, uint64_t id, const timeval& when) {
  Event event;
  event.id = id;
  event.device = static_cast<uint8_t>(kDeviceAddress);
  event.bus = static_cast<uint16_t>(kBusNumber);
  event.seconds = when.tv_sec;
  event.microseconds = static_cast<int32_t>(when.tv_usec);
  event.status = usbmon::kInProgress;
  event.endpoint = record.endpoint;
  return event;
}

void controlEvents(const TrafficRecord& record, Event submit, std::vector<Event>& events) {
  const SetupPacket& setup = record.setup;
  submit.transferType = usbmon::TransferType::Control;
  submit.endpoint = setup.requestType & 0x80u;
  submit.hasSetup = true;
  const SetupBytes bytes = encodeSetupPacket(setup);
  std::copy_n(bytes.begin(), usbmon::kSetupSize, submit.setup);
  submit.length = setup.length;
  submit.dataFlag = usbmon::kNoData;
  events.push_back(submit);
  // An unanswered transfer stays a lone submit. captureEvents tells this case by the number of
  // events.
  if (record.outcome == Outcome::NoAnswer) {
    return;
  }
  // Starting from the submit keeps the id, by which a reader pairs the two events. What belongs to
  // the submit alone, the setup packet and its flag, then has to be taken out again.
  Event complete = submit;
  complete.event = usbmon::kComplete;
  complete.hasSetup = false;
  std::fill_n(complete.setup, usbmon::kSetupSize, 0);
  complete.status = completionStatus(record.outcome);
  complete.length = 0;
  events.push_back(complete);
}

void bulkOutEvents(const TrafficRecord& record, Event submit, std::vector<Event>& events) {
  submit.length = static_cast<uint32_t>(record.bytes.size());
  submit.data = record.bytes;
  submit.dataFlag = submit.data.empty() ? usbmon::kNoData : usbmon::kPresent;
  events.push_back(submit);
  if (record.outcome == Outcome::NoAnswer) {
    return;
  }
  // An OUT transfer's bytes travel with the submit, so the copy must drop them. A 12-byte frame
  // that stalls gives a submit of length 12 and a completion of length 0 with status kStalled.
  Event complete = submit;
  complete.event = usbmon::kComplete;
  complete.status = completionStatus(record.outcome);
  complete.length = record.outcome == Outcome::Ok ? submit.length : 0;
  complete.data.clear();
  complete.dataFlag = usbmon::kNoDataOut;
  events.push_back(complete);
}

void bulkInEvents(const TrafficRecord& record, Event submit, std::vector<Event>& events) {
  submit.length = static_cast<uint32_t>(record.requestedLength);
  submit.dataFlag = usbmon::kNoDataIn;
  events.push_back(submit);
  if (record.outcome == Outcome::NoAnswer) {
    return;
  }
  Event complete = submit;
  complete.event = usbmon::kComplete;
  complete.status = completionStatus(record.outcome);
  // Without success no data is attached, so the length below becomes 0 and the flag kNoData. With
  // 64 bytes requested and a 65-byte reply, 64 are kept and the status turns to kOverflow.
  if (record.outcome == Outcome::Ok) {
    // The host's buffer takes what fits; a longer reply overflows it.
    const size_t delivered = std::min(record.bytes.size(), record.requestedLength);
    complete.data.assign(record.bytes.begin(), record.bytes.begin() + static_cast<ptrdiff_t>(delivered));
    if (record.bytes.size() > record.requestedLength) {
      complete.status = usbmon::kOverflow;
    }
  }
  complete.length = static_cast<uint32_t>(complete.data.size());
  complete.dataFlag = complete.data.empty() ? usbmon::kNoData : usbmon::kPresent;
  events.push_back(complete);
}

}  // namespace

std::vector<Event> captureEvents(const TrafficRecord& record, uint64_t firstId, const timeval& when,
                                 const timeval& completed) {
  std::vector<Event> events;
  const Event submit = eventFor(record, firstId, when);
  switch (record.kind) {
    case TrafficRecord::Kind::Control:
      controlEvents(record, submit, events);
      break;
    case TrafficRecord::Kind::BulkOut:
      bulkOutEvents(record, submit, events);
      break;
    case TrafficRecord::Kind::BulkIn:
      bulkInEvents(record, submit, events);
      break;
    case TrafficRecord::Kind::Connect:
    case TrafficRecord::Kind::Claim:
    case TrafficRecord::Kind::Release:
    case TrafficRecord::Kind::Disconnect:
      break;
  }
  // Only a completion takes the later time. A lone submit is also the last event, and it must keep
  // the time it was made.
  if (events.size() > 1) {
    events.back().seconds = completed.tv_sec;
    events.back().microseconds = static_cast<int32_t>(completed.tv_usec);
  }
  return events;
}

std::vector<Event> descriptorEvents(UsbIds ids, uint64_t id, const timeval& when) {
  const std::vector<uint8_t> descriptor = deviceDescriptor(ids);
  TrafficRecord request(TrafficRecord::Kind::Control);
  request.setup = {kGetDescriptorType, kGetDescriptorRequest, kDescriptorDeviceValue, 0,
                   static_cast<uint16_t>(descriptor.size())};
  // events.back() is the completion only because a fresh record's outcome leads to one. With
  // NoAnswer the data would land in the submit.
  std::vector<Event> events = captureEvents(request, id, when, when);
  // A control IN transfer's data comes with its completion.
  events.back().data = descriptor;
  events.back().length = static_cast<uint32_t>(descriptor.size());
  events.back().dataFlag = usbmon::kPresent;
  return events;
}

timeval timeAfter(const timeval& when, unsigned ms) {
  constexpr long kMicrosecondsPerSecond = 1000000;
  // Only the part of ms below a second is turned into microseconds, which keeps the sum small, and
  // the carry is added to the seconds. 10 s 900000 us plus 1250 ms gives micro = 1150000, hence 10
  // + 1 + 1 = 12 s and 150000 us.
  const long micro = static_cast<long>(when.tv_usec) + static_cast<long>(ms % 1000) * 1000;
  timeval after{};
  after.tv_sec = when.tv_sec + static_cast<time_t>(ms / 1000) + micro / kMicrosecondsPerSecond;
  after.tv_usec = static_cast<suseconds_t>(micro % kMicrosecondsPerSecond);
  return after;
}

CaptureWriter::CaptureWriter(const std::string& path, UsbIds ids) {
  pcap_ = pcap_open_dead(usbmon::kLinkType, usbmon::kSnapLength);
  if (pcap_ == nullptr) {
    throw std::runtime_error("libpcap cannot make a usbmon capture");
  }
  // Close-on-exec: the program under test must not hold the file open.
  FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) {
    // Saved first, since pcap_close may change errno. The handle is closed by hand because a
    // constructor that throws does not run its destructor.
    const int error = errno;
    pcap_close(pcap_);
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
  dumper_ = pcap_dump_fopen(pcap_, file);
  if (dumper_ == nullptr) {
    // Copied into a string because pcap_geterr points into the handle, which is freed before the
    // throw.
    const std::string reason = pcap_geterr(pcap_);
    std::fclose(file);
    pcap_close(pcap_);
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  dump(descriptorEvents(ids, nextId_++, now));
}

CaptureWriter::~CaptureWriter() {
  // Closing the dumper writes out what is buffered and closes the file beneath it, so no separate
  // fclose is needed.
  pcap_dump_close(dumper_);
  pcap_close(pcap_);
}

// Exchanges must arrive in the order they happened, since a request frame sets replyReadyAt_ for
// the read that follows. A request at 10.00 s with a 250 ms delay, read at 10.10 s, gives a submit
// at 10.10 and a completion at 10.25. When the ready time has passed, or the device is gone, the
// completion takes the current time.
void CaptureWriter::write(const TrafficRecord& record) {
  timeval now{};
  gettimeofday(&now, nullptr);
  timeval completed = now;
  if (record.kind == TrafficRecord::Kind::BulkOut) {
    replyReadyAt_ = timeAfter(now, record.replyDelayMs);
  } else if (record.kind == TrafficRecord::Kind::BulkIn && record.outcome != Outcome::Gone &&
             timercmp(&replyReadyAt_, &now, >)) {
    // The host's reply URB came back only once the instrument had it ready.
    completed = replyReadyAt_;
  }
  const std::vector<Event> events = captureEvents(record, nextId_, now, completed);
  // Records that are no USB transfer give no events and use up no id.
  if (!events.empty()) {
    ++nextId_;
  }
  dump(events);
}

void CaptureWriter::dump(const std::vector<Event>& events) {
  for (const Event& event : events) {
    const std::vector<uint8_t> bytes = usbmon::encode(event);
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(event.seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(event.microseconds);
    header.caplen = static_cast<bpf_u_int32>(bytes.size());
    header.len = header.caplen;
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, bytes.data());
  }
  // Flushed after each exchange, so the file holds the traffic so far even if the program ends
  // without running the destructor.
  pcap_dump_flush(dumper_);
}

}  // namespace zel::emulator

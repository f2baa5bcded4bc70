// The libusb floor: one library call's libusb traffic replayed bare, with
// none of the library's own work.
#include "bench/floor.h"

#include <libusb.h>

#include <algorithm>
#include <array>

namespace floorusb {

namespace {

// Kept apart from the library's own names on purpose: the floor shares no
// code with the library, only the values on the wire.
constexpr int kInterface = 0;
constexpr uint8_t kOpenRequestType = 0x41;
constexpr uint8_t kOpenRequest = 2;
constexpr uint16_t kOpenRequestValue = 2;
constexpr uint16_t kOpenRequestIndex = 0;
constexpr unsigned char kEndpointOut = 0x01;
constexpr unsigned char kEndpointIn = 0x81;
constexpr unsigned kTimeoutMs = 5000;
constexpr size_t kBufferSize = 2056;

bool runTransactions(libusb_device_handle* handle, const Connection& connection) {
  std::array<unsigned char, kBufferSize> buffer;
  for (const Transaction& transaction : connection.transactions) {
    int sent = 0;
    // libusb takes a mutable buffer even for OUT transfers.
    std::copy(transaction.request.begin(), transaction.request.end(), buffer.begin());
    if (libusb_bulk_transfer(handle, kEndpointOut, buffer.data(), static_cast<int>(transaction.request.size()), &sent,
                             kTimeoutMs) < 0) {
      return false;
    }
    int received = 0;
    if (libusb_bulk_transfer(handle, kEndpointIn, buffer.data(), transaction.receiveLength, &received, kTimeoutMs) <
            0 ||
        received != transaction.receiveLength) {
      return false;
    }
  }
  return true;
}

bool runConnection(const Connection& connection, uint16_t vendorId, uint16_t productId) {
  if (libusb_init(nullptr) < 0) {
    return false;
  }
  libusb_device_handle* handle = libusb_open_device_with_vid_pid(nullptr, vendorId, productId);
  bool ok = handle != nullptr;
  if (ok && libusb_claim_interface(handle, kInterface) < 0) {
    ok = false;
    libusb_close(handle);
    handle = nullptr;
  }
  if (ok && libusb_control_transfer(handle, kOpenRequestType, kOpenRequest, kOpenRequestValue, kOpenRequestIndex,
                                    nullptr, 0, kTimeoutMs) < 0) {
    ok = false;
    libusb_close(handle);
    handle = nullptr;
  }
  if (ok) {
    ok = runTransactions(handle, connection);
    libusb_release_interface(handle, kInterface);
    libusb_close(handle);
  }
  libusb_exit(nullptr);
  return ok;
}

}  // namespace

Script scriptFromTraffic(const std::vector<zel::emulator::TrafficRecord>& traffic) {
  using Kind = zel::emulator::TrafficRecord::Kind;
  Script script;
  for (const zel::emulator::TrafficRecord& record : traffic) {
    switch (record.kind) {
      // Every connection begins with exactly one open request; a transport
      // may report the device node's opening at other moments.
      case Kind::Control:
        script.emplace_back();
        break;
      case Kind::BulkOut:
        if (!script.empty()) {
          script.back().transactions.push_back(Transaction{record.bytes, 0});
        }
        break;
      case Kind::BulkIn:
        if (!script.empty() && !script.back().transactions.empty()) {
          script.back().transactions.back().receiveLength = static_cast<int>(record.requestedLength);
        }
        break;
      case Kind::Connect:
      case Kind::Claim:
      case Kind::Release:
      case Kind::Disconnect:
        break;
    }
  }
  return script;
}

bool run(const Script& script, uint16_t vendorId, uint16_t productId) {
  bool ok = true;
  for (const Connection& connection : script) {
    ok = runConnection(connection, vendorId, productId) && ok;
  }
  return ok;
}

}  // namespace floorusb

// What the umockdev transport's own sources share and its users need not
// see: the URBs a host has submitted and the connections they came on.
#pragma once

#include <umockdev.h>

#include <chrono>
#include <vector>

#include "emulator/umockdev/umockdev_transport.h"

namespace zel::emulator {

// A URB the host submitted and has not reaped yet. Its status, length and
// IN data are written into the client's copy when the host reaps it.
struct UmockdevTransport::Urb {
  UMockdevIoctlData* data = nullptr;  // our reference on the resolved URB
  bool done = false;
  // Finished, but handed back only from readyAt on (status and data are
  // in place already).
  bool delayed = false;
  std::chrono::steady_clock::time_point readyAt{};
};

// One open file descriptor on the node: one libusb device handle.
struct UmockdevTransport::Client {
  UmockdevTransport* owner = nullptr;
  UMockdevIoctlClient* key = nullptr;
  std::vector<Urb> urbs;
  unsigned emptyReaps = 0;
  bool superseded = false;  // the model has been told it is gone
  // When the reply to the last request frame is ready.
  std::chrono::steady_clock::time_point replyReadyAt{};
};

}  // namespace zel::emulator

// An ioctl's arguments as umockdev hands them over, resolved into this
// process, and the ioctl's completion.
#pragma once

#include <umockdev.h>

#include <cstddef>

namespace zel::emulator {

// Our reference on a resolved argument, dropped at the end of the scope.
struct IoctlData {
  explicit IoctlData(UMockdevIoctlData* resolved) : data(resolved) {}
  ~IoctlData() {
    if (data != nullptr) {
      umockdev_ioctl_data_unref(data);
    }
  }
  IoctlData(const IoctlData&) = delete;
  IoctlData& operator=(const IoctlData&) = delete;
  UMockdevIoctlData* data;
};

// Null when the host's memory cannot be read (the ioctl then fails with
// EFAULT, as the kernel's would).
inline UMockdevIoctlData* resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, length, &error);
  if (error != nullptr) {
    g_error_free(error);
  }
  return data;
}

inline void fail(UMockdevIoctlClient* client, int error) { umockdev_ioctl_client_complete(client, -1, error); }
inline void succeed(UMockdevIoctlClient* client) { umockdev_ioctl_client_complete(client, 0, 0); }

}  // namespace zel::emulator

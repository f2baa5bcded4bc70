// A test-only implementation of the libusb calls that the library makes,
// in-process, driving the instrument model. It keeps a log of every call
// with its arguments, counts the context references and open handles, and
// has faults of its own on top of the model's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"

namespace fakeusb {

enum class Call { Init, Exit, Open, Claim, Release, Close, Control, Bulk };

const char* callName(Call call);

struct CallRecord {
  Call call;
  bool nullContext = true;   // Init, Exit, Open: the default context was used
  uint16_t vendorId = 0;     // Open
  uint16_t productId = 0;    // Open
  int interfaceNumber = -1;  // Claim, Release
  uint8_t requestType = 0;   // Control
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;         // Control: wLength
  bool nullData = true;        // Control: no data buffer
  unsigned char endpoint = 0;  // Bulk
  int transferLength = 0;      // Bulk: the length asked for
  unsigned timeout = 0;        // Control, Bulk
  int result = 0;              // what the call returned (Open: 0 or 1 for a handle)
};

struct Faults {
  int initResult = 0;          // a negative value makes libusb_init fail
  bool deviceMissing = false;  // the open finds nothing
  int claimResult = 0;         // a negative value makes the claim fail
  int controlResult = 0;       // a negative value makes the open request fail
  // Bulk transfer number N (1-based, counted since the last clearCalls) returns
  // the given negative value without reaching the instrument.
  std::map<unsigned, int> bulkResults;
  // Bulk transfer N reports this many bytes transferred along with its
  // failure (libusb may report a partial transfer on a time-out).
  std::map<unsigned, int> bulkTransferred;
  // Bulk IN transfer N delivers exactly these bytes instead of the
  // instrument's reply (what does not fit is an overflow).
  std::map<unsigned, std::vector<uint8_t>> bulkReplies;
};

class FakeUsb {
 public:
  explicit FakeUsb(zel::emulator::InstrumentModel& model);
  ~FakeUsb();
  FakeUsb(const FakeUsb&) = delete;
  FakeUsb& operator=(const FakeUsb&) = delete;

  Faults faults;
  uint16_t vendorId;
  uint16_t productId;

  zel::emulator::InstrumentModel& model() { return model_; }
  const std::vector<CallRecord>& calls() const { return calls_; }
  // Forgets the log and restarts the numbering of bulk transfers.
  void clearCalls() {
    calls_.clear();
    bulkTransfers_ = 0;
  }
  std::vector<Call> sequence() const;
  // "init open claim control bulk ..." for readable failure messages.
  std::string sequenceText() const;
  size_t count(Call call) const;
  std::vector<CallRecord> bulkCalls() const;

  int contextRefs() const { return contextRefs_; }
  int openHandles() const { return openHandles_; }
  // Calls made on a handle that was not open, or libusb_exit without a
  // matching init.
  int misuse() const { return misuse_; }
  unsigned bulkTransfers() const { return bulkTransfers_; }

  // Implementation of the fake calls.
  int init(bool nullContext);
  void exit(bool nullContext);
  bool open(bool nullContext, uint16_t vendor, uint16_t product);
  int claim(int interfaceNumber);
  int release(int interfaceNumber);
  void close();
  int control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, bool nullData, uint16_t length,
              unsigned timeout);
  int bulk(unsigned char endpoint, unsigned char* data, int length, int* transferred, unsigned timeout);

 private:
  void log(CallRecord record) { calls_.push_back(record); }
  bool checkOpen();

  zel::emulator::InstrumentModel& model_;
  std::vector<CallRecord> calls_;
  int contextRefs_ = 0;
  int openHandles_ = 0;
  int misuse_ = 0;
  unsigned bulkTransfers_ = 0;
};

}  // namespace fakeusb

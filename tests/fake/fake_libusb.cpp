// The unit tests' fake libusb: the library's libusb calls answered by the
// instrument model in process, each logged with its arguments.
#include "tests/fake/fake_libusb.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/standin/libusb_outcome.h"
#include "zel_config.h"

// The fake's handle: libusb's type is opaque to the library, so any object
// will do, and the fake checks that it is the one it handed out.
struct libusb_device_handle {
  int unused;
};

namespace fakeusb {

using zel::emulator::toLibusb;

namespace {

// The libusb entry points are plain C functions with no place for a test object, so they find the
// fake through this pointer. The constructor sets it and the destructor clears it; it owns
// nothing.
FakeUsb* installed = nullptr;
// Every successful open hands out this one address. Handles are therefore told apart only by
// count, in openHandles_, and a handle kept after its close still compares equal here.
libusb_device_handle theHandle{0};

// Aborts rather than returning an error code, because an error could pass for an ordinary libusb
// failure that the library then handles.
FakeUsb& current() {
  if (installed == nullptr) {
    std::fprintf(stderr, "fake libusb called with no FakeUsb installed\n");
    std::abort();
  }
  return *installed;
}

}  // namespace

const char* callName(Call call) {
  switch (call) {
    case Call::Init:
      return "init";
    case Call::Exit:
      return "exit";
    case Call::Open:
      return "open";
    case Call::Claim:
      return "claim";
    case Call::Release:
      return "release";
    case Call::Close:
      return "close";
    case Call::Control:
      return "control";
    case Call::Bulk:
      return "bulk";
  }
  return "?";
}

// Keeps a reference to the model, so the model must outlive this object. Let one FakeUsb live at a
// time: a later one takes over the entry points, and destroying either leaves none installed.
FakeUsb::FakeUsb(zel::emulator::InstrumentModel& model)
    : vendorId(ZEL_CONFIG_VENDOR_ID), productId(ZEL_CONFIG_DEFAULT_PRODUCT_ID), model_(model) {
  installed = this;
}

FakeUsb::~FakeUsb() { installed = nullptr; }

std::vector<Call> FakeUsb::sequence() const {
  std::vector<Call> calls;
  for (const CallRecord& record : calls_) {
    calls.push_back(record.call);
  }
  return calls;
}

// The separator goes in before every name but the first, so Init, Open, Claim gives "init open
// claim" and an empty log gives an empty text.
std::string FakeUsb::sequenceText() const {
  std::string text;
  for (const CallRecord& record : calls_) {
    if (!text.empty()) {
      text += ' ';
    }
    text += callName(record.call);
  }
  return text;
}

size_t FakeUsb::count(Call call) const {
  size_t n = 0;
  for (const CallRecord& record : calls_) {
    n += record.call == call ? 1 : 0;
  }
  return n;
}

std::vector<CallRecord> FakeUsb::bulkCalls() const {
  std::vector<CallRecord> bulk;
  for (const CallRecord& record : calls_) {
    if (record.call == Call::Bulk) {
      bulk.push_back(record);
    }
  }
  return bulk;
}

// Has a side effect: each failed check adds one to misuse_. Call it once per libusb call, or a
// single mistake is counted twice.
bool FakeUsb::checkOpen() {
  if (openHandles_ <= 0) {
    ++misuse_;
    return false;
  }
  return true;
}

int FakeUsb::init(bool nullContext) {
  CallRecord record{Call::Init};
  record.nullContext = nullContext;
  // Only a negative fault counts; zero or a positive value means success. A failed init takes no
  // reference, so an exit after it counts as misuse unless an earlier init is still unmatched.
  record.result = faults.initResult < 0 ? faults.initResult : 0;
  if (record.result == 0) {
    ++contextRefs_;
  }
  log(record);
  return record.result;
}

void FakeUsb::exit(bool nullContext) {
  CallRecord record{Call::Exit};
  record.nullContext = nullContext;
  // Logged before the check so that an unmatched exit still shows in the sequence. The early
  // return then keeps contextRefs_ from going below zero.
  log(record);
  if (contextRefs_ <= 0) {
    ++misuse_;
    return;
  }
  --contextRefs_;
}

bool FakeUsb::open(bool nullContext, uint16_t vendor, uint16_t product) {
  CallRecord record{Call::Open};
  record.nullContext = nullContext;
  record.vendorId = vendor;
  record.productId = product;
  // An open without a context is counted as misuse but goes on, and can still find the device.
  if (contextRefs_ <= 0) {
    ++misuse_;
  }
  const bool found = !faults.deviceMissing && model_.present() && vendor == vendorId && product == productId;
  record.result = found ? 1 : 0;
  log(record);
  // The handle count and the model's connect notice move together, and only on success; close()
  // undoes both.
  if (found) {
    ++openHandles_;
    model_.onConnect();
  }
  return found;
}

int FakeUsb::claim(int interfaceNumber) {
  CallRecord record{Call::Claim};
  record.interfaceNumber = interfaceNumber;
  // The order decides who sees the call: a closed handle is refused first, then an injected fault
  // answers, and only otherwise does the model hear of the claim. control() follows the same
  // order.
  if (!checkOpen()) {
    record.result = LIBUSB_ERROR_INVALID_PARAM;
  } else if (faults.claimResult < 0) {
    record.result = faults.claimResult;
  } else {
    record.result = toLibusb(model_.onClaim(static_cast<uint8_t>(interfaceNumber)));
  }
  log(record);
  return record.result;
}

int FakeUsb::release(int interfaceNumber) {
  CallRecord record{Call::Release};
  record.interfaceNumber = interfaceNumber;
  record.result = checkOpen() ? 0 : LIBUSB_ERROR_INVALID_PARAM;
  if (record.result == 0) {
    model_.onRelease(static_cast<uint8_t>(interfaceNumber));
  }
  log(record);
  return record.result;
}

void FakeUsb::close() {
  log(CallRecord{Call::Close});
  if (checkOpen()) {
    --openHandles_;
    model_.onDisconnect();
  }
}

int FakeUsb::control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, bool nullData,
                     uint16_t length, unsigned timeout) {
  CallRecord record{Call::Control};
  record.requestType = requestType;
  record.request = request;
  record.value = value;
  record.index = index;
  record.nullData = nullData;
  record.length = length;
  record.timeout = timeout;
  if (!checkOpen()) {
    record.result = LIBUSB_ERROR_INVALID_PARAM;
  } else if (faults.controlResult < 0) {
    record.result = faults.controlResult;
  } else {
    zel::emulator::SetupPacket setup{requestType, request, value, index, length};
    const zel::emulator::Outcome outcome = model_.onControl(setup);
    // As in libusb, success returns the number of data bytes, here wLength, so a request without
    // data gives 0. Failures are negative codes.
    record.result = outcome == zel::emulator::Outcome::Ok ? length : toLibusb(outcome);
  }
  log(record);
  return record.result;
}

int FakeUsb::bulk(unsigned char endpoint, unsigned char* data, int length, int* transferred, unsigned timeout) {
  CallRecord record{Call::Bulk};
  record.endpoint = endpoint;
  record.transferLength = length;
  record.timeout = timeout;
  // Counted before any check, so a refused transfer uses up its number too. If the first transfer
  // after clearCalls() is refused, the next one is still number 2 in the fault maps.
  const unsigned number = ++bulkTransfers_;
  *transferred = 0;
  const auto injected = faults.bulkResults.find(number);
  if (!checkOpen()) {
    record.result = LIBUSB_ERROR_INVALID_PARAM;
  } else if (length < 0 || data == nullptr) {
    ++misuse_;
    record.result = LIBUSB_ERROR_INVALID_PARAM;
  } else if (injected != faults.bulkResults.end()) {
    // The model is not called here. The transferred count stays 0 unless bulkTransferred has the
    // same number; an entry there without one in bulkResults has no effect.
    record.result = injected->second;
    const auto partial = faults.bulkTransferred.find(number);
    if (partial != faults.bulkTransferred.end()) {
      *transferred = partial->second;
    }
  } else if ((endpoint & LIBUSB_ENDPOINT_IN) == 0) {
    const zel::emulator::Outcome outcome = model_.onBulkOut(endpoint, data, static_cast<size_t>(length));
    record.result = toLibusb(outcome);
    if (outcome == zel::emulator::Outcome::Ok) {
      *transferred = length;
    }
  } else {
    // The model is asked even when a scripted reply will replace its answer, so it still sees the
    // read. The script also replaces a failed outcome with Ok.
    zel::emulator::InReply reply = model_.onBulkIn(endpoint, static_cast<size_t>(length));
    const auto scripted = faults.bulkReplies.find(number);
    if (scripted != faults.bulkReplies.end()) {
      reply = zel::emulator::InReply{zel::emulator::Outcome::Ok, scripted->second};
    }
    record.result = toLibusb(reply.outcome);
    if (reply.outcome == zel::emulator::Outcome::Ok) {
      // Like libusb: what does not fit is an overflow, with the part that
      // fitted delivered.
      const size_t fitting =
          reply.bytes.size() < static_cast<size_t>(length) ? reply.bytes.size() : static_cast<size_t>(length);
      // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
      if (fitting > 0) {
        std::memcpy(data, reply.bytes.data(), fitting);
      }
      *transferred = static_cast<int>(fitting);
      // With length 8, a 10-byte reply copies 8 bytes, reports 8 transferred and returns the
      // overflow code; a 5-byte reply is a plain success with 5.
      if (reply.bytes.size() > static_cast<size_t>(length)) {
        record.result = LIBUSB_ERROR_OVERFLOW;
      }
    }
  }
  log(record);
  return record.result;
}

}  // namespace fakeusb

// The libusb entry points the library links against in the unit tests.
extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) { return fakeusb::current().init(ctx == nullptr); }

void LIBUSB_CALL libusb_exit(libusb_context* ctx) { fakeusb::current().exit(ctx == nullptr); }

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vendor_id,
                                                                  uint16_t product_id) {
  return fakeusb::current().open(ctx == nullptr, vendor_id, product_id) ? &fakeusb::theHandle : nullptr;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  // A null or foreign pointer stops the test at once. A handle that was already closed passes this
  // test and is caught by checkOpen(), which counts it as misuse.
  if (dev_handle != &fakeusb::theHandle) {
    std::abort();
  }
  return fakeusb::current().claim(interface_number);
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
  if (dev_handle != &fakeusb::theHandle) {
    std::abort();
  }
  return fakeusb::current().release(interface_number);
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle) {
  if (dev_handle != &fakeusb::theHandle) {
    std::abort();
  }
  fakeusb::current().close();
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                        unsigned int timeout) {
  if (dev_handle != &fakeusb::theHandle) {
    std::abort();
  }
  // Only whether there is a data buffer is passed on; its contents are neither read nor written.
  return fakeusb::current().control(request_type, bRequest, wValue, wIndex, data == nullptr, wLength, timeout);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* actual_length, unsigned int timeout) {
  if (dev_handle != &fakeusb::theHandle) {
    std::abort();
  }
  // bulk() writes the transferred count on every path, so actual_length must not be null.
  return fakeusb::current().bulk(endpoint, data, length, actual_length, timeout);
}

}  // extern "C"

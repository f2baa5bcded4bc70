// The emulated instrument behind the libusb stand-ins: each request of the
// wire answered by the instrument model, with libusb's results.
#include "emulator/standin/standin_server.h"

#include <libusb.h>

#include <algorithm>
#include <utility>

#include "emulator/standin/libusb_outcome.h"
#include "emulator/usb/usb_description.h"

namespace zel::emulator {

StandinServer::StandinServer(const EmulateOptions& options, ControlledDisplay* display)
    : model_(options.config), ids_(options.ids), display_(display) {
  for (const Fault& fault : options.faults) {
    model_.addFault(fault);
  }
}

// A new session owns nothing yet: its id only lets owner_ tell it from the others, and the model
// hears of it at open.
StandinServer::Session StandinServer::newSession() {
  std::lock_guard<std::mutex> held(lock_);
  Session session;
  session.id = nextSession_++;
  return session;
}

// Answers one request under the lock, which the helpers below expect to be held already. The lock
// is one that can be waited on, since control and the bulk calls give it up while they wait; other
// sessions and unplug get in meanwhile.
StandinResponse StandinServer::serve(Session& session, const StandinRequest& request) {
  reached_ = true;
  Lock held(lock_);
  StandinResponse response;
  switch (request.call) {
    case StandinCall::Init:
      response.result = LIBUSB_SUCCESS;
      break;
    case StandinCall::Open:
      response.result = open(session, request.value, request.index);
      break;
    case StandinCall::Close:
      close(session);
      response.result = LIBUSB_SUCCESS;
      break;
    case StandinCall::Claim:
      response.result = claim(session, request.length);
      break;
    case StandinCall::Release:
      response.result = release(session, request.length);
      break;
    case StandinCall::Describe:
      response = describe();
      break;
    case StandinCall::Control:
    case StandinCall::Bulk:
      // A negative length must stop here: bulkIn turns it into a size_t, where -1 would become an
      // enormous room.
      if (!ours(session) || request.length < 0) {
        response.result = LIBUSB_ERROR_INVALID_PARAM;
      } else if (!model_.present()) {
        response.result = LIBUSB_ERROR_NO_DEVICE;
      } else if (request.call == StandinCall::Control) {
        response.result = control(held, request);
      } else {
        // The top bit of the endpoint gives the direction: 0x81 is read by bulkIn, 0x01 is written
        // by bulkOut.
        response = (request.endpoint & LIBUSB_ENDPOINT_IN) != 0 ? bulkIn(held, request) : bulkOut(held, request);
      }
      break;
  }
  return response;
}

StandinResponse StandinServer::describe() const {
  StandinResponse response;
  if (!model_.present()) {
    response.result = LIBUSB_ERROR_NO_DEVICE;
    return response;
  }
  const std::vector<uint8_t> descriptor = deviceDescriptor(ids_);
  // The block has its full size whatever the descriptor's length, because the client takes any
  // other size for an absent device. A short descriptor leaves zeros behind it, a long one is cut.
  response.data.assign(kStandinDescribedBytes, 0);
  response.data[kStandinDescribedBusAt] = static_cast<uint8_t>(kBusNumber);
  response.data[kStandinDescribedAddressAt] = static_cast<uint8_t>(kDeviceAddress);
  std::copy_n(descriptor.begin(), std::min(descriptor.size(), kStandinDeviceDescriptorBytes),
              response.data.begin() + kStandinDescribedDescriptorAt);
  response.result = LIBUSB_SUCCESS;
  return response;
}

void StandinServer::endSession(Session& session) {
  std::lock_guard<std::mutex> held(lock_);
  close(session);
}

int32_t StandinServer::open(Session& session, uint16_t vendorId, uint16_t productId) {
  if (!model_.present() || vendorId != ids_.vendorId || productId != ids_.productId) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  // The model serves one connection at a time, as libzel opens them.
  if (owner_ != 0) {
    // The newcomer takes the instrument over. The earlier session keeps its open flag, which is
    // how claim and release tell it from one that was never opened.
    model_.onDisconnect();
  }
  model_.onConnect();
  owner_ = session.id;
  session.open = true;
  session.claimed = false;
  return LIBUSB_SUCCESS;
}

// Only the owner disconnects the model. A displaced session that closes late just drops its own
// flag and leaves the new owner connected, and endSession after a Close request does no harm.
void StandinServer::close(Session& session) {
  if (!ours(session)) {
    session.open = false;
    return;
  }
  model_.onDisconnect();
  owner_ = 0;
  session.open = false;
  // Nothing reads the model's record of the traffic here: a host that
  // reads for days must not grow with it.
  model_.clearTraffic();
}

int32_t StandinServer::claim(Session& session, int32_t interfaceNumber) {
  if (!ours(session)) {
    return session.open ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_INVALID_PARAM;
  }
  // Checked before the narrowing below, which would turn interface 256 into 0.
  if (interfaceNumber < 0 || interfaceNumber > 255) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  if (!model_.present()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  const Outcome outcome = model_.onClaim(static_cast<uint8_t>(interfaceNumber));
  session.claimed = outcome == Outcome::Ok;
  // A claim carries no timeout to wait out, so a silent instrument is reported at once as an I/O
  // error.
  return outcome == Outcome::NoAnswer ? LIBUSB_ERROR_IO : toLibusb(outcome);
}

int32_t StandinServer::release(Session& session, int32_t interfaceNumber) {
  if (!ours(session)) {
    return session.open ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!session.claimed) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  // Dropped before the presence check, so the claim is gone even when the instrument is.
  session.claimed = false;
  if (!model_.present()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  model_.onRelease(static_cast<uint8_t>(interfaceNumber));
  return LIBUSB_SUCCESS;
}

int32_t StandinServer::control(Lock& held, const StandinRequest& request) {
  const Outcome outcome = model_.onControl(SetupPacket{request.endpoint, request.request, request.value, request.index,
                                                       static_cast<uint16_t>(request.length)});
  if (outcome == Outcome::NoAnswer) {
    return timedOut(held, request.timeoutMs);
  }
  // Only requests without a data stage exist in this protocol: 0 bytes.
  return outcome == Outcome::Ok ? 0 : toLibusb(outcome);
}

StandinResponse StandinServer::bulkOut(Lock& held, const StandinRequest& request) {
  StandinResponse response;
  const Outcome outcome = model_.onBulkOut(request.endpoint, request.data.data(), request.data.size());
  // The reply's delay runs from this write, not from the read that fetches it: with a delay of 50
  // ms, a read that comes 20 ms later waits only the remaining 30.
  replyReadyAt_ = Clock::now() + std::chrono::milliseconds(model_.pendingReplyDelayMs());
  if (outcome == Outcome::NoAnswer) {
    response.result = timedOut(held, request.timeoutMs);
    return response;
  }
  if (outcome == Outcome::Ok) {
    response.transferred = static_cast<int32_t>(request.data.size());
  }
  response.result = toLibusb(outcome);
  return response;
}

StandinResponse StandinServer::bulkIn(Lock& held, const StandinRequest& request) {
  StandinResponse response;
  const auto start = Clock::now();
  const size_t room = static_cast<size_t>(request.length);
  const InReply reply = model_.onBulkIn(request.endpoint, room);
  if (reply.outcome == Outcome::NoAnswer) {
    response.result = timedOut(held, request.timeoutMs);
    return response;
  }
  if (reply.outcome != Outcome::Ok) {
    response.result = toLibusb(reply.outcome);
    return response;
  }
  if (replyReadyAt_ > start) {
    const auto due = replyReadyAt_;
    // With the reply due in 300 ms, a timeout of 100 waits 100 and fails, while one of 500 waits
    // 300 and delivers. A timeout of 0 means no limit, as in libusb.
    if (request.timeoutMs != 0 && due - start > std::chrono::milliseconds(request.timeoutMs)) {
      response.result = timedOut(held, request.timeoutMs);
      return response;
    }
    if (!waitUntil(held, due)) {
      response.result = LIBUSB_ERROR_NO_DEVICE;
      return response;
    }
  }
  const size_t delivered = std::min(reply.bytes.size(), room);
  response.data.assign(reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(delivered));
  response.transferred = static_cast<int32_t>(delivered);
  // A reply longer than the room still hands over what fits: 64 bytes into a room of 16 give 16
  // bytes and an overflow.
  response.result = reply.bytes.size() > room ? LIBUSB_ERROR_OVERFLOW : LIBUSB_SUCCESS;
  return response;
}

// Spends the caller's timeout as a silent device would, with the lock released, and ends early on
// an unplug. Without a timeout only an unplug ends it.
int32_t StandinServer::timedOut(Lock& held, uint32_t timeoutMs) {
  // A count is compared rather than the model's presence, so an unplug followed by a replug before
  // this thread wakes is still noticed.
  const uint64_t before = unplugs_;
  const auto gone = [&] { return unplugs_ != before; };
  if (timeoutMs == 0) {
    unplugged_.wait(held, gone);
    return LIBUSB_ERROR_NO_DEVICE;
  }
  return unplugged_.wait_for(held, std::chrono::milliseconds(timeoutMs), gone) ? LIBUSB_ERROR_NO_DEVICE
                                                                               : LIBUSB_ERROR_TIMEOUT;
}

// True once due has come, false as soon as the instrument is unplugged, even if that happens first
// by a moment.
bool StandinServer::waitUntil(Lock& held, Clock::time_point due) {
  const uint64_t before = unplugs_;
  return !unplugged_.wait_until(held, due, [&] { return unplugs_ != before; });
}

// fn runs with the lock held, so it must not call back into a method here that takes it: the mutex
// is not recursive and the thread would block itself.
std::string StandinServer::withModel(const std::function<std::string(InstrumentModel&)>& fn) {
  std::lock_guard<std::mutex> held(lock_);
  return fn(model_);
}

void StandinServer::clearFaults() {
  std::lock_guard<std::mutex> held(lock_);
  model_.clearFaults();
}

void StandinServer::unplug() {
  std::lock_guard<std::mutex> held(lock_);
  model_.unplug();
  // Raised under the lock and before the notification, so a woken waiter finds the new count and
  // reports the device gone.
  ++unplugs_;
  unplugged_.notify_all();
}

// Wakes nobody: a wait that began before the unplug has its answer from the count, and later
// requests ask the model.
void StandinServer::replug() {
  std::lock_guard<std::mutex> held(lock_);
  model_.replug();
}

}  // namespace zel::emulator

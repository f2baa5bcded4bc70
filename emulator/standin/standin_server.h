// The one emulated instrument behind every libusb stand-in of a run: the
// instrument model, answering the stand-in's requests (standin_wire.h) with
// libusb's documented results, and the target of the control channel. It
// knows no transport: zel-emulate.exe serves it over a named pipe, the
// Linux stand-in calls it in its own process.
//
// Each connection is a session; one session at a time has the device open,
// as libzel opens it (a second open takes the device over, and the session
// that had it sees a vanished device). How model outcomes reach the host:
//   Stall     LIBUSB_ERROR_PIPE
//   Busy      LIBUSB_ERROR_BUSY (claiming)
//   NoAnswer  LIBUSB_ERROR_TIMEOUT once the host's time-out has passed
//   Gone      LIBUSB_ERROR_NO_DEVICE; the next open finds nothing
//   a reply longer than the host's buffer: LIBUSB_ERROR_OVERFLOW with the
//   part that fits; shorter: success with the short count.
// A reply due later (an integration time) is waited for, up to the host's
// time-out; an unplug ends every such wait at once with
// LIBUSB_ERROR_NO_DEVICE, as a pulled cable ends pending transfers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "emulator/control/control_commands.h"
#include "emulator/model/instrument_model.h"
#include "emulator/options/emulate_options.h"
#include "emulator/standin/standin_wire.h"

namespace zel::emulator {

class StandinServer : public ControlTarget {
 public:
  struct Session {
    uint64_t id = 0;
    bool open = false;
    bool claimed = false;
  };

  // rgb and calibration lines of the control channel go to `display` when
  // there is one (zel-emulate --display); it outlives the server.
  explicit StandinServer(const EmulateOptions& options, ControlledDisplay* display = nullptr);

  Session newSession();
  // Answers one request of the session; may wait (an integration time, a
  // time-out) with the instrument free for other sessions meanwhile.
  StandinResponse serve(Session& session, const StandinRequest& request);
  // The connection ended: a device it held open is closed.
  void endSession(Session& session);
  // Whether any stand-in has reached the instrument since the start.
  bool reached() const { return reached_.load(); }

  std::string withModel(const std::function<std::string(InstrumentModel&)>& fn) override;
  void clearFaults() override;
  void unplug() override;
  void replug() override;
  ControlledDisplay* display() override { return display_; }

 private:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  bool ours(const Session& session) const { return session.open && owner_ == session.id; }
  // The device present, for a device list: LIBUSB_ERROR_NO_DEVICE unplugged.
  StandinResponse describe() const;
  int32_t open(Session& session, uint16_t vendorId, uint16_t productId);
  void close(Session& session);
  int32_t claim(Session& session, int32_t interfaceNumber);
  int32_t release(Session& session, int32_t interfaceNumber);
  int32_t control(Lock& held, const StandinRequest& request);
  StandinResponse bulkOut(Lock& held, const StandinRequest& request);
  StandinResponse bulkIn(Lock& held, const StandinRequest& request);
  // Waits as the host's transfer would (for good when timeoutMs is 0):
  // LIBUSB_ERROR_TIMEOUT, or LIBUSB_ERROR_NO_DEVICE at once on an unplug.
  int32_t timedOut(Lock& held, uint32_t timeoutMs);
  // Waits until `due`; false when the instrument was unplugged meanwhile.
  bool waitUntil(Lock& held, Clock::time_point due);

  std::mutex lock_;
  std::condition_variable unplugged_;
  InstrumentModel model_;
  UsbIds ids_;
  ControlledDisplay* const display_;
  uint64_t nextSession_ = 1;
  uint64_t owner_ = 0;
  uint64_t unplugs_ = 0;
  // When the reply to the last request frame is ready.
  Clock::time_point replyReadyAt_{};
  std::atomic<bool> reached_{false};
};

}  // namespace zel::emulator

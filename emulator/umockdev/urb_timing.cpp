// When a finished URB reaches the host: replies held back until their
// integration time is over, and the pauses that keep the host's polling cheap.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "emulator/umockdev/umockdev_transport.h"
#include "emulator/umockdev/umockdev_transport_internal.h"

namespace zel::emulator {

namespace {

// A pending URB makes libusb poll for it without pause (the node is a plain
// file, always ready); after the first empty answer, slow it down: 1 ms
// after the second, a millisecond more after each further one, up to 5 ms.
// A reply that never comes (the host's time-out) then costs a few per cent
// of a core, and the host notices its time-out at most 5 ms late.
constexpr auto kEmptyReapPause = std::chrono::milliseconds(1);
constexpr unsigned kLongestEmptyReapPauses = 5;
// A reply that is due later (an integration time) is waited for inside the
// host's poll for it, in steps of at most this long: the host's thread
// sleeps instead of polling, and the worker stays free for other clients.
constexpr auto kLongestReapWait = std::chrono::milliseconds(50);

}  // namespace

void UmockdevTransport::replyDueIn(Client& client, unsigned delayMs) {
  client.replyReadyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
}

void UmockdevTransport::holdUntilReplyReady(const Client& client, Urb& urb) {
  if (std::chrono::steady_clock::now() < client.replyReadyAt) {
    urb.done = false;
    urb.delayed = true;
    urb.readyAt = client.replyReadyAt;
  }
}

bool UmockdevTransport::releaseDueUrbs(Client& client) {
  const auto now = std::chrono::steady_clock::now();
  bool waiting = false;
  for (Urb& urb : client.urbs) {
    if (urb.delayed && now >= urb.readyAt) {
      urb.delayed = false;
      urb.done = true;
    }
    waiting = waiting || urb.delayed;
  }
  return waiting;
}

void UmockdevTransport::waitForDueUrb(Client& client, std::unique_lock<std::mutex>& lock) {
  auto isDone = [](const Urb& urb) { return urb.done; };
  if (!releaseDueUrbs(client) || std::any_of(client.urbs.begin(), client.urbs.end(), isDone)) {
    return;
  }
  // Wait for the reply here rather than have the host ask ten thousand
  // times a second; an unplug or the end of the emulation cuts it short.
  std::chrono::steady_clock::time_point due = std::chrono::steady_clock::time_point::max();
  for (const Urb& urb : client.urbs) {
    if (urb.delayed && urb.readyAt < due) {
      due = urb.readyAt;
    }
  }
  const auto until = std::min(due, std::chrono::steady_clock::now() + kLongestReapWait);
  urbsChanged_.wait_until(lock, until, [&] {
    return stopping_ || std::any_of(client.urbs.begin(), client.urbs.end(), isDone) ||
           std::chrono::steady_clock::now() >= due;
  });
  releaseDueUrbs(client);
  // Waited already: no further pause for this answer.
  client.emptyReaps = 0;
}

void UmockdevTransport::pauseAfterEmptyReap(Client& client, std::unique_lock<std::mutex>& lock) {
  if (client.emptyReaps <= 1) {
    return;
  }
  // Before this client's next ioctl is read; an unplug cuts it short.
  const unsigned pauses = std::min(client.emptyReaps - 1, kLongestEmptyReapPauses);
  urbsChanged_.wait_for(lock, pauses * kEmptyReapPause, [&] {
    return stopping_ || std::any_of(client.urbs.begin(), client.urbs.end(), [](const Urb& urb) { return urb.done; });
  });
}

}  // namespace zel::emulator

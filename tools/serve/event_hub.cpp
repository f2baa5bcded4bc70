// The ring of events between the reading loop and the pages' streams.
#include "tools/serve/event_hub.h"

#include <chrono>

namespace zel::tools::serve {

EventHub::EventHub(size_t capacity, size_t maxStreams) : capacity_(capacity), maxStreams_(maxStreams) {}

void EventHub::publish(const std::string& name, const std::string& data) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The number is raised under the lock, so ring order is sequence order. With a capacity of 3,
    // five events leave 3, 4 and 5.
    ring_.push_back(Event{++lastSequence_, name, data});
    while (ring_.size() > capacity_) ring_.pop_front();
  }
  published_.notify_all();
}

void EventHub::setState(const std::string& data) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = data;
    // The version rises even when the text is unchanged, so streams send it again. States replaced
    // before a stream looks are never sent to it.
    ++stateVersion_;
  }
  published_.notify_all();
}

Pending EventHub::after(Cursor& cursor, int64_t waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a stream that is behind returns at once; a timeout
  // falls through and gives an empty result.
  published_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
    return closed_ || lastSequence_ > cursor.sequence || stateVersion_ > cursor.stateVersion;
  });
  Pending pending;
  if (closed_) return pending;
  if (stateVersion_ > cursor.stateVersion) {
    // The state's number is its version, counted apart from the ring's sequence, so it must not
    // serve as an event id.
    pending.state = Event{stateVersion_, "state", state_};
    cursor.stateVersion = stateVersion_;
  }
  for (const Event& event : ring_) {
    if (event.sequence > cursor.sequence) pending.events.push_back(event);
  }
  // Jumps past dropped events too: a cursor at 2 with 6 to 9 in the ring receives those four and
  // moves to 9.
  cursor.sequence = lastSequence_;
  return pending;
}

bool EventHub::openStream() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || streams_ >= maxStreams_) return false;
  ++streams_;
  return true;
}

void EventHub::closeStream() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The count is unsigned; going below zero would wrap and refuse every later stream.
  if (streams_ > 0) --streams_;
}

void EventHub::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
}

bool EventHub::closed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

std::string streamText(const Event& event, bool withId) {
  // The data is one line of JSON, so one data field carries it whole.
  const std::string id = withId ? "id: " + std::to_string(event.sequence) + "\n" : std::string();
  return id + "event: " + event.name + "\ndata: " + event.data + "\n\n";
}

}  // namespace zel::tools::serve

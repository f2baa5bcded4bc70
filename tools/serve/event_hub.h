// Where the reading loop leaves its events for the pages: a ring of the
// latest readings, each with a sequence number, and the session's state
// (settings, instrument), that every page's stream reads at its own pace.
// The loop only appends and never waits for a page; a page that falls
// behind by more than the ring holds skips what it missed. The number of
// streams at once is limited.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::tools::serve {

struct Event {
  uint64_t sequence;  // from 1, one more for each event published
  std::string name;   // the event's type in the stream
  std::string data;   // one line of JSON
};

// How far a stream has read.
struct Cursor {
  uint64_t sequence = 0;
  uint64_t stateVersion = 0;
};

// What a stream has not sent yet: the state when it changed (always
// first, so that a new page knows the settings before the readings), then
// the events.
struct Pending {
  std::optional<Event> state;
  std::vector<Event> events;
};

class EventHub {
 public:
  EventHub(size_t capacity, size_t maxStreams);

  // Appends an event; the oldest goes when the ring is full.
  void publish(const std::string& name, const std::string& data);

  // Replaces the state; every stream sends it once more.
  void setState(const std::string& data);

  // What `cursor` has not seen and the ring still holds, waiting up to
  // `waitMs` for something when there is nothing; moves the cursor on.
  // Nothing once closed.
  Pending after(Cursor& cursor, int64_t waitMs);

  // A place for one more stream, or false when every place is taken.
  bool openStream();
  void closeStream();

  // Wakes every waiting stream for good, when the server stops.
  void close();
  bool closed() const;

 private:
  const size_t capacity_;
  const size_t maxStreams_;
  mutable std::mutex mutex_;
  std::condition_variable published_;
  std::deque<Event> ring_;
  uint64_t lastSequence_ = 0;
  std::string state_;
  uint64_t stateVersion_ = 0;
  size_t streams_ = 0;
  bool closed_ = false;
};

// One event as a server-sent event stream carries it; with its sequence
// number as the event's id (which pages read as lastEventId) when `withId`.
std::string streamText(const Event& event, bool withId);

}  // namespace zel::tools::serve

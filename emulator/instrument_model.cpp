/*
 * Plays the device's half of a connection. A bulk OUT frame is checked, run through the fault list
 * and turned into a complete reply, which waits in pendingReply_ until the next bulk IN collects
 * it; pendingFault_ travels with it and decides how it is delivered. A calibration request also
 * leaves its index behind, and a later measurement derives its counts from that record and the
 * setup it points to. Events are logged in traffic_ whether they succeed or not, and the query
 * methods read that log.
 */
#include "emulator/instrument_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "instrument/codec.h"
#include "instrument/commands.h"
#include "link/connection.h"
#include "link/frame.h"

namespace zel::emulator {

namespace {

// Status bytes the model puts in a reply header when it cannot answer.
constexpr uint8_t kStatusFaulted = 0x01;
constexpr uint8_t kStatusUnknownCommand = 0xFE;
// Answers a known opcode whose payload is refused, and also a frame too short to hold a header.
constexpr uint8_t kStatusBadRequest = 0xFF;

// The extra element makes room for the literal's terminating zero, which C++ requires; the reply
// itself is cut to ZEL_ID_TEXT_REPLY_SIZE bytes.
constexpr uint8_t kIdTextReply[ZEL_ID_TEXT_REPLY_SIZE + 1] = "ZEL EMULATED INSTRUMENT";
// Offsets 0 to 3 and 13 to 36 of the identity reply mean nothing to the
// host; fill them with something other than zeros.
constexpr uint8_t kIdentityFiller = 0xA5;

// Sends the float's bit pattern lowest byte first, whatever the byte order of the machine: 1.0f is
// 0x3F800000 and goes out as 00 00 80 3F. The 16-bit fields of the same replies are big-endian, so
// the two must not be mixed.
void putLeFloat(float value, uint8_t* out) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFFu);
  }
}

// The device's half of the checksum rule: the last byte is the sum of the
// others.
void sealChecksum(std::vector<uint8_t>& data) { data.back() = sum8(data.data(), data.size() - 1); }

std::vector<uint8_t> replyFrame(uint8_t opcode, uint8_t tagLow, uint8_t status, const std::vector<uint8_t>& data) {
  // Only the status byte means anything to the host; the rest of the header
  // echoes the request's layout: opcode, tag, data length.
  std::vector<uint8_t> frame(ZEL_FRAME_HEADER_SIZE + data.size());
  frame[ZEL_REQUEST_OPCODE_OFFSET] = opcode;
  frame[ZEL_REQUEST_TAG_OFFSET] = tagLow;
  frame[ZEL_REPLY_STATUS_OFFSET] = status;
  // The length field covers the data alone, without the header. An error reply has no data and so
  // carries length 0.
  writeBe16(static_cast<uint16_t>(data.size()), frame.data() + ZEL_REQUEST_LENGTH_OFFSET);
  std::copy(data.begin(), data.end(), frame.begin() + ZEL_FRAME_HEADER_SIZE);
  return frame;
}

// The lead and trail bytes are not read by the host, but they do enter the checksum that replyData
// computes over the record.
CalibrationData calibration(uint8_t setupArgument, uint16_t parameter, std::array<float, 9> matrix) {
  CalibrationData data;
  data.leadByte = 0x5A;
  data.setupArgument = setupArgument;
  data.measureParameter = parameter;
  data.matrix = matrix;
  data.trailByte = 0xC3;
  return data;
}

SetupData setup(std::array<uint8_t, 4> settings, std::array<uint8_t, 3> offsets) {
  SetupData data;
  data.leadByte = 0x3C;
  data.measureSettings = settings;
  data.countOffsets = offsets;
  data.trailByte = 0x96;
  return data;
}

struct NamedTarget {
  const char* name;
  int target;
};

// Names are compared whole, and before parseFault tries the text as a number. The last three
// targets lie above 0xFF so that they cannot collide with a one-byte opcode.
constexpr NamedTarget kTargets[] = {
    {"id-text", CMD_GET_ID_TEXT}, {"identity", CMD_GET_IDENTITY}, {"calibration", CMD_GET_CALIBRATION},
    {"setup", CMD_GET_SETUP},     {"measure", CMD_MEASURE},       {"ambient", CMD_READ_AMBIENT},
    {"open", kTargetOpenRequest}, {"claim", kTargetClaim},        {"any", kTargetAnyCommand},
};

struct NamedKind {
  const char* name;
  FaultKind kind;
};

// Serves both directions, parseFault and faultKindName. A kind without an entry here cannot be
// given as text and is printed as "?".
constexpr NamedKind kKinds[] = {
    {"none", FaultKind::None},
    {"no-answer", FaultKind::NoAnswer},
    {"stall", FaultKind::Stall},
    {"reject-request", FaultKind::RejectRequest},
    {"short-reply", FaultKind::ShortReply},
    {"long-reply", FaultKind::LongReply},
    {"bad-status", FaultKind::BadStatus},
    {"bad-checksum", FaultKind::BadChecksum},
    {"unplug", FaultKind::Unplug},
    {"busy", FaultKind::Busy},
};

// Keeps empty parts and returns at least one, so parseFault may read parts[0] even for an empty
// text. "stall:open:2" gives three parts, and "stall:" gives "stall" and an empty one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // On the last part end is npos, which makes the length larger than what is left; substr then
    // stops at the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

std::optional<unsigned long> parseNumber(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "0xd2" is 210, "12" is 12, and a leading zero means
  // octal, so "010" is 8.
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // The number must reach the end of the text, so "2x" is refused rather than read as 2.
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  return value;
}

}  // namespace

InstrumentConfig defaultConfig() {
  InstrumentConfig config;
  config.model = 11;
  const char* id = "EMULATED";
  // Copies exactly the eight letters; idText has no terminating zero.
  std::memcpy(config.idText.data(), id, config.idText.size());
  // The index is what a calibration request asks for, while the first argument is the key of the
  // setup that belongs to the record. They differ by one here: index 0 leads to setup 1.
  config.calibrations[0] = calibration(1, 300,
                                       {0.0040f, 0.0012f, 0.0008f,  //
                                        0.0018f, 0.0050f, 0.0004f,  //
                                        0.0002f, 0.0006f, 0.0090f});
  config.calibrations[1] = calibration(2, 400,
                                       {0.0041f, 0.0011f, 0.0009f,  //
                                        0.0019f, 0.0049f, 0.0005f,  //
                                        0.0001f, 0.0007f, 0.0088f});
  config.calibrations[2] = calibration(3, 500,
                                       {0.0039f, 0.0013f, 0.0007f,  //
                                        0.0017f, 0.0051f, 0.0003f,  //
                                        0.0003f, 0.0005f, 0.0092f});
  config.calibrations[3] = calibration(4, 600,
                                       {0.0042f, 0.0010f, 0.0010f,  //
                                        0.0020f, 0.0048f, 0.0006f,  //
                                        0.0002f, 0.0008f, 0.0086f});
  // The keys must match the setup arguments of the calibrations above. Without a match countsFor
  // adds no offsets and a request for that setup is refused.
  config.setups[1] = setup({0x11, 0x22, 0x33, 0x44}, {12, 9, 15});
  config.setups[2] = setup({0x12, 0x23, 0x34, 0x45}, {10, 11, 14});
  config.setups[3] = setup({0x13, 0x24, 0x35, 0x46}, {8, 13, 12});
  config.setups[4] = setup({0x14, 0x25, 0x36, 0x47}, {14, 7, 16});
  // With targetXyz set below, the first three are replaced by derived counts and only the fourth
  // is reported as it stands.
  config.counts = {0, 0, 0, 4321};
  config.targetXyz = std::array<double, 3>{95.047, 100.0, 108.883};
  config.ambient = 1234;
  return config;
}

std::optional<Fault> parseFault(const std::string& text) {
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() > 4) {
    return std::nullopt;
  }
  Fault fault;
  bool kindFound = false;
  for (const NamedKind& named : kKinds) {
    if (parts[0] == named.name) {
      fault.kind = named.kind;
      kindFound = true;
    }
  }
  if (!kindFound) {
    return std::nullopt;
  }
  // Only onClaim acts on Busy, and the default target "any" covers command frames but not claims.
  // A plain "busy" therefore needs this target to strike; a TARGET in the text still overrides it.
  if (fault.kind == FaultKind::Busy) {
    fault.target = kTargetClaim;
  }
  if (parts.size() > 1) {
    bool targetFound = false;
    for (const NamedTarget& named : kTargets) {
      if (parts[1] == named.name) {
        fault.target = named.target;
        targetFound = true;
      }
    }
    if (!targetFound) {
      const auto opcode = parseNumber(parts[1]);
      if (!opcode || *opcode > 0xFF) {
        return std::nullopt;
      }
      fault.target = static_cast<int>(*opcode);
    }
  }
  if (parts.size() > 2) {
    const auto from = parseNumber(parts[2]);
    // Occurrences are counted from 1, so a FROM of 0 is refused. A COUNT of 0 is accepted below
    // because it means no end.
    if (!from || *from == 0) {
      return std::nullopt;
    }
    fault.fromCall = static_cast<unsigned>(*from);
  }
  if (parts.size() > 3) {
    const auto count = parseNumber(parts[3]);
    if (!count) {
      return std::nullopt;
    }
    fault.count = static_cast<unsigned>(*count);
  }
  return fault;
}

const char* faultKindName(FaultKind kind) {
  for (const NamedKind& named : kKinds) {
    if (named.kind == kind) {
      return named.name;
    }
  }
  return "?";
}

const char* trafficKindName(TrafficRecord::Kind kind) {
  switch (kind) {
    case TrafficRecord::Kind::Connect:
      return "connect";
    case TrafficRecord::Kind::Claim:
      return "claim";
    case TrafficRecord::Kind::Control:
      return "control";
    case TrafficRecord::Kind::BulkOut:
      return "bulk-out";
    case TrafficRecord::Kind::BulkIn:
      return "bulk-in";
    case TrafficRecord::Kind::Release:
      return "release";
    case TrafficRecord::Kind::Disconnect:
      return "disconnect";
  }
  return "?";
}

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Stall:
      return "stall";
    case Outcome::NoAnswer:
      return "no-answer";
    case Outcome::Busy:
      return "busy";
    case Outcome::Gone:
      return "gone";
  }
  return "?";
}

InstrumentModel::InstrumentModel(InstrumentConfig config) : config_(std::move(config)) {}

// Every call counts as an occurrence, even when no fault strikes, so it must be called exactly
// once per step. Claims and open requests have counters of their own and leave the one for "any"
// alone.
FaultKind InstrumentModel::faultFor(int target) {
  const unsigned occurrence = ++occurrences_[target];
  unsigned anyOccurrence = 0;
  const bool isCommand = target <= 0xFF;
  if (isCommand) {
    anyOccurrence = ++occurrences_[kTargetAnyCommand];
  }
  for (const Fault& fault : faults_) {
    unsigned seen = 0;
    if (fault.target == target) {
      seen = occurrence;
    } else if (isCommand && fault.target == kTargetAnyCommand) {
      seen = anyOccurrence;
    } else {
      continue;
    }
    // For "stall:measure:2:1", the first measurement gives seen 1 and passes, the second strikes,
    // and the third fails 3 < 2 + 1.
    if (seen >= fault.fromCall && (fault.count == 0 || seen < fault.fromCall + fault.count)) {
      // The first match ends the search, even one of kind None, which thereby shields its
      // occurrences from faults added later.
      return fault.kind;
    }
  }
  return FaultKind::None;
}

// Drops what an earlier connection left unread and goes back to calibration 0, which a measurement
// uses if no calibration is requested first. Faults, their counters and the presence of the device
// carry over.
void InstrumentModel::onConnect() {
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;
  lastCalibrationIndex_ = 0;
  record({TrafficRecord::Kind::Connect});
}

Outcome InstrumentModel::onClaim(uint8_t interfaceNumber) {
  Outcome outcome = Outcome::Ok;
  if (!present_) {
    // The || stops at a wrong interface number, so such a claim is Busy without counting as an
    // occurrence of "claim".
    outcome = Outcome::Gone;
  } else if (interfaceNumber != ZEL_INTERFACE || faultFor(kTargetClaim) == FaultKind::Busy) {
    outcome = Outcome::Busy;
  }
  TrafficRecord entry{TrafficRecord::Kind::Claim};
  entry.outcome = outcome;
  record(entry);
  return outcome;
}

Outcome InstrumentModel::onControl(const SetupPacket& setup) {
  Outcome outcome = Outcome::Ok;
  if (!present_) {
    outcome = Outcome::Gone;
  } else {
    const bool isOpenRequest = setup.requestType == ZEL_OPEN_REQUEST_TYPE && setup.request == ZEL_OPEN_REQUEST &&
                               setup.value == ZEL_OPEN_REQUEST_VALUE && setup.index == ZEL_OPEN_REQUEST_INDEX &&
                               setup.length == 0;
    // A control request that differs in any field stalls before faultFor is reached, so only
    // genuine open requests advance the "open" counter.
    if (!isOpenRequest) {
      outcome = Outcome::Stall;
    } else {
      switch (faultFor(kTargetOpenRequest)) {
        case FaultKind::Stall:
        case FaultKind::RejectRequest:
          outcome = Outcome::Stall;
          break;
        case FaultKind::NoAnswer:
          outcome = Outcome::NoAnswer;
          break;
        // Here the device vanishes during the request itself and the host sees Gone at once. In
        // onBulkOut the same fault lets the request succeed first.
        case FaultKind::Unplug:
          present_ = false;
          outcome = Outcome::Gone;
          break;
        // The remaining kinds concern claims or bulk replies and leave the open request Ok.
        default:
          break;
      }
    }
  }
  TrafficRecord entry{TrafficRecord::Kind::Control};
  entry.setup = setup;
  entry.outcome = outcome;
  record(entry);
  return outcome;
}

Outcome InstrumentModel::onBulkOut(uint8_t endpoint, const uint8_t* data, size_t length) {
  TrafficRecord entry{TrafficRecord::Kind::BulkOut};
  entry.endpoint = endpoint;
  entry.bytes.assign(data, data + length);
  // Only one reply can wait. A new frame discards an unread one even if the frame itself is then
  // refused.
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;

  if (!present_) {
    entry.outcome = Outcome::Gone;
  } else if (endpoint != ZEL_ENDPOINT_OUT) {
    entry.outcome = Outcome::Stall;
  } else if (length < static_cast<size_t>(ZEL_FRAME_HEADER_SIZE)) {
    // Without a full header there is no reliable tag or length, so the tag is answered as 0, and
    // no fault is consulted or counted.
    pendingReply_ = replyFrame(length > 0 ? data[0] : 0, 0, kStatusBadRequest, {});
  } else {
    const uint8_t opcode = data[ZEL_REQUEST_OPCODE_OFFSET];
    const uint8_t tagLow = data[ZEL_REQUEST_TAG_OFFSET];
    const size_t payloadLength = static_cast<size_t>(readBe16(data + ZEL_REQUEST_LENGTH_OFFSET));
    // Counted before the payload is checked, so a malformed request with a full header uses up an
    // occurrence too.
    const FaultKind fault = faultFor(opcode);
    // The frame is not taken at all: no reply is prepared, and replyData is not called, so a
    // rejected calibration request leaves the selected index as it was.
    if (fault == FaultKind::RejectRequest) {
      entry.outcome = Outcome::Stall;
    } else {
      std::optional<std::vector<uint8_t>> reply;
      // The length stated in the header must equal the bytes that follow it. On a mismatch reply
      // stays empty and the request is answered with an error status.
      if (payloadLength == length - ZEL_FRAME_HEADER_SIZE) {
        reply = replyData(opcode, data + ZEL_FRAME_HEADER_SIZE, payloadLength);
      }
      if (!reply) {
        // Separates a known command with a bad payload from an opcode the model lacks. A command
        // added to replyData must be added here as well, or its bad requests are reported as
        // unknown.
        const bool known = opcode == CMD_GET_ID_TEXT || opcode == CMD_GET_IDENTITY || opcode == CMD_GET_CALIBRATION ||
                           opcode == CMD_GET_SETUP || opcode == CMD_MEASURE || opcode == CMD_READ_AMBIENT;
        pendingReply_ = replyFrame(opcode, tagLow, known ? kStatusBadRequest : kStatusUnknownCommand, {});
      } else {
        std::vector<uint8_t>& bytes = *reply;
        uint8_t status = ZEL_REPLY_STATUS_OK;
        switch (fault) {
          case FaultKind::BadStatus:
            status = kStatusFaulted;
            break;
          case FaultKind::BadChecksum:
            if (!bytes.empty()) {
              // Changes the last data byte whether or not the command's reply has a checksum
              // there; the cast wraps 0xFF to 0x00.
              bytes.back() = static_cast<uint8_t>(bytes.back() + 1);
            }
            break;
          default:
            break;
        }
        pendingReply_ = replyFrame(opcode, tagLow, status, bytes);
        // Applied after the frame is built, so the length field still states the full size: with
        // 10 data bytes it says 10 while 9 or 11 follow.
        if (fault == FaultKind::ShortReply) {
          pendingReply_->pop_back();
        } else if (fault == FaultKind::LongReply) {
          pendingReply_->push_back(0x00);
        }
      }
      // Also set for error replies, so NoAnswer and Stall hold back those too, while the faults
      // that alter bytes affect only regular replies.
      pendingFault_ = fault;
      if (fault == FaultKind::Unplug) {
        // The outcome of this transfer stays Ok because the request was taken; the next onBulkIn
        // finds the device absent and reports Gone.
        present_ = false;
      }
    }
  }
  const Outcome outcome = entry.outcome;
  record(std::move(entry));
  return outcome;
}

// Gives up the pending reply to a single IN transfer. maxLength is only recorded: the bytes
// returned may be longer than the host asked for.
InReply InstrumentModel::onBulkIn(uint8_t endpoint, size_t maxLength) {
  InReply reply;
  if (!present_) {
    reply.outcome = Outcome::Gone;
  } else if (endpoint != ZEL_ENDPOINT_IN) {
    reply.outcome = Outcome::Stall;
  } else if (!pendingReply_ || pendingFault_ == FaultKind::NoAnswer) {
    // A real instrument NAKs until the host gives up.
    reply.outcome = Outcome::NoAnswer;
  } else if (pendingFault_ == FaultKind::Stall) {
    reply.outcome = Outcome::Stall;
  } else {
    reply.bytes = std::move(*pendingReply_);
  }
  // Runs on every path, so a stalled or unanswered read also uses up the reply and a second read
  // gets NoAnswer. The optional needs the reset even after the move, since it would still count as
  // holding a value.
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;

  TrafficRecord entry{TrafficRecord::Kind::BulkIn};
  entry.endpoint = endpoint;
  entry.bytes = reply.bytes;
  entry.requestedLength = maxLength;
  entry.outcome = reply.outcome;
  record(std::move(entry));
  return reply;
}

void InstrumentModel::onRelease(uint8_t interfaceNumber) {
  (void)interfaceNumber;
  record({TrafficRecord::Kind::Release});
}

// The device stays present or absent as it was, and the log is kept, so traffic can be examined
// after the connection has ended.
void InstrumentModel::onDisconnect() {
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;
  record({TrafficRecord::Kind::Disconnect});
}

// Includes frames that were stalled or sent to an absent device, since onBulkOut records the bytes
// before it judges them. Empty frames have no opcode and are skipped.
std::vector<uint8_t> InstrumentModel::commandsReceived() const {
  std::vector<uint8_t> opcodes;
  for (const TrafficRecord& entry : traffic_) {
    if (entry.kind == TrafficRecord::Kind::BulkOut && !entry.bytes.empty()) {
      opcodes.push_back(entry.bytes[0]);
    }
  }
  return opcodes;
}

unsigned InstrumentModel::connections() const {
  unsigned count = 0;
  for (const TrafficRecord& entry : traffic_) {
    if (entry.kind == TrafficRecord::Kind::Control) {
      ++count;
    }
  }
  return count;
}

// Works backwards from a colour to the counts that produce it under the given calibration. It
// falls back to the configured counts when there is no target, the index is out of range or the
// matrix cannot be inverted.
std::array<uint16_t, 4> InstrumentModel::countsFor(uint8_t calibrationIndex) const {
  std::array<uint16_t, 4> counts = config_.counts;
  if (!config_.targetXyz || calibrationIndex >= config_.calibrations.size()) {
    return counts;
  }
  const CalibrationData& cal = config_.calibrations[calibrationIndex];
  std::array<uint8_t, 3> offsets{};
  // A calibration whose setup is missing still yields counts, with offsets of zero.
  const auto found = config_.setups.find(cal.setupArgument);
  if (found != config_.setups.end()) {
    offsets = found->second.countOffsets;
  }
  // Solve matrix × corrected = target by Cramer's rule.
  const auto& m = cal.matrix;
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  // A zero determinant means no unique solution, and dividing by it would give infinities or NaN.
  if (det == 0.0 || !std::isfinite(det)) {
    return counts;
  }
  const auto& t = *config_.targetXyz;
  // Each line replaces one column of the matrix with the target. For default calibration 0 the
  // first channel comes to about 17770.6.
  const double solution[3] = {
      det3(t[0], m[1], m[2], t[1], m[4], m[5], t[2], m[7], m[8]) / det,
      det3(m[0], t[0], m[2], m[3], t[1], m[5], m[6], t[2], m[8]) / det,
      det3(m[0], m[1], t[0], m[3], m[4], t[1], m[6], m[7], t[2]) / det,
  };
  for (int c = 0; c < 3; ++c) {
    // The offset is added after rounding: 17770.6 becomes 17771, and offset 12 of setup 1 makes it
    // 17783.
    double count = std::nearbyint(solution[c]) + offsets[c];
    // Written as a negation so that NaN also becomes 0. Both limits must come before the cast,
    // because converting a double outside the range of uint16_t is undefined.
    if (!(count >= 0.0)) {
      count = 0.0;
    }
    if (count > 65535.0) {
      count = 65535.0;
    }
    counts[c] = static_cast<uint16_t>(count);
  }
  return counts;
}

// Returns nullopt for a refused request, which onBulkOut turns into an error status. A successful
// calibration request changes lastCalibrationIndex_, so a direct call affects later measurements
// as well.
std::optional<std::vector<uint8_t>> InstrumentModel::replyData(uint8_t opcode, const uint8_t* payload, size_t length) {
  switch (opcode) {
    case CMD_GET_ID_TEXT: {
      if (length != 0) {
        return std::nullopt;
      }
      return std::vector<uint8_t>(kIdTextReply, kIdTextReply + ZEL_ID_TEXT_REPLY_SIZE);
    }
    case CMD_GET_IDENTITY: {
      if (length != 0) {
        return std::nullopt;
      }
      // The filler covers the whole reply first; the identity text and the model then overwrite
      // their own places.
      std::vector<uint8_t> data(ZEL_IDENTITY_REPLY_SIZE, kIdentityFiller);
      std::memcpy(data.data() + ZEL_IDENTITY_ID_TEXT_OFFSET, config_.idText.data(), ZEL_ID_TEXT_SIZE);
      data[ZEL_IDENTITY_MODEL_OFFSET] = config_.model;
      return data;
    }
    case CMD_GET_CALIBRATION: {
      // The length is tested before payload[0] is read, and the index bound protects the array
      // access below.
      if (length != static_cast<size_t>(ZEL_CALIBRATION_PAYLOAD_SIZE) || payload[0] >= config_.calibrations.size()) {
        return std::nullopt;
      }
      // Set only once the request is accepted, so a refused index keeps the earlier selection. A
      // fault that spoils the delivery does not undo it.
      lastCalibrationIndex_ = payload[0];
      const CalibrationData& cal = config_.calibrations[payload[0]];
      std::vector<uint8_t> data(ZEL_CALIBRATION_REPLY_SIZE);
      data[0] = cal.leadByte;
      data[ZEL_CALIBRATION_SETUP_ARGUMENT_OFFSET] = cal.setupArgument;
      writeBe16(cal.measureParameter, data.data() + ZEL_CALIBRATION_MEASURE_PARAMETER_OFFSET);
      for (int k = 0; k < ZEL_MATRIX_ELEMENTS; ++k) {
        putLeFloat(cal.matrix[static_cast<size_t>(k)],
                   data.data() + ZEL_CALIBRATION_MATRIX_OFFSET + ZEL_FLOAT_SIZE * k);
      }
      data[ZEL_CALIBRATION_REPLY_SIZE - 2] = cal.trailByte;
      // Must come after every other field is written, as the sum covers all bytes before the last.
      // The trail byte therefore sits at the second-last place.
      sealChecksum(data);
      return data;
    }
    case CMD_GET_SETUP: {
      if (length != static_cast<size_t>(ZEL_SETUP_PAYLOAD_SIZE)) {
        return std::nullopt;
      }
      // The payload is a setup argument, not an index: the default configuration has keys 1 to 4,
      // so 0 is refused.
      const auto found = config_.setups.find(payload[0]);
      if (found == config_.setups.end()) {
        return std::nullopt;
      }
      const SetupData& setup = found->second;
      std::vector<uint8_t> data(ZEL_SETUP_REPLY_SIZE);
      data[0] = setup.leadByte;
      std::memcpy(data.data() + ZEL_SETUP_SETTINGS_OFFSET, setup.measureSettings.data(), ZEL_SETUP_SETTINGS_SIZE);
      std::memcpy(data.data() + ZEL_SETUP_OFFSETS_OFFSET, setup.countOffsets.data(), ZEL_CHANNELS);
      data[ZEL_SETUP_REPLY_SIZE - 2] = setup.trailByte;
      sealChecksum(data);
      return data;
    }
    case CMD_MEASURE: {
      if (length != static_cast<size_t>(ZEL_MEASURE_PAYLOAD_SIZE)) {
        return std::nullopt;
      }
      // Derived afresh for each measurement, so a change made through config() shows in the next
      // reply. Only the payload's length is checked, not its content.
      const std::array<uint16_t, 4> counts = countsFor(lastCalibrationIndex_);
      std::vector<uint8_t> data(ZEL_MEASURE_REPLY_SIZE);
      for (int i = 0; i < ZEL_RAW_COUNTS; ++i) {
        // Counts go out high byte first: 4321 is 0x10E1 and is sent as 10 E1. This reply has no
        // checksum.
        writeBe16(counts[static_cast<size_t>(i)], data.data() + ZEL_COUNT_SIZE * i);
      }
      return data;
    }
    case CMD_READ_AMBIENT: {
      if (length != static_cast<size_t>(ZEL_AMBIENT_PAYLOAD_SIZE) ||
          std::memcmp(payload, ZEL_AMBIENT_PAYLOAD, ZEL_AMBIENT_PAYLOAD_SIZE) != 0) {
        return std::nullopt;
      }
      // Bytes other than the value keep the filler 0x7E. The default ambient 1234 is 0x04D2 and is
      // sent as 04 D2.
      std::vector<uint8_t> data(ZEL_AMBIENT_REPLY_SIZE, 0x7E);
      writeBe16(config_.ambient, data.data() + ZEL_AMBIENT_VALUE_OFFSET);
      return data;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace zel::emulator

// The request state machine: a connection's claim and open request, then
// request frame in, reply frame out, with the faults applied on the way.
#include "emulator/model/instrument_model.h"

#include <cstring>

#include "emulator/model/reply_encoding.h"
#include "emulator/model/wire.h"

namespace zel::emulator {

// The noise is built from config_, not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so config_ has to be declared before
// noise_.
InstrumentModel::InstrumentModel(InstrumentConfig config)
    : config_(std::move(config)), noise_(config_.noisePercent, config_.noiseSeed) {}

void InstrumentModel::showXyz(const std::array<double, 3>& xyz) {
  config_.targetXyz = xyz;
  config_.displayRgb.reset();
  config_.scene.nextColour = config_.scene.colours.size();
}

void InstrumentModel::showOnDisplay(const std::array<double, 3>& rgb, const std::array<double, 3>& xyz) {
  showXyz(xyz);
  config_.displayRgb = rgb;
}

void InstrumentModel::showCounts(const std::array<uint16_t, 4>& counts) {
  config_.counts = counts;
  config_.targetXyz.reset();
  config_.displayRgb.reset();
  config_.scene.nextColour = config_.scene.colours.size();
}

void InstrumentModel::showAmbient(uint16_t ambient) {
  config_.ambient = ambient;
  // Ends only the ambient part of the scene; its colours have a position of their own and go on.
  config_.scene.nextAmbient = config_.scene.ambients.size();
}

// A new connection starts without a waiting reply and with calibration 0 until the host asks for
// another. The fault counts, the scene's position and the noise generator carry on from the
// connection before.
void InstrumentModel::onConnect() {
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;
  lastCalibrationIndex_ = 0;
  record({TrafficRecord::Kind::Connect});
}

Outcome InstrumentModel::onClaim(uint8_t interfaceNumber) {
  Outcome outcome = Outcome::Ok;
  if (!present_) {
    outcome = Outcome::Gone;
  } else if (interfaceNumber != wire::kInterface || faults_.next(kTargetClaim) == FaultKind::Busy) {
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
    const bool isOpenRequest = setup.requestType == wire::kOpenRequestType && setup.request == wire::kOpenRequest &&
                               setup.value == wire::kOpenRequestValue && setup.index == wire::kOpenRequestIndex &&
                               setup.length == wire::kOpenRequestLength;
    // All five fields must match. A request that differs in one of them is stalled and does not
    // count as an occurrence of the open target.
    if (!isOpenRequest) {
      outcome = Outcome::Stall;
    } else {
      switch (faults_.next(kTargetOpenRequest)) {
        case FaultKind::Stall:
        case FaultKind::RejectRequest:
          outcome = Outcome::Stall;
          break;
        case FaultKind::NoAnswer:
          outcome = Outcome::NoAnswer;
          break;
        case FaultKind::Unplug:
          present_ = false;
          outcome = Outcome::Gone;
          break;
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
  // Cleared before any check, so even a frame that is then refused discards a reply the host has
  // not read.
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;
  pendingDelayMs_ = 0;

  if (!present_) {
    entry.outcome = Outcome::Gone;
  } else if (endpoint != wire::kEndpointRequest) {
    entry.outcome = Outcome::Stall;
  } else if (length < wire::kHeaderSize) {
    // A frame too short for a header still gets an answer, with its first byte as the opcode, or 0
    // when it is empty, and tag 0. It does not reach the fault schedule.
    pendingReply_ = replyFrame(length > 0 ? data[0] : 0, 0, kStatusBadRequest, {});
  } else {
    const uint8_t opcode = data[wire::kOpcodeAt];
    const uint8_t tagLow = data[wire::kTagAt];
    const size_t payloadLength = wire::getBe16(data + wire::kLengthAt);
    // Counts every frame with a whole header, also one with an unknown opcode or a wrong length.
    // Asking before the command runs means that a rejected measurement uses up no scene line and
    // no noise.
    const FaultKind fault = faults_.next(opcode);
    if (fault == FaultKind::RejectRequest) {
      entry.outcome = Outcome::Stall;
    } else {
      std::optional<std::vector<uint8_t>> reply;
      // The length in the header must equal the bytes that follow it. On a mismatch the command
      // does not run and changes no state, and the host gets an error status.
      if (payloadLength == length - wire::kHeaderSize) {
        reply = replyData(opcode, data + wire::kHeaderSize, payloadLength);
      }
      if (!reply) {
        const bool known = wire::findCommand(opcode) != nullptr;
        pendingReply_ = replyFrame(opcode, tagLow, known ? kStatusBadRequest : kStatusUnknownCommand, {});
      } else {
        std::vector<uint8_t>& bytes = *reply;
        uint8_t status = wire::kStatusAccepted;
        switch (fault) {
          case FaultKind::BadStatus:
            status = kStatusFaulted;
            break;
          case FaultKind::BadChecksum:
            if (!bytes.empty()) {
              // The cast lets 0xFF wrap to 0x00, so the byte differs from the right one in every
              // case.
              bytes.back() = static_cast<uint8_t>(bytes.back() + 1);
            }
            break;
          default:
            break;
        }
        pendingReply_ = replyFrame(opcode, tagLow, status, bytes);
        // The frame is cut or extended only after replyFrame has built it from the full data, so
        // its length no longer fits what was encoded.
        if (fault == FaultKind::ShortReply) {
          pendingReply_->pop_back();
        } else if (fault == FaultKind::LongReply) {
          pendingReply_->push_back(0x00);
        }
      }
      // NoAnswer and Stall take effect in onBulkIn, when the host reads. The command has run by
      // then, so a measurement whose reply is lost has still moved the scene on.
      pendingFault_ = fault;
      // Goes by the opcode alone, so an error reply to one of these commands carries the delay as
      // well.
      if (opcode == wire::kOpMeasure) {
        pendingDelayMs_ = config_.measureDelayMs;
      } else if (opcode == wire::kOpAmbient) {
        pendingDelayMs_ = config_.ambientDelayMs;
      }
      if (fault == FaultKind::Unplug) {
        // The request itself still succeeds; the host learns of the loss from its next transfer,
        // which gives Gone.
        present_ = false;
      }
    }
  }
  // Copied out first, because the entry is moved into the record below.
  const Outcome outcome = entry.outcome;
  entry.replyDelayMs = pendingDelayMs_;
  record(std::move(entry));
  return outcome;
}

// Hands over the reply that onBulkOut prepared. maxLength does not shorten it here and is only
// recorded.
InReply InstrumentModel::onBulkIn(uint8_t endpoint, size_t maxLength) {
  InReply reply;
  if (!present_) {
    reply.outcome = Outcome::Gone;
  } else if (endpoint != wire::kEndpointReply) {
    reply.outcome = Outcome::Stall;
  } else if (!pendingReply_ || pendingFault_ == FaultKind::NoAnswer) {
    // A real instrument NAKs until the host gives up.
    reply.outcome = Outcome::NoAnswer;
  } else if (pendingFault_ == FaultKind::Stall) {
    reply.outcome = Outcome::Stall;
  } else {
    reply.bytes = std::move(*pendingReply_);
  }
  // A read uses up the reply and its fault whatever the outcome, even on a wrong endpoint, so a
  // second read without a new request gets NoAnswer.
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

void InstrumentModel::onDisconnect() {
  pendingReply_.reset();
  pendingFault_ = FaultKind::None;
  record({TrafficRecord::Kind::Disconnect});
}

// Takes the first byte of every recorded request frame, including those that were stalled or sent
// after an unplug.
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
    // Counts control transfers, with any outcome, rather than Connect entries: a connection that
    // never sends one is not counted.
    if (entry.kind == TrafficRecord::Kind::Control) {
      ++count;
    }
  }
  return count;
}

std::optional<std::vector<uint8_t>> InstrumentModel::replyData(uint8_t opcode, const uint8_t* payload, size_t length) {
  const wire::Command* command = wire::findCommand(opcode);
  if (command == nullptr || length != command->payloadSize) {
    return std::nullopt;
  }
  switch (opcode) {
    case wire::kOpIdText:
      return encodeIdText();
    case wire::kOpIdentity:
      return encodeIdentity(config_);
    case wire::kOpCalibration:
      if (payload[0] >= config_.calibrations.size()) {
        return std::nullopt;
      }
      lastCalibrationIndex_ = payload[0];
      return encodeCalibration(config_.calibrations[payload[0]]);
    case wire::kOpSetup: {
      const auto found = config_.setups.find(payload[0]);
      if (found == config_.setups.end()) {
        return std::nullopt;
      }
      return encodeSetup(found->second);
    }
    case wire::kOpMeasure: {
      Scene& scene = config_.scene;
      if (scene.nextColour < scene.colours.size()) {
        const SceneLine& next = scene.colours[scene.nextColour++];
        if (next.kind == SceneLine::Kind::Counts) {
          config_.counts = next.counts;
          config_.targetXyz.reset();
        } else {
          config_.targetXyz = next.xyz;
        }
        config_.displayRgb.reset();
        if (next.fromDisplay) {
          config_.displayRgb = next.rgb;
        }
      }
      std::array<uint16_t, 4> counts = countsFor(lastCalibrationIndex_);
      noise_.apply(counts, offsetsFor(config_, lastCalibrationIndex_),
                   config_.calibrations[lastCalibrationIndex_].matrix);
      return encodeCounts(counts);
    }
    case wire::kOpAmbient:
      if (std::memcmp(payload, wire::kAmbientPayload, sizeof wire::kAmbientPayload) != 0) {
        return std::nullopt;
      }
      if (config_.scene.nextAmbient < config_.scene.ambients.size()) {
        config_.ambient = config_.scene.ambients[config_.scene.nextAmbient++];
      }
      return encodeAmbient(config_.ambient);
    default:
      return std::nullopt;
  }
}

}  // namespace zel::emulator

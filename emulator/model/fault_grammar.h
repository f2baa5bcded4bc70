// The faults the emulated instrument can be told to show, and their
// written form KIND[:TARGET[:FROM[:COUNT]]], e.g. "no-answer:measure:2".
#pragma once

#include <optional>
#include <string>

namespace zel::emulator {

enum class FaultKind {
  None,
  NoAnswer,       // the reply never comes (the host times out)
  Stall,          // the step is stalled (reply endpoint, or the open request)
  RejectRequest,  // the request frame is stalled on the OUT endpoint
  ShortReply,     // one byte fewer than the command's reply
  LongReply,      // one byte more than the command's reply
  BadStatus,      // status byte 1 in the reply header
  BadChecksum,    // the reply's last byte is one off
  Unplug,         // the instrument vanishes after taking the request
  Busy,           // interface 0 is held by someone else
};

// Targets that are not opcodes.
constexpr int kTargetOpenRequest = 0x100;  // the vendor request of a connection
constexpr int kTargetClaim = 0x101;        // claiming interface 0
constexpr int kTargetAnyCommand = 0x102;   // every command frame

struct Fault {
  FaultKind kind = FaultKind::None;
  int target = kTargetAnyCommand;  // an opcode or one of the targets above
  unsigned fromCall = 1;           // the first occurrence (1-based, counted since the
                                   // model was made or its faults last cleared) it strikes
  unsigned count = 0;              // how many occurrences; 0 = all from then on
};

struct FaultParse {
  std::optional<Fault> fault;
  std::string error;  // why the text was refused; empty when it was read
};

// TARGET is a command name (id-text, identity, calibration, setup, measure,
// ambient), "open", "claim", "any" or an opcode like 0xd2; numbers are
// decimal or 0x hex. A kind that cannot happen at its target (busy at a
// command, a checksum fault on a reply without one, ...) is refused.
FaultParse readFault(const std::string& text);
// readFault without the reason.
std::optional<Fault> parseFault(const std::string& text);

const char* faultKindName(FaultKind kind);

// Which kinds apply to which targets, in words, for messages and --help.
extern const char* const kFaultTargetsHelp;

}  // namespace zel::emulator

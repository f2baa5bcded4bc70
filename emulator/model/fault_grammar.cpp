// The fault grammar: reading KIND[:TARGET[:FROM[:COUNT]]] and writing it back.
#include "emulator/model/fault_grammar.h"

#include <cstdint>
#include <vector>

#include "emulator/model/wire.h"
#include "text/list_syntax.h"
#include "text/number_syntax.h"

namespace zel::emulator {

namespace {

struct NamedKind {
  const char* name;
  FaultKind kind;
};

// Read in both directions, by readFault from name to kind and by faultKindName from kind to name.
// A kind without a row here could not be written in a fault and would be named "?".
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

// Copies the pieces into strings of their own. readFault reads the first piece without a check, so
// the list must hold at least one.
std::vector<std::string> split(const std::string& text, char separator) {
  const std::vector<std::string_view> views = zel::text::splitList(text, separator);
  return std::vector<std::string>(views.begin(), views.end());
}

// Nothing here is not yet an error: readFault then tries the text as a number.
std::optional<int> targetByName(const std::string& name) {
  if (name == "open") {
    return kTargetOpenRequest;
  }
  if (name == "claim") {
    return kTargetClaim;
  }
  if (name == "any") {
    return kTargetAnyCommand;
  }
  for (const wire::Command& command : wire::kCommands) {
    if (name == command.name) {
      return command.opcode;
    }
  }
  return std::nullopt;
}

// Whether the instrument can show `kind` at `target`.
bool applies(FaultKind kind, int target) {
  switch (kind) {
    case FaultKind::None:
      return true;
    case FaultKind::Busy:
      return target == kTargetClaim;
    case FaultKind::Stall:
    case FaultKind::NoAnswer:
    case FaultKind::Unplug:
      // Opcodes are not looked up here, so these kinds are also accepted for an opcode that no
      // command has.
      return target != kTargetClaim;
    case FaultKind::RejectRequest:
    case FaultKind::ShortReply:
    case FaultKind::LongReply:
    case FaultKind::BadStatus:
      return target != kTargetClaim && target != kTargetOpenRequest;
    case FaultKind::BadChecksum: {
      // Must come before the cast: the targets that are not opcodes would lose their high byte,
      // and 0x102 (any) would be looked up as opcode 0x02. It also means that bad-checksum needs a
      // TARGET, since the default any is refused.
      if (target < 0 || target > 0xFF) {
        return false;
      }
      const wire::Command* command = wire::findCommand(static_cast<uint8_t>(target));
      return command != nullptr && command->checksummed;
    }
  }
  return false;
}

FaultParse refuse(const std::string& why) { return FaultParse{std::nullopt, why}; }

}  // namespace

const char* const kFaultTargetsHelp =
    "claim takes busy; open takes stall, no-answer, unplug; a command (or any) takes no-answer, stall, "
    "reject-request, short-reply, long-reply, bad-status, unplug; bad-checksum only calibration and setup, "
    "the replies that carry a checksum";

// Fields left out keep the defaults of Fault: "no-answer:measure:2" strikes every measurement from
// the second on, because count stays 0.
FaultParse readFault(const std::string& text) {
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() > 4) {
    return refuse("a fault is KIND[:TARGET[:FROM[:COUNT]]]");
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
    return refuse("unknown fault kind '" + parts[0] + "'");
  }
  // The default target any would be refused for busy, so a bare "busy" is moved to the claim. A
  // TARGET in the text still replaces this.
  if (fault.kind == FaultKind::Busy) {
    fault.target = kTargetClaim;
  }
  if (parts.size() > 1) {
    const auto named = targetByName(parts[1]);
    if (named) {
      fault.target = *named;
    } else {
      // The limit of 0xFF keeps the special targets from 0x100 up out of reach of a number; they
      // can only be given by name.
      const auto opcode = zel::text::parseNumber(parts[1], 0xFF);
      if (!opcode) {
        return refuse("unknown fault target '" + parts[1] +
                      "' (a command name, open, claim, any, or an opcode 0 to 0xff)");
      }
      fault.target = static_cast<int>(*opcode);
    }
  }
  // Waits until both kind and target are settled. Without a TARGET the refused one can only be
  // any, since a bare busy already stands at the claim, hence the fixed word in the message.
  if (!applies(fault.kind, fault.target)) {
    const std::string where = parts.size() > 1 ? parts[1] : "any";
    return refuse(std::string(faultKindName(fault.kind)) + " cannot happen at " + where + ": " + kFaultTargetsHelp);
  }
  if (parts.size() > 2) {
    const auto from = zel::text::parseNumber(parts[2], UINT32_MAX);
    // Occurrences are counted from 1, so a FROM of 0 names none of them.
    if (!from || *from == 0) {
      return refuse("FROM is a number from 1 to 4294967295, not '" + parts[2] + "'");
    }
    fault.fromCall = static_cast<unsigned>(*from);
  }
  if (parts.size() > 3) {
    const auto count = zel::text::parseNumber(parts[3], UINT32_MAX);
    // Unlike FROM, 0 is valid here and means no end. "busy:claim:1:2" refuses the first two claims
    // and lets the third through.
    if (!count) {
      return refuse("COUNT is a number from 0 to 4294967295, not '" + parts[3] + "'");
    }
    fault.count = static_cast<unsigned>(*count);
  }
  return FaultParse{fault, ""};
}

std::optional<Fault> parseFault(const std::string& text) { return readFault(text).fault; }

const char* faultKindName(FaultKind kind) {
  for (const NamedKind& named : kKinds) {
    if (named.kind == kind) {
      return named.name;
    }
  }
  return "?";
}

}  // namespace zel::emulator

// How an in-process libusb stand-in (the libusb-1.0 stand-in, the unit
// tests' fake libusb, the benchmarks' replaying one) reports the instrument
// model's outcome of a step: the result the real libusb gives for the same
// device behaviour.
#pragma once

#include <libusb.h>

#include "emulator/model/traffic.h"

namespace zel::emulator {

inline int toLibusb(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return LIBUSB_SUCCESS;
    case Outcome::Stall:
      return LIBUSB_ERROR_PIPE;
    case Outcome::NoAnswer:
      return LIBUSB_ERROR_TIMEOUT;
    case Outcome::Busy:
      return LIBUSB_ERROR_BUSY;
    case Outcome::Gone:
      return LIBUSB_ERROR_NO_DEVICE;
  }
  return LIBUSB_ERROR_OTHER;
}

}  // namespace zel::emulator

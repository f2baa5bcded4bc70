// A lean libusb for measuring the library's own cost. It first records what
// the instrument model answers to one call's traffic, then replays those
// replies, in order and round and round, with no model, log or allocation
// behind it: what is left in a measurement is the library's work.
#pragma once

#include "emulator/model/instrument_model.h"

namespace replayusb {

// From now on every libusb call goes to `model`, and the replies of the bulk
// IN transfers are kept in a fixed table (the previous recording is dropped).
void record(zel::emulator::InstrumentModel& model);

// From now on the calls touch no model: opening, claiming, the open request,
// releasing and closing succeed, every OUT transfer takes all its bytes and
// every IN transfer delivers the next recorded reply. Aborts when nothing
// was recorded.
void replay();

// How many IN replies the recording holds.
int recordedReplies();

// Calls to the libusb entry points since the last record(), all of them.
unsigned long callsMade();

}  // namespace replayusb

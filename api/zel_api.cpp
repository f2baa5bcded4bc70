// The six exported calls.
#include "api/scale.h"
#include "api/state.h"
#include "instrument/ambient.h"
#include "instrument/identity.h"
#include "instrument/measurement.h"
#include "link/connection.h"
#include "link/result.h"
#include "zel.h"

using zel::state;

// measureXyz's result for an index that does not exist carries the code the
// host is then given (instrument/measurement.h).
static_assert(zel::kMeasureIndexOutOfRange == static_cast<int>(ZEL_ERR_INVALID_PARAMETER),
              "an index out of range is reported as an invalid parameter");

namespace {

// Replaces code and flag together, so no half of an earlier error survives, and returns 0 so that
// callers can refuse in one statement.
uint8_t refuse(uint32_t code, uint32_t flag) {
  state.apiError = zel::ErrorPair{code, flag};
  return 0;
}

// A failed instrument operation reports the link's reason to the host.
uint8_t refuseWithLinkError() {
  zel::copyLinkError(&state.apiError.code, &state.apiError.flag);
  return 0;
}

// The presence check: a connection can be opened; nothing is sent over it.
int checkPresence() {
  zel::DeviceConnection connection = nullptr;
  if (zel::openConnection(&connection) != zel::kLinkOk) {
    return zel::kLinkFailed;
  }
  zel::closeConnection(connection);
  return zel::kLinkOk;
}

}  // namespace

extern "C" {

uint8_t ZEL_Startup(DeviceInfo* info, uint16_t productId) {
  if (info == nullptr) {
    return refuse(ZEL_ERR_INVALID_PARAMETER, 1);
  }
  if (state.started != 0) {
    return refuse(ZEL_ERR_ALREADY_STARTED, 0);
  }
  state.productId = productId;
  uint8_t idText[zel::ZEL_ID_TEXT_SIZE];
  uint8_t model = 0;
  if (checkPresence() != zel::kLinkOk || zel::readIdentity(idText, model) != zel::kLinkOk) {
    return refuseWithLinkError();
  }
  state.model = model;
  state.started = 1;
  info->infoVersion = ZEL_INFO_VERSION;
  info->model = model;
  static_assert(sizeof info->idText == sizeof idText, "idText sizes must agree");
  for (int32_t i = 0; i < zel::ZEL_ID_TEXT_SIZE; ++i) {
    info->idText[i] = idText[i];
  }
  return 1;
}

// Only started is cleared. The calibration index and the last error carry over into the next
// start.
void ZEL_Shutdown(void) { state.started = 0; }

uint8_t ZEL_UseCalibration(int32_t index) {
  // The flag is cleared on every path, the successful one included.
  state.apiError.flag = 0;
  if (state.started == 0) {
    state.apiError.code = ZEL_ERR_NOT_STARTED;
    return 0;
  }
  if (state.model != ZEL_MODEL_WITH_CALIBRATIONS) {
    state.apiError.code = ZEL_ERR_CALIBRATION_NOT_SUPPORTED;
    return 0;
  }
  // Any index is accepted here; an index of 7 returns 1 now and is refused by the next ZEL_GetXYZ.
  state.calibrationIndex = index;
  return 1;
}

uint8_t ZEL_GetXYZ(int32_t* x, int32_t* y, int32_t* z) {
  if (state.started == 0) {
    return refuse(ZEL_ERR_NOT_STARTED, 0);
  }
  if (x == nullptr || y == nullptr || z == nullptr) {
    return refuse(ZEL_ERR_INVALID_PARAMETER, 0);
  }
  zel::XyzTriple xyz;
  const int result = zel::measureXyz(xyz, static_cast<uint32_t>(state.calibrationIndex));
  if (result == zel::kMeasureIndexOutOfRange) {
    return refuse(ZEL_ERR_INVALID_PARAMETER, 0);
  }
  if (result != zel::kLinkOk) {
    return refuseWithLinkError();
  }
  *x = zel::toThousandths(xyz.x);
  *y = zel::toThousandths(xyz.y);
  *z = zel::toThousandths(xyz.z);
  return 1;
}

uint8_t ZEL_ReadAmbientLightLevel(uint16_t* level) {
  if (state.started == 0) {
    return refuse(ZEL_ERR_NOT_STARTED, 0);
  }
  if (level == nullptr) {
    return refuse(ZEL_ERR_INVALID_PARAMETER, 0);
  }
  double reading = 0.0;
  if (zel::readAmbient(reading) != zel::kAmbientTaken) {
    return refuseWithLinkError();
  }
  // The reading is a whole number from 0 to 65535: its low 16 bits are the
  // instrument's value.
  *level = static_cast<uint16_t>(static_cast<int32_t>(reading) & 0xFFFF);
  return 1;
}

// Reading the error does not clear it, and a successful reading or start leaves it too, so the
// code means something only after a call returned 0.
uint32_t ZEL_GetDetailedError(uint8_t* flagOut) {
  if (flagOut != nullptr) {
    *flagOut = static_cast<uint8_t>(state.apiError.flag & 0xFFu);
  }
  return state.apiError.code;
}

}  // extern "C"

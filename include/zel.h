/*
 * libzel: readings from one USB colorimeter through libusb-1.0.
 *
 * The library keeps one process-wide state record and holds no USB resource
 * between calls: every call that needs the instrument opens a connection,
 * runs its commands and closes the connection before it returns. Calls are
 * made one at a time, from one thread at a time; the library takes no lock.
 *
 * Every call that can fail returns 1 for success and 0 for failure. After a
 * failure, ZEL_GetDetailedError() returns the reason (one of the ZEL_ERR_
 * codes below) and its flag byte. A successful call leaves the last recorded
 * error in place, so the error describes the call just made only when that
 * call returned 0. Outputs are written only on success.
 *
 * Usable from C (C99 or later) and C++.
 */
#ifndef ZEL_H
#define ZEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the calls use the C calling convention (cdecl, the compilers'
 * default, also for 32-bit hosts), and zel.dll exports them under these
 * plain names. */
#if defined(__GNUC__)
#define ZEL_API __attribute__((visibility("default")))
#else
#define ZEL_API
#endif

/* Error codes returned by ZEL_GetDetailedError(). */
#define ZEL_OK 0x00000000u
/* The call needs a library started with ZEL_Startup(). */
#define ZEL_ERR_NOT_STARTED 0x00010001u
/* A pointer the call needs is null, or (reading calls) the chosen
 * calibration index lies outside 0 to 3. */
#define ZEL_ERR_INVALID_PARAMETER 0x00010002u
/* Sending a command to the instrument failed. */
#define ZEL_ERR_WRITE_FAILED 0x00010003u
/* Receiving a reply failed: transfer error, time-out, a reply of the wrong
 * length, or a reply whose status byte reports an error. */
#define ZEL_ERR_READ_FAILED 0x00010005u
/* Calibration choice offered to an instrument whose model is not 11. */
#define ZEL_ERR_CALIBRATION_NOT_SUPPORTED 0x0001000Au
/* libusb could not be initialised. */
#define ZEL_ERR_USB_INIT_FAILED 0x00010011u
/* No instrument with the vendor ID and product ID was found and opened. */
#define ZEL_ERR_DEVICE_NOT_FOUND 0x00010012u
/* Interface 0 of the instrument could not be claimed (often: in use). */
#define ZEL_ERR_CLAIM_FAILED 0x00010013u
/* The instrument did not accept the request that opens a connection. */
#define ZEL_ERR_CONTROL_REQUEST_FAILED 0x00010014u
/* A calibration or setup record arrived with a wrong checksum. */
#define ZEL_ERR_CHECKSUM 0x00010015u
/* ZEL_Startup() while the library is already started. */
#define ZEL_ERR_ALREADY_STARTED 0x00020001u

/* One case of zel_error_name(): the code's value, and its macro name as the
 * text (# makes the name a string before the name is replaced by its
 * value), so that no name is written twice. */
#define ZEL_NAME_CASE_(code) \
  case code:                 \
    return #code

/*
 * Returns the name of an error code as this header spells it: "ZEL_OK" for
 * 0, "ZEL_ERR_DEVICE_NOT_FOUND" for 0x00010012, and "unknown error" for a
 * value that is none of the codes above; a constant string in every case.
 * Defined here and compiled into the caller: the library exports nothing
 * for it and holds no text of its own.
 */
static inline const char* zel_error_name(uint32_t code) {
  switch (code) {
    ZEL_NAME_CASE_(ZEL_OK);
    ZEL_NAME_CASE_(ZEL_ERR_NOT_STARTED);
    ZEL_NAME_CASE_(ZEL_ERR_INVALID_PARAMETER);
    ZEL_NAME_CASE_(ZEL_ERR_WRITE_FAILED);
    ZEL_NAME_CASE_(ZEL_ERR_READ_FAILED);
    ZEL_NAME_CASE_(ZEL_ERR_CALIBRATION_NOT_SUPPORTED);
    ZEL_NAME_CASE_(ZEL_ERR_USB_INIT_FAILED);
    ZEL_NAME_CASE_(ZEL_ERR_DEVICE_NOT_FOUND);
    ZEL_NAME_CASE_(ZEL_ERR_CLAIM_FAILED);
    ZEL_NAME_CASE_(ZEL_ERR_CONTROL_REQUEST_FAILED);
    ZEL_NAME_CASE_(ZEL_ERR_CHECKSUM);
    ZEL_NAME_CASE_(ZEL_ERR_ALREADY_STARTED);
    default:
      return "unknown error";
  }
}
#undef ZEL_NAME_CASE_

/* Model byte of the instruments that accept ZEL_UseCalibration(). */
#define ZEL_MODEL_WITH_CALIBRATIONS 11
/* Value of DeviceInfo.infoVersion. */
#define ZEL_INFO_VERSION 0x0101

/* What ZEL_Startup() reports about the instrument: 12 bytes, no padding,
 * 16-bit fields in the host's byte order. Owned by the caller. */
typedef struct DeviceInfo {
  uint16_t infoVersion; /* offset 0: always ZEL_INFO_VERSION */
  uint16_t model;       /* offset 2: the model byte, 0 to 255 */
  uint8_t idText[8];    /* offset 4: identification bytes, not terminated */
} DeviceInfo;

/* Compile-time layout checks that work in C99 and C++. */
typedef char zel_device_info_size_is_12[(sizeof(DeviceInfo) == 12) ? 1 : -1];
typedef char zel_device_info_model_at_2[(offsetof(DeviceInfo, model) == 2) ? 1 : -1];
typedef char zel_device_info_id_text_at_4[(offsetof(DeviceInfo, idText) == 4) ? 1 : -1];

/*
 * Starts the library for the instrument with USB product ID productId (the
 * vendor ID is fixed when the library is built). Opens one connection as a
 * presence check, then reads the instrument's identity in a second one.
 *
 * Returns 1: the library is started and *info holds the identity.
 * Returns 0, *info untouched, and leaves for ZEL_GetDetailedError():
 *   ZEL_ERR_INVALID_PARAMETER, flag 1   info is null
 *   ZEL_ERR_ALREADY_STARTED, flag 0     already started (the product ID in
 *                                       use does not change)
 *   ZEL_ERR_USB_INIT_FAILED .. ZEL_ERR_CONTROL_REQUEST_FAILED, flag 1
 *                                       a connection could not be opened
 *   ZEL_ERR_WRITE_FAILED or ZEL_ERR_READ_FAILED, flag 1
 *                                       an identity command failed
 * May wait up to 5000 ms for each USB step of each connection.
 */
ZEL_API uint8_t ZEL_Startup(DeviceInfo* info, uint16_t productId);

/*
 * Marks the library stopped. Touches no device, cannot fail, records
 * nothing; the chosen calibration index and the last error stay.
 */
ZEL_API void ZEL_Shutdown(void);

/*
 * Chooses which of the instrument's calibration records (0 to 3) readings
 * use; index 0 until one is chosen, and the choice outlives ZEL_Shutdown().
 * The index is stored as given: an index outside 0 to 3 is refused by each
 * ZEL_GetXYZ(). Always sets the error flag to 0, also on success.
 *
 * Returns 1: index stored.
 * Returns 0 and leaves:
 *   ZEL_ERR_NOT_STARTED, flag 0                the library is not started
 *   ZEL_ERR_CALIBRATION_NOT_SUPPORTED, flag 0  the model is not 11
 */
ZEL_API uint8_t ZEL_UseCalibration(int32_t index);

/*
 * Takes one measurement with the chosen calibration and stores CIE X, Y and
 * Z in thousandths (truncated toward zero; INT32_MIN for a value that is not
 * a number or does not fit in 32 bits). Reads the instrument's calibration
 * and setup records afresh every time.
 *
 * Returns 1: *x, *y, *z hold the reading.
 * Returns 0, outputs untouched, and leaves:
 *   ZEL_ERR_NOT_STARTED, flag 0        the library is not started
 *   ZEL_ERR_INVALID_PARAMETER, flag 0  x, y or z is null, or the chosen
 *                                      calibration index is outside 0 to 3
 *   a link code, flag 1                opening the connection or a command
 *                                      failed (ZEL_ERR_CHECKSUM included)
 */
ZEL_API uint8_t ZEL_GetXYZ(int32_t* x, int32_t* y, int32_t* z);

/*
 * Reads the instrument's ambient-light sensor: a 16-bit value, no unit.
 *
 * Returns 1: *level holds the value (0 is a valid reading).
 * Returns 0, *level untouched, and leaves:
 *   ZEL_ERR_NOT_STARTED, flag 0        the library is not started
 *   ZEL_ERR_INVALID_PARAMETER, flag 0  level is null
 *   a link code, flag 1                opening the connection or the
 *                                      command failed
 */
ZEL_API uint8_t ZEL_ReadAmbientLightLevel(uint16_t* level);

/*
 * Returns the code of the last recorded failure (ZEL_OK if none ever was)
 * and, when flagOut is not null, stores its flag byte there. Allowed at any
 * time; changes nothing, so repeated calls give the same answer.
 */
ZEL_API uint32_t ZEL_GetDetailedError(uint8_t* flagOut);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_H */

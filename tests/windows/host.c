/* A Windows host of zel.dll, built two ways: with ZEL_HOST_LOADS_AT_RUN_TIME
 * it loads the DLL with LoadLibrary and finds the six calls with
 * GetProcAddress, otherwise it is linked through the import library. It
 * runs where no instrument can be reached (Wine has no USB), so every call
 * must fail the documented way and leave the documented code.
 *
 *   host [PATH-OF-zel.dll]   (run-time loading; "zel.dll" when left out)
 *   host --reading [PATH]    under zel-emulate.exe: start, take a reading
 *                            and the ambient level, and print them
 *
 * Exits 0 when every call behaved as documented. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "zel.h"

typedef uint8_t (*StartupCall)(DeviceInfo*, uint16_t);
typedef void (*ShutdownCall)(void);
typedef uint8_t (*UseCalibrationCall)(int32_t);
typedef uint8_t (*GetXyzCall)(int32_t*, int32_t*, int32_t*);
typedef uint8_t (*ReadAmbientLightLevelCall)(uint16_t*);
typedef uint32_t (*GetDetailedErrorCall)(uint8_t*);

typedef struct Calls {
  StartupCall startup;
  ShutdownCall shutdown;
  UseCalibrationCall useCalibration;
  GetXyzCall getXyz;
  ReadAmbientLightLevelCall readAmbientLightLevel;
  GetDetailedErrorCall getDetailedError;
} Calls;

static int failures = 0;

#ifdef ZEL_HOST_LOADS_AT_RUN_TIME
/* GetProcAddress hands out one generic pointer type; void (*)(void) is the
 * neutral step between it and the call's own type. */
typedef void (*AnyCall)(void);

static AnyCall findCall(HMODULE module, const char* name) {
  AnyCall call = (AnyCall)GetProcAddress(module, name);
  if (call == NULL) {
    printf("GetProcAddress(\"%s\") failed: error %lu\n", name, (unsigned long)GetLastError());
    ++failures;
  }
  return call;
}

static int loadCalls(Calls* calls, const char* path) {
  /* Given a folder, the DLL's own folder is searched for libusb-1.0.dll. */
  const DWORD flags = (strchr(path, '\\') || strchr(path, '/')) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  HMODULE module = LoadLibraryExA(path, NULL, flags);
  if (module == NULL) {
    printf("LoadLibrary(\"%s\") failed: error %lu\n", path, (unsigned long)GetLastError());
    return 0;
  }
  calls->startup = (StartupCall)findCall(module, "ZEL_Startup");
  calls->shutdown = (ShutdownCall)findCall(module, "ZEL_Shutdown");
  calls->useCalibration = (UseCalibrationCall)findCall(module, "ZEL_UseCalibration");
  calls->getXyz = (GetXyzCall)findCall(module, "ZEL_GetXYZ");
  calls->readAmbientLightLevel = (ReadAmbientLightLevelCall)findCall(module, "ZEL_ReadAmbientLightLevel");
  calls->getDetailedError = (GetDetailedErrorCall)findCall(module, "ZEL_GetDetailedError");
  if (failures > 0) {
    return 0;
  }
  printf("zel.dll loaded with LoadLibrary; the six calls found with GetProcAddress\n");
  return 1;
}
#else
static int loadCalls(Calls* calls, const char* path) {
  (void)path;
  calls->startup = ZEL_Startup;
  calls->shutdown = ZEL_Shutdown;
  calls->useCalibration = ZEL_UseCalibration;
  calls->getXyz = ZEL_GetXYZ;
  calls->readAmbientLightLevel = ZEL_ReadAmbientLightLevel;
  calls->getDetailedError = ZEL_GetDetailedError;
  printf("zel.dll linked through its import library\n");
  return 1;
}
#endif

/* Prints the error left behind; counts a failure when it is not the one
 * documented. */
static void expectLastError(const Calls* calls, const char* what, uint32_t code, uint8_t flag) {
  uint8_t gotFlag = 0xA5;
  const uint32_t gotCode = calls->getDetailedError(&gotFlag);
  const int ok = gotCode == code && gotFlag == flag;
  printf("%-56s error 0x%08lX flag %u%s\n", what, (unsigned long)gotCode, (unsigned)gotFlag,
         ok ? "" : "  <- unexpected");
  if (!ok) {
    printf("  expected: error 0x%08lX flag %u\n", (unsigned long)code, (unsigned)flag);
    ++failures;
  }
}

/* The same for a call that must have failed (returned 0). */
static void expectError(const Calls* calls, const char* what, int result, uint32_t code, uint8_t flag) {
  char line[128];
  if (result != 0) {
    printf("%s returned %d, not 0\n", what, result);
    ++failures;
  }
  snprintf(line, sizeof line, "%s returns %d,", what, result);
  expectLastError(calls, line, code, flag);
}

static void expectUntouched(const char* what, int untouched) {
  if (!untouched) {
    printf("  %s was written by a failed call\n", what);
    ++failures;
  }
}

/* With an (emulated) instrument: one start, one reading, one ambient level,
 * printed as the Linux host program prints them. */
static int readOnce(const Calls* calls) {
  DeviceInfo info;
  int32_t x = 0, y = 0, z = 0;
  uint16_t level = 0;
  uint8_t flag = 0;
  if (!calls->startup(&info, ZEL_HOST_PRODUCT_ID) || !calls->getXyz(&x, &y, &z) ||
      !calls->readAmbientLightLevel(&level)) {
    const uint32_t code = calls->getDetailedError(&flag);
    printf("error 0x%08lx flag %u\n", (unsigned long)code, (unsigned)flag);
    return 1;
  }
  printf("info model=%u id=%.8s\n", (unsigned)info.model, (const char*)info.idText);
  printf("xyz %ld %ld %ld\n", (long)x, (long)y, (long)z);
  printf("ambient %u\n", (unsigned)level);
  calls->shutdown();
  return 0;
}

int main(int argc, char** argv) {
  Calls calls;
  const int reading = argc > 1 && strcmp(argv[1], "--reading") == 0;
  const char* path = argc > 1 + reading ? argv[1 + reading] : "zel.dll";
  DeviceInfo info;
  DeviceInfo untouchedInfo;
  int32_t x = -7, y = -7, z = -7;
  uint16_t level = 0xBEEF;
  uint8_t flag = 0xA5;
  uint32_t code;

  if (!loadCalls(&calls, path)) {
    return 1;
  }
  if (reading) {
    return readOnce(&calls);
  }

  code = calls.getDetailedError(&flag);
  printf("%-56s error 0x%08lX flag %u\n", "ZEL_GetDetailedError after loading:", (unsigned long)code, (unsigned)flag);
  if (code != ZEL_OK || flag != 0) {
    printf("  expected ZEL_OK flag 0\n");
    ++failures;
  }

  expectError(&calls, "ZEL_GetXYZ before ZEL_Startup", calls.getXyz(&x, &y, &z), ZEL_ERR_NOT_STARTED, 0);
  expectUntouched("x, y or z", x == -7 && y == -7 && z == -7);
  expectError(&calls, "ZEL_ReadAmbientLightLevel before ZEL_Startup", calls.readAmbientLightLevel(&level),
              ZEL_ERR_NOT_STARTED, 0);
  expectUntouched("level", level == 0xBEEF);
  expectError(&calls, "ZEL_UseCalibration(1) before ZEL_Startup", calls.useCalibration(1), ZEL_ERR_NOT_STARTED, 0);
  expectError(&calls, "ZEL_Startup(NULL, ...)", calls.startup(NULL, ZEL_HOST_PRODUCT_ID), ZEL_ERR_INVALID_PARAMETER, 1);

  memset(&info, 0x5A, sizeof info);
  untouchedInfo = info;
  expectError(&calls, "ZEL_Startup without an instrument", calls.startup(&info, ZEL_HOST_PRODUCT_ID),
              ZEL_ERR_DEVICE_NOT_FOUND, 1);
  expectUntouched("info", memcmp(&info, &untouchedInfo, sizeof info) == 0);
  expectError(&calls, "ZEL_GetXYZ after the failed start", calls.getXyz(&x, &y, &z), ZEL_ERR_NOT_STARTED, 0);

  /* The refusal above replaced the not-found error; start once more so
   * that ZEL_Shutdown can be seen to keep it. */
  calls.startup(&info, ZEL_HOST_PRODUCT_ID);
  calls.shutdown();
  expectLastError(&calls, "ZEL_Shutdown keeps the last error:", ZEL_ERR_DEVICE_NOT_FOUND, 1);

  if (failures > 0) {
    printf("host: %d unexpected results\n", failures);
    return 1;
  }
  printf("host: all six calls behaved as documented without an instrument\n");
  return 0;
}

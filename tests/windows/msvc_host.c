/* A host built as Microsoft's compiler builds one (clang for the MSVC
 * target, lld-link) and linked through zel.lib: the import library for
 * MSVC hosts must bind the six plain, cdecl names on both architectures.
 * There is no MSVC C runtime here, so the program is freestanding: it
 * declares the three kernel32 calls it needs and reports through WriteFile.
 * Without an instrument every call must fail the documented way.
 * Exits 0 when all did. */
#include "zel.h"

#define STD_OUTPUT_HANDLE ((unsigned long)-11)

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static int failures = 0;

static void put(const char* text) {
  unsigned long length = 0;
  unsigned long written;
  while (text[length] != '\0') {
    ++length;
  }
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void putHex(uint32_t value) {
  char digits[11];
  int i;
  digits[0] = '0';
  digits[1] = 'x';
  for (i = 0; i < 8; ++i) {
    digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xFu];
  }
  digits[10] = '\0';
  put(digits);
}

static void expectLastError(const char* what, uint32_t code, uint8_t flag) {
  uint8_t gotFlag = 0xA5;
  const uint32_t gotCode = ZEL_GetDetailedError(&gotFlag);
  put(what);
  put(" error ");
  putHex(gotCode);
  put(gotFlag == 1 ? " flag 1" : (gotFlag == 0 ? " flag 0" : " flag ?"));
  if (gotCode != code || gotFlag != flag) {
    put("  <- unexpected, want ");
    putHex(code);
    put(flag ? " flag 1" : " flag 0");
    ++failures;
  }
  put("\r\n");
}

/* The same for a call that must have failed (returned 0). */
static void expectFailure(const char* what, int result, uint32_t code, uint8_t flag) {
  if (result != 0) {
    put(what);
    put(" did not fail\r\n");
    ++failures;
  }
  expectLastError(what, code, flag);
}

void hostMain(void) {
  DeviceInfo info;
  int32_t x, y, z;
  uint16_t level;

  put("MSVC-style host linked through zel.lib\r\n");
  expectLastError("ZEL_GetDetailedError after loading:", ZEL_OK, 0);
  expectFailure("ZEL_GetXYZ before ZEL_Startup returns 0,", ZEL_GetXYZ(&x, &y, &z), ZEL_ERR_NOT_STARTED, 0);
  expectFailure("ZEL_ReadAmbientLightLevel before ZEL_Startup returns 0,", ZEL_ReadAmbientLightLevel(&level),
                ZEL_ERR_NOT_STARTED, 0);
  expectFailure("ZEL_UseCalibration(1) before ZEL_Startup returns 0,", ZEL_UseCalibration(1), ZEL_ERR_NOT_STARTED, 0);
  expectFailure("ZEL_Startup without an instrument returns 0,", ZEL_Startup(&info, ZEL_HOST_PRODUCT_ID),
                ZEL_ERR_DEVICE_NOT_FOUND, 1);
  ZEL_Shutdown();
  expectLastError("ZEL_Shutdown keeps the last error:", ZEL_ERR_DEVICE_NOT_FOUND, 1);
  put(failures == 0 ? "msvc host: all six calls behaved as documented without an instrument\r\n"
                    : "msvc host: unexpected results\r\n");
  ExitProcess(failures == 0 ? 0 : 1);
}

/* zel.dll loaded, used and unloaded again and again by one host, as a test
 * runner that loads the library for each test does. Each round starts the
 * library, takes a reading, shuts it down and frees the DLL; each reading
 * must be the first one's, and once freed zel.dll may not be left loaded.
 * (The libusb stand-in stays: zel-emulate.exe loaded it before the host
 * ran.)
 *
 *   unload_loop PATH-OF-zel.dll ROUNDS
 *
 * Exits 0 after ROUNDS rounds. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "zel.h"

typedef uint8_t (*StartupCall)(DeviceInfo*, uint16_t);
typedef void (*ShutdownCall)(void);
typedef uint8_t (*GetXyzCall)(int32_t*, int32_t*, int32_t*);
typedef uint32_t (*GetDetailedErrorCall)(uint8_t*);
/* GetProcAddress hands out one generic pointer type. */
typedef void (*AnyCall)(void);

static AnyCall call(HMODULE zel, const char* name) { return (AnyCall)GetProcAddress(zel, name); }

/* One round: X, Y, Z into xyz; 0 when a call failed. */
static int readOnce(const char* path, int32_t xyz[3]) {
  DeviceInfo info;
  HMODULE zel = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  StartupCall startup;
  GetXyzCall getXyz;
  int read;
  if (zel == NULL) {
    printf("cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
    return 0;
  }
  startup = (StartupCall)call(zel, "ZEL_Startup");
  getXyz = (GetXyzCall)call(zel, "ZEL_GetXYZ");
  read = startup(&info, ZEL_HOST_PRODUCT_ID) && getXyz(&xyz[0], &xyz[1], &xyz[2]);
  if (!read) {
    printf("failed: 0x%08lx\n", (unsigned long)((GetDetailedErrorCall)call(zel, "ZEL_GetDetailedError"))(NULL));
  }
  ((ShutdownCall)call(zel, "ZEL_Shutdown"))();
  FreeLibrary(zel);
  return read;
}

int main(int argc, char** argv) {
  int32_t first[3];
  int32_t xyz[3];
  int rounds;
  int i;
  if (argc < 3) {
    printf("usage: unload_loop PATH-OF-zel.dll ROUNDS\n");
    return 2;
  }
  rounds = atoi(argv[2]);
  for (i = 0; i < rounds; ++i) {
    if (!readOnce(argv[1], i == 0 ? first : xyz)) {
      printf("round %d failed\n", i + 1);
      return 1;
    }
    if (i > 0 && (xyz[0] != first[0] || xyz[1] != first[1] || xyz[2] != first[2])) {
      printf("round %d read %ld %ld %ld, not %ld %ld %ld\n", i + 1, (long)xyz[0], (long)xyz[1], (long)xyz[2],
             (long)first[0], (long)first[1], (long)first[2]);
      return 1;
    }
    if (GetModuleHandleA("zel.dll") != NULL) {
      printf("round %d: zel.dll is still loaded after FreeLibrary\n", i + 1);
      return 1;
    }
  }
  printf("loaded, read %ld %ld %ld and unloaded zel.dll %d times\n", (long)first[0], (long)first[1], (long)first[2],
         rounds);
  return 0;
}

/* The instrument unplugged while it integrates a measurement, from another
 * process through the control channel, as a pulled cable: the pending
 * reading must fail at once with the code and flag of a vanished device,
 * as on Linux, and not wait for the reply or the host's time-out. Prints
 * what host_program prints.
 *
 *   zel-emulate.exe --measure-ms 3000 -- unplug_reading PATH-OF-zel-emulate.exe */
#include <stdio.h>
#include <windows.h>

#include "tests/windows/run_control.h"
#include "zel.h"

/* Well inside the 3 s measurement, and well after its request has gone. */
#define UNPLUG_AFTER_MS 1000

static DWORD WINAPI unplugLater(LPVOID emulator) {
  Sleep(UNPLUG_AFTER_MS);
  return runControl((const char*)emulator, "unplug") ? 0 : 1;
}

int main(int argc, char** argv) {
  DeviceInfo info;
  int32_t x;
  int32_t y;
  int32_t z;
  uint8_t flag = 0;
  HANDLE unplugger;
  if (argc < 2) {
    printf("usage: unplug_reading PATH-OF-zel-emulate.exe\n");
    return 2;
  }
  if (!ZEL_Startup(&info, ZEL_HOST_PRODUCT_ID)) {
    printf("error startup 0x%08lx\n", (unsigned long)ZEL_GetDetailedError(NULL));
    return 1;
  }
  printf("info model=%u id=%.8s\n", (unsigned)info.model, (const char*)info.idText);
  unplugger = CreateThread(NULL, 0, unplugLater, argv[1], 0, NULL);
  if (ZEL_GetXYZ(&x, &y, &z)) {
    printf("xyz %ld %ld %ld\n", (long)x, (long)y, (long)z);
  } else {
    const uint32_t code = ZEL_GetDetailedError(&flag);
    printf("error xyz 0x%08x flag %u\n", (unsigned)code, (unsigned)flag);
  }
  WaitForSingleObject(unplugger, INFINITE);
  ZEL_Shutdown();
  return 0;
}

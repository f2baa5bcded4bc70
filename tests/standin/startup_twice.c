/*
 * A host that goes on when the library cannot start: ZEL_Startup twice,
 * each result on stdout ("startup N failed 0xCODE flag F" or "startup N
 * worked"), then "host still running". Only the public header, linked to
 * libzel.
 */
#include <stdio.h>

#include "zel.h"

int main(void) {
  int attempt;
  for (attempt = 1; attempt <= 2; ++attempt) {
    DeviceInfo info;
    uint8_t flag = 0;
    if (ZEL_Startup(&info, 0x0001)) {
      printf("startup %d worked\n", attempt);
      ZEL_Shutdown();
    } else {
      const uint32_t code = ZEL_GetDetailedError(&flag);
      printf("startup %d failed 0x%08x flag %u\n", attempt, (unsigned)code, (unsigned)flag);
    }
  }
  printf("host still running\n");
  return 0;
}

/*
 * A host program as a host developer writes one: only the public header,
 * linked to libzel. Starts the library, takes readings and reports them on
 * stdout, one line each:
 *   info model=M id=TEXT
 *   xyz X Y Z
 *   ambient LEVEL
 * or, when a call fails, "error CALL 0xCODE flag F" and exit status 1.
 *
 * Usage: host_program [PRODUCT_ID [XYZ_READINGS]]
 */
#include <stdio.h>
#include <stdlib.h>

#include "zel.h"

static int fail(const char* call) {
  uint8_t flag = 0;
  const uint32_t code = ZEL_GetDetailedError(&flag);
  printf("error %s 0x%08x flag %u\n", call, (unsigned)code, (unsigned)flag);
  return 1;
}

int main(int argc, char** argv) {
  const unsigned long productId = argc > 1 ? strtoul(argv[1], NULL, 0) : 0x0001;
  const long readings = argc > 2 ? strtol(argv[2], NULL, 0) : 1;
  DeviceInfo info;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  uint16_t level = 0;
  long i;

  if (!ZEL_Startup(&info, (uint16_t)productId)) {
    return fail("startup");
  }
  printf("info model=%u id=%.8s\n", (unsigned)info.model, (const char*)info.idText);
  for (i = 0; i < readings; ++i) {
    if (!ZEL_GetXYZ(&x, &y, &z)) {
      return fail("xyz");
    }
    printf("xyz %ld %ld %ld\n", (long)x, (long)y, (long)z);
  }
  if (!ZEL_ReadAmbientLightLevel(&level)) {
    return fail("ambient");
  }
  printf("ambient %u\n", (unsigned)level);
  ZEL_Shutdown();
  return 0;
}

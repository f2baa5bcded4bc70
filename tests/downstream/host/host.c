/* A host application as a downstream project writes it: start the library
 * for a product ID, take one XYZ reading and one ambient reading, stop. */
#include <stdio.h>
#include <stdlib.h>
#include <zel.h>

static int fail(const char* step) {
  uint8_t flag = 0;
  const uint32_t code = ZEL_GetDetailedError(&flag);
  fprintf(stderr, "host: %s failed: code 0x%08lx, flag %u\n", step, (unsigned long)code, (unsigned)flag);
  return 1;
}

int main(int argc, char** argv) {
  DeviceInfo info;
  int32_t x, y, z;
  uint16_t level;
  unsigned long productId;

  if (argc != 2) {
    fprintf(stderr, "usage: host PRODUCT_ID\n");
    return 2;
  }
  productId = strtoul(argv[1], NULL, 0);
  if (!ZEL_Startup(&info, (uint16_t)productId)) {
    return fail("ZEL_Startup");
  }
  if (!ZEL_GetXYZ(&x, &y, &z)) {
    return fail("ZEL_GetXYZ");
  }
  if (!ZEL_ReadAmbientLightLevel(&level)) {
    return fail("ZEL_ReadAmbientLightLevel");
  }
  ZEL_Shutdown();
  printf("model=%u xyz=%ld,%ld,%ld ambient=%u\n", (unsigned)info.model, (long)x, (long)y, (long)z, (unsigned)level);
  return 0;
}

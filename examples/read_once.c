/* read_once: starts libzel, prints the instrument's identity and one
 * reading, and names the error of a call that fails. */
#include <stdio.h>
#include <zel.h>

static int fail(const char* what) {
  uint8_t flag = 0;
  uint32_t code = ZEL_GetDetailedError(&flag);
  fprintf(stderr, "%s failed: %s (0x%05X, flag %u)\n", what,
          zel_error_name(code), (unsigned)code, (unsigned)flag);
  return 1;
}

int main(void) {
  DeviceInfo info;
  int32_t x, y, z;
  if (!ZEL_Startup(&info, 0x0001)) return fail("ZEL_Startup");
  printf("model %u, id %.8s\n", (unsigned)info.model, (const char*)info.idText);
  if (!ZEL_GetXYZ(&x, &y, &z)) return fail("ZEL_GetXYZ");
  printf("X %.3f  Y %.3f  Z %.3f\n", x / 1000.0, y / 1000.0, z / 1000.0);
  ZEL_Shutdown();
  return 0;
}

/* A host's view of the public header, compiled as C99 with warnings as
 * errors: DeviceInfo has the documented 12-byte layout, a freshly loaded
 * library reports no error, and the header's zel_error_name works in C. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "zel.h"

/* Mismatches are counted rather than ending the run, so one run reports them all; main turns the
   count into the exit status. */
static int failures = 0;

static void expect(int condition, const char* what, unsigned long got, unsigned long wanted) {
  if (!condition) {
    fprintf(stderr, "layout: %s is %lu, want %lu\n", what, got, wanted);
    ++failures;
  }
}

/* The casts bring size_t, uint8_t and uint32_t values to the one type that %lu prints. Both
   arguments are expanded twice, so a call passed as `got` runs twice. */
#define EXPECT_EQ(what, got, wanted) \
  expect((unsigned long)(got) == (unsigned long)(wanted), what, (unsigned long)(got), (unsigned long)(wanted))

static void expectName(uint32_t code, const char* wanted) {
  const char* got = zel_error_name(code);
  /* The null test must come first, since strcmp may not be given a null pointer. */
  if (got == NULL || strcmp(got, wanted) != 0) {
    fprintf(stderr, "layout: zel_error_name(0x%08lX) is \"%s\", want \"%s\"\n", (unsigned long)code,
            got == NULL ? "(null)" : got, wanted);
    ++failures;
  }
}

int main(void) {
  DeviceInfo info;
  /* Starts non-zero so that a 0 found later proves the call wrote it. */
  uint8_t flag = 0xA5;
  uint32_t code;

  EXPECT_EQ("sizeof(DeviceInfo)", sizeof(DeviceInfo), 12);
  EXPECT_EQ("offsetof(DeviceInfo, infoVersion)", offsetof(DeviceInfo, infoVersion), 0);
  EXPECT_EQ("offsetof(DeviceInfo, model)", offsetof(DeviceInfo, model), 2);
  EXPECT_EQ("offsetof(DeviceInfo, idText)", offsetof(DeviceInfo, idText), 4);
  /* sizeof does not evaluate its operand, so `info` can stay uninitialised. */
  EXPECT_EQ("sizeof(DeviceInfo.idText)", sizeof(info.idText), 8);
  EXPECT_EQ("sizeof(DeviceInfo.model)", sizeof(info.model), 2);

  /* Runs before the other library calls in main, so it sees the state left by loading. */
  code = ZEL_GetDetailedError(&flag);
  EXPECT_EQ("ZEL_GetDetailedError() after load", code, ZEL_OK);
  EXPECT_EQ("its flag byte", flag, 0);
  EXPECT_EQ("ZEL_GetDetailedError(NULL) after load", ZEL_GetDetailedError(NULL), ZEL_OK);

  expectName(code, "ZEL_OK");
  expectName(ZEL_ERR_DEVICE_NOT_FOUND, "ZEL_ERR_DEVICE_NOT_FOUND");
  /* The literal pins the code's numeric value; the check above, using the constant, would still
     pass if that value changed. */
  expectName(0x00010012u, "ZEL_ERR_DEVICE_NOT_FOUND");
  expectName(ZEL_ERR_ALREADY_STARTED, "ZEL_ERR_ALREADY_STARTED");
  expectName(0x00010004u, "unknown error");

  if (failures == 0) {
    printf("layout: DeviceInfo is 12 bytes at offsets 0, 2, 4; no error after load; zel_error_name names codes\n");
  }
  return failures == 0 ? 0 : 1;
}

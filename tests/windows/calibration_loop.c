/* A calibration loop on Windows, as a display-calibration program's test
 * would run one under zel-emulate.exe: each patch is shown to the emulated
 * instrument through the control channel (`zel-emulate.exe control xyz
 * X,Y,Z`), measured through zel.dll and checked against what was shown.
 * Then the instrument is unplugged and plugged back while the loop goes on.
 *
 *   zel-emulate.exe -- calibration_loop.exe PATH-OF-zel-emulate.exe
 *
 * Exits 0 when every reading matched its patch and the unplugged
 * instrument was missed and found again. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "tests/windows/run_control.h"
#include "zel.h"

/* sRGB's primaries, its white and two greys on a display whose white is
 * 1,000 cd/m2: X, Y, Z in cd/m2. */
static const double kPatches[][3] = {
    {412.4, 212.6, 19.3},    /* red */
    {357.6, 715.2, 119.2},   /* green */
    {180.5, 72.2, 950.5},    /* blue */
    {950.5, 1000.0, 1089.0}, /* white */
    {9.505, 10.0, 10.89},    /* grey, 1 % */
    {0.0475, 0.05, 0.0544},  /* near black */
};

static const char* emulator;

/* Sends LINE to the instrument that this loop measures. */
static int control(const char* line) { return runControl(emulator, line); }

/* Within 0.1 % or one count step (under 0.03 cd/m2), whichever is larger. */
static int closeEnough(const int32_t reading[3], const double patch[3]) {
  int i;
  for (i = 0; i < 3; ++i) {
    const double got = reading[i] / 1000.0;
    const double tolerance = fmax(0.001 * fabs(patch[i]), 0.03);
    if (fabs(got - patch[i]) > tolerance) {
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  DeviceInfo info;
  int32_t xyz[3];
  size_t i;
  int failures = 0;
  if (argc < 2) {
    printf("usage: calibration_loop PATH-OF-zel-emulate.exe\n");
    return 2;
  }
  emulator = argv[1];
  if (!ZEL_Startup(&info, ZEL_HOST_PRODUCT_ID)) {
    printf("ZEL_Startup failed: 0x%08lX\n", (unsigned long)ZEL_GetDetailedError(NULL));
    return 1;
  }
  for (i = 0; i < sizeof kPatches / sizeof kPatches[0]; ++i) {
    char line[128];
    snprintf(line, sizeof line, "xyz %g,%g,%g", kPatches[i][0], kPatches[i][1], kPatches[i][2]);
    if (!control(line) || !ZEL_GetXYZ(&xyz[0], &xyz[1], &xyz[2])) {
      printf("patch %u: '%s' or its reading failed (0x%08lX)\n", (unsigned)i, line,
             (unsigned long)ZEL_GetDetailedError(NULL));
      ++failures;
      continue;
    }
    printf("patch %u: %s reads %.3f %.3f %.3f\n", (unsigned)i, line, xyz[0] / 1000.0, xyz[1] / 1000.0, xyz[2] / 1000.0);
    if (!closeEnough(xyz, kPatches[i])) {
      printf("  <- not the patch\n");
      ++failures;
    }
  }

  /* Off the bus: the next reading finds no instrument; back on: it reads. */
  if (!control("unplug")) {
    printf("unplug was refused\n");
    ++failures;
  } else if (ZEL_GetXYZ(&xyz[0], &xyz[1], &xyz[2]) || ZEL_GetDetailedError(NULL) != ZEL_ERR_DEVICE_NOT_FOUND) {
    printf("a reading after unplug gave 0x%08lX, not ZEL_ERR_DEVICE_NOT_FOUND\n",
           (unsigned long)ZEL_GetDetailedError(NULL));
    ++failures;
  } else {
    printf("unplugged: ZEL_ERR_DEVICE_NOT_FOUND\n");
  }
  if (!control("plug") || !ZEL_GetXYZ(&xyz[0], &xyz[1], &xyz[2]) || !closeEnough(xyz, kPatches[5])) {
    printf("no reading of the last patch after plug (0x%08lX)\n", (unsigned long)ZEL_GetDetailedError(NULL));
    ++failures;
  } else {
    printf("plugged back: reads the last patch again\n");
  }
  ZEL_Shutdown();
  if (failures > 0) {
    printf("calibration loop: %d failures\n", failures);
    return 1;
  }
  printf("calibration loop: every patch read back\n");
  return 0;
}

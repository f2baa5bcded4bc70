/*
 * Starts the host library against an emulated instrument, reads one measurement, and prints it
 * with the traffic recorded; the device is set up first, so that start-up can find it.
 */
#include <gtest/gtest.h>

#include "emulator/emulated_instrument.h"
#include "emulator/instrument_model.h"
#include "host_library.h"
using namespace zel;
TEST(Smoke, StartAndRead) {
  emulator::EmulatedInstrument device;
  e2e::HostLibrary lib;
  DeviceInfo info{};
  ASSERT_EQ(lib.Startup(&info, emulator::defaultUsbIds().productId), 1) << std::hex << lib.GetDetailedError(nullptr);
  int32_t x, y, z;
  ASSERT_EQ(lib.GetXYZ(&x, &y, &z), 1) << std::hex << lib.GetDetailedError(nullptr);
  printf("%d %d %d\n", x, y, z);
  for (auto& r : device.traffic()) printf("%s\n", emulator::formatTraffic(r).c_str());
}

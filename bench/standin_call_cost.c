/* What one libusb call costs through the Windows stand-in: the round trip
 * over the named pipe to the instrument in zel-emulate.exe, timed over many
 * calls that the instrument answers at once (releasing an interface that is
 * not claimed). Built with the Windows tests; run by hand:
 *
 *   zel-emulate.exe -- zel_standin_call_cost.exe [CALLS]
 *
 * Prints the mean cost per call in microseconds. */
#include <libusb.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  const long calls = argc > 1 ? strtol(argv[1], NULL, 0) : 5000;
  libusb_context* context = NULL;
  libusb_device_handle* handle;
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  long i;
  if (libusb_init(&context) != 0) {
    printf("libusb_init failed\n");
    return 1;
  }
  handle = libusb_open_device_with_vid_pid(context, ZEL_VENDOR_ID, ZEL_HOST_PRODUCT_ID);
  if (handle == NULL) {
    printf("no instrument\n");
    return 1;
  }
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (i = 0; i < calls; ++i) {
    if (libusb_release_interface(handle, 0) != LIBUSB_ERROR_NOT_FOUND) {
      printf("call %ld: not the instrument's answer\n", i);
      return 1;
    }
  }
  QueryPerformanceCounter(&end);
  printf("%ld calls, %.1f us each\n", calls,
         (double)(end.QuadPart - start.QuadPart) * 1e6 / (double)frequency.QuadPart / (double)calls);
  libusb_close(handle);
  libusb_exit(context);
  return 0;
}

// zel-read's standard streams on Windows: buffered whole, and flushed
// before each wait.
#include "tools/cli/core/standard_streams.h"

#include <cstdio>

namespace zel::tools {

#ifdef _WIN32
namespace {

// Larger than anything zel-read writes between two waits (the help is the
// longest), so that no line is cut by a full buffer.
constexpr size_t kStreamBuffer = 64 * 1024;

}  // namespace

void bufferStandardStreams() {
  std::setvbuf(stdout, nullptr, _IOFBF, kStreamBuffer);
  std::setvbuf(stderr, nullptr, _IOFBF, kStreamBuffer);
}

void flushStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
}
#else
void bufferStandardStreams() {}

void flushStandardStreams() {}
#endif

}  // namespace zel::tools

// What the platforms' handlers of Ctrl-C and of a resized terminal hand to
// the code the platforms share (interrupt.cpp, terminal.cpp). Each call is
// safe in a signal handler and, on Windows, where the console's handler
// runs on a thread of its own, between threads.
#pragma once

#include <cstddef>

namespace zel::tools::console {

// A Ctrl-C came: interrupted() says so from now on.
void noteInterrupt();

// The terminal was resized: resized() says so once.
void noteResize();

// Writes `size` bytes of `text` to standard error with the one call a
// signal handler may make (the platform's).
void writeFromHandler(const char* text, std::size_t size);

}  // namespace zel::tools::console

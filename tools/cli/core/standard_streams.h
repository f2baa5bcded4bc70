// How zel-read's standard output and error reach a Windows console or
// pipe: in whole lines. There both streams are unbuffered where Linux
// buffers them by line, and MinGW's printf writes an unbuffered stream a
// byte at a time; each byte is one call to the console or pipe (several
// milliseconds a line under Wine). On Linux both calls do nothing.
#pragma once

namespace zel::tools {

// Gives standard output and error whole buffers; called once, before
// anything is written.
void bufferStandardStreams();

// What is buffered goes out, standard output first: called before
// zel-read waits (on the instrument, or between readings), so that nothing
// written waits with it.
void flushStandardStreams();

}  // namespace zel::tools

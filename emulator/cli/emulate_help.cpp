// zel-emulate's words to its user: the help text, the version, and how a
// wrong command line is answered.
#include "emulator/cli/emulate_help.h"

#include <cstdio>
#include <string>

#include "emulator/model/colour_range.h"
#include "emulator/model/count_noise.h"
#include "emulator/usb/usb_description.h"
#include "zel_config.h"

namespace zel::emulator {

namespace {

// The help in parts, each for both programs or for one: what the
// Windows program refuses or does otherwise is not offered there.
enum class Where { Both, Linux, Windows };

// One piece of the help and the platforms that get it. Pieces are joined without any separator, so
// each text brings its own line breaks and leading spaces.
struct HelpPart {
  Where where;
  // Becomes part of a printf format in printHelp, so a literal percent sign would have to be
  // written as two. The only conversions are the two %#06x under --product-id. A new one needs a
  // matching argument there, at the same position, and must sit in a Both part, or the arguments
  // would no longer line up on one of the platforms.
  const char* text;
};

constexpr HelpPart kHelp[] = {
    {Where::Both,
     "Usage: zel-emulate [options] -- COMMAND [ARGS...]\n"
     "   or: zel-emulate control [LINE...]\n"
     "   or: zel-emulate show R G B\n"},
    {Where::Linux,
     "\n"
     "Runs COMMAND with an emulated instrument attached to real libusb, and\n"
     "exits with COMMAND's exit status (128 + N when signal N killed it;\n"
     "125 when the emulation could not be set up, 126 or 127 when COMMAND\n"
     "could not be run, 2 for a wrong option). Each option is given at most\n"
     "once, but --fault, which may be repeated.\n"},
    {Where::Windows,
     "\n"
     "Runs COMMAND with an emulated instrument behind the libusb stand-in, and\n"
     "exits with COMMAND's exit status (125 when the emulation could not be\n"
     "set up, 126 or 127 when COMMAND could not be run, 2 for a wrong\n"
     "option). Each option is given at most once, but --fault, which may be\n"
     "repeated.\n"},
    {Where::Both,
     "COMMAND needs no change: any program that uses libzel (or libusb) sees\n"
     "the emulated instrument and no real device.\n"
     "\n"
     "Options:\n"
     "  --product-id ID   USB product ID to emulate, 0 to 0xffff (default\n"
     "                    %#06x; the vendor ID is the one libzel was built\n"
     "                    for, %#06x)\n"
     "  --model N         model byte, 0 to 255 (default 11, the model with\n"
     "                    four selectable calibrations)\n"
     "  --id-text TEXT    identification text, up to 8 bytes, padded with\n"
     "                    spaces (default EMULATED)\n"
     "  --xyz X,Y,Z       the colour to measure, CIE X, Y, Z (default\n"
     "                    95.047,100,108.883); the instrument derives its raw\n"
     "                    counts from it through the calibration in use\n"
     "  --counts C0,C1,C2,C3\n"
     "                    fixed raw counts, 0 to 65535, instead of --xyz\n"
     "  --ambient N       ambient-light value, 0 to 65535 (default 1234)\n"},
    {Where::Both,
     "  --display PROFILE\n"
     "                    the instrument looks at a display modelled by an ICC\n"
     "                    RGB display profile (a file, or srgb): it reads the\n"
     "                    display's own colours (an sRGB display's white reads\n"
     "                    D65) through its calibration, as for --xyz; the\n"
     "                    display shows white until told otherwise (rgb R,G,B on\n"
     "                    the control channel, zel-emulate show, rgb lines in\n"
     "                    --scene). Excludes --xyz and --counts\n"
     "  --display-white CD_M2\n"
     "                    the display white's luminance, above 0 and at most\n"
     "                    10000 (default: the profile's luminance tag, or 120\n"
     "                    without one)\n"
     "  --display-calibration FILE\n"
     "                    the graphics card's curves (a .cal, or a profile's\n"
     "                    vcgt tag): every colour shown goes through them, as a\n"
     "                    loaded ramp does, interpolated between entries\n"
     "  --display-error M\n"
     "                    nine numbers, row by row: the instrument reads M times\n"
     "                    the display's X, Y, Z, as on a display technology it\n"
     "                    was not calibrated for\n"},
    {Where::Both,
     "  --scene FILE      a list of colours and ambient values, one a line:\n"
     "                    each measurement takes the next colour, each ambient\n"
     "                    reading the next ambient value; the last one stays\n"
     "                    (see SCENE below); at most 16 MiB (16777216 bytes)\n"
     "  --measure-ms N    the reply to a measurement comes N ms after the\n"
     "                    request, as the integration time makes it, 0 to\n"
     "                    600000 (default 0; the host gives up after 5000)\n"
     "  --ambient-ms N    the same for an ambient reading (default 0)\n"
     "  --noise PERCENT   readings vary: Y of a steady white by PERCENT (one\n"
     "                    standard deviation), 0 to 10 (default 0: exact); see\n"
     "                    NOISE below\n"
     "  --seed N          the noise's seed, 0 to 2^64-1; the same seed gives\n"
     "                    the same readings on every platform (default 1)\n"
     "  --fault FAULT     make the instrument misbehave; may be repeated\n"},
    {Where::Linux,
     "  --log FILE        write the USB traffic to FILE, one line per exchange\n"
     "                    (a FILE that cannot be written fails the set-up: 125)\n"
     "  --control PATH    also make the control socket reachable at PATH (a\n"
     "                    link, removed at the end; PATH must not exist, nor\n"
     "                    be at the top of the file system), so that another\n"
     "                    terminal finds it:\n"
     "                    ZEL_EMULATE_CONTROL=PATH zel-emulate control LINE\n"
     "  -v, --verbose     print where the control socket is, on stderr\n"},
    {Where::Both, "  --version         print zel-emulate's version\n"},
    {Where::Linux,
     "  --capture FILE    write the USB traffic to FILE as a usbmon capture (pcap,\n"
     "                    link type 220) that Wireshark and tshark read: each\n"
     "                    transfer's submit and completion (a delayed reply\n"
     "                    when it came), a stall as its status, no answer as a\n"
     "                    submit without completion; the device descriptor first\n"
     "  --replay FILE     answer from a recorded session instead of the model: a\n"
     "                    usbmon capture (pcap or pcapng, from tcpdump, Wireshark\n"
     "                    or --capture) or a USBPcap capture from Windows, or\n"
     "                    either gzip-compressed; - reads standard input. Each\n"
     "                    request must be the next one recorded (tags aside);\n"
     "                    it gets the recorded reply as recorded (with its own\n"
     "                    tag when the recording echoes tags). The first one\n"
     "                    that is not ends the replay: zel-emulate says at once\n"
     "                    what it expected, the capture's frame and where the\n"
     "                    bytes differ, and exits 3 after COMMAND ends. A FILE\n"
     "                    that is no capture, is cut short or holds no such\n"
     "                    device: exit status 2. Not with --fault, --xyz,\n"
     "                    --measure-ms or --model, which the model alone uses\n"
     "  --replay-device BUS:ADDR\n"
     "                    the device of the capture to replay (default: the one\n"
     "                    whose descriptor has the vendor and product ID, else\n"
     "                    the only one with bulk transfers or vendor requests)\n"
     "  --replay-timing   each reply comes as long after its request as it did\n"
     "                    in the recording (default: at once)\n"},
    {Where::Both, "  --help            show this text\n"},
    {Where::Both,
     "\n"
     "FAULT: KIND[:TARGET[:FROM[:COUNT]]], where KIND (what goes wrong) is one of\n"
     "  no-answer       the reply never comes (the host times out)\n"
     "  stall           the reply endpoint (or the open request) stalls\n"
     "  reject-request  the request frame is stalled\n"
     "  short-reply     the reply is one byte short\n"
     "  long-reply      the reply is one byte long\n"
     "  bad-status      the reply's status byte reports an error\n"
     "  bad-checksum    the record's checksum is off by one\n"
     "  unplug          the instrument vanishes after the request\n"
     "  busy            interface 0 is held by another program\n"
     "  none            nothing happens (a placeholder fault)\n"
     "TARGET, FROM and COUNT, where and when it goes wrong\n"
     "  TARGET  a command: id-text, identity, calibration, setup, measure,\n"
     "          ambient, or an opcode such as 0xd2; open (the request that\n"
     "          opens every connection); claim; any (every command; the\n"
     "          default, except for busy, which means claim)\n"
     "          Where each KIND can happen: claim takes busy; open takes stall,\n"
     "          no-answer, unplug; a command (or any) takes no-answer, stall,\n"
     "          reject-request, short-reply, long-reply, bad-status, unplug;\n"
     "          bad-checksum only calibration and setup, whose replies carry a\n"
     "          checksum. Anything else is refused.\n"
     "  FROM    the first occurrence of TARGET that is hit, from 1 (default 1)\n"
     "  COUNT   how many occurrences are hit; 0 means all from FROM on\n"
     "          (default 0)\n"
     "Numbers are decimal or 0x hex (a leading 0 does not mean octal).\n"
     "Examples: --fault busy   --fault stall:open   --fault no-answer:measure:2:1\n"
     "\n"
     "SCENE and the control channel, one command a line (# starts a comment)\n"
     "  xyz X,Y,Z           the colour to measure, as --xyz\n"
     "  counts C0,C1,C2,C3  fixed raw counts, as --counts\n"
     "  ambient N           the ambient-light value, as --ambient\n"},
    {Where::Both, "  rgb R,G,B           what the display shows, each 0 to 1 (with --display)\n"},
    {Where::Both,
     "X, Y and Z, here and in --xyz, are decimals such as 95.047 or -1.5e-2\n"
     "(no hex, inf or nan), read alike in every locale.\n"
     "\n"
     "The control channel also takes: fault FAULT, clear-faults, unplug, plug;\n"
     "and with --display, calibration FILE (the graphics card loads the curves\n"
     "of a .cal or a profile's vcgt tag, as --display-calibration: the colour\n"
     "shown now and every one after goes through them) and calibration off.\n"},
    {Where::Linux, "COMMAND finds the channel's socket in ZEL_EMULATE_CONTROL; from a shell,\n"},
    {Where::Windows,
     "COMMAND finds the channel's named pipe in ZEL_EMULATE_CONTROL; from a\n"
     "command prompt or a script,\n"},
    {Where::Both,
     "'zel-emulate control LINE...' sends lines and prints each answer (ok, or\n"
     "error: and why); it exits 0 when every answer was ok, 1 when not, 125\n"
     "when there is no channel ('zel-emulate control --help' says more).\n"},
    {Where::Both,
     "'zel-emulate show R G B' tells the display to show R, G, B (each 0 to 1)\n"
     "and exits as control does.\n"},
    {Where::Both,
     "\n"
     "Channel limits: a line up to 4096 bytes (a longer one is refused and the\n"},
    {Where::Windows,
     "connection closed); up to 64 connections; a connection idle for 60 s is\n"
     "closed; a client that leaves its answers unread is not read from until\n"
     "it reads; answers show bytes outside printable ASCII as \\xNN.\n"},
    {Where::Linux,
     "connection closed); up to 64 connections; a connection idle for 60 s is\n"
     "closed; a client that leaves 64 KiB of answers unread is not read from\n"
     "until it reads; answers show bytes outside printable ASCII as \\xNN.\n"},
    {Where::Linux,
     "\n"
     "COMMAND runs with LD_PRELOAD=libumockdev-preload.so.0 (before any preload\n"
     "of its own), UMOCKDEV_DIR set to the emulation's directory, and\n"
     "verify_asan_link_order=0 added to ASAN_OPTIONS, so that programs built\n"
     "with AddressSanitizer start too.\n"},
};

// Decided when the program is built, not when it runs. Each branch excludes the other platform's
// parts instead of listing its own, so Both passes in either build.
bool shownHere(Where where) {
#if defined(_WIN32)
  return where != Where::Linux;
#else
  // Any build that is not for Windows takes this branch and so shows the Linux parts.
  return where != Where::Windows;
#endif
}

// The parts for this platform, as one printf format.
std::string helpFormat() {
  std::string text;
  for (const HelpPart& part : kHelp) {
    // Appended exactly as written, in table order. The result still holds its conversions
    // unfilled, so it has to go through fprintf with the two IDs and cannot be printed as it is.
    if (shownHere(part.where)) text += part.text;
  }
  return text;
}

// The range of the default instrument, from its own calibrations.
void printRange(FILE* out) {
  // Taken from the default configuration and not from the options on the command line, so the
  // figures are the same whatever else was given with --help. The text says "the default
  // instrument" for that reason.
  const InstrumentConfig config = defaultConfig();
  // The result can be empty. It is tested before it is read below, and 0 is printed in its place.
  const auto white = largestLuminance(config, kD65White);
  // Three values are filled in, in this order: the largest white luminance, the luminance for
  // colours inside the spectral locus, and the read noise. Each must be a double to suit its %f
  // conversion. %.0f rounds to a whole number, so 1234.6 would print as 1235 and the figure is a
  // guide, not the exact limit. The other numbers in this text, such as the five standard
  // deviations, 0.003 or 0.014, are typed in and do not change with the constants or the
  // calibrations.
  std::fprintf(out,
               "\n"
               "RANGE: a colour is shown when every calibration's counts stay within 0 to\n"
               "65535; --xyz, a scene or the control channel asking for more is refused\n"
               "(exit status 2 at the start), with the largest Y at its chromaticity.\n"
               "Nothing is clamped. The default instrument shows a D65 white from Y = 0\n"
               "up to Y = %.0f cd/m2, every colour inside the spectral locus up to\n"
               "Y = %.0f cd/m2, and the primaries of sRGB, Display P3 and BT.2020 at the\n"
               "luminance they have on a display whose white is Y = 1000 cd/m2. With\n"
               "--noise the range leaves room for five standard deviations.\n"
               "\n"
               "NOISE: the three colour channels vary independently, each by the same\n"
               "relative amount, sized so that Y of a D65 white varies by --noise\n"
               "PERCENT through the calibration in use; the chromaticity varies with\n"
               "them: at --noise 1 a white's u'v' wanders about 0.003 (rms distance\n"
               "from its mean). On top, each channel has a read noise of %.1f counts\n"
               "(rms) at any light level: Y varies by about 0.014 cd/m2 however dark,\n"
               "so a near-black series still varies. One count step is about 0.02\n"
               "cd/m2: near black the chromaticity is coarse even without noise (D65\n"
               "at 0.05 cd/m2 reads u'v' 0.005 off).\n",
               white ? *white : 0.0, kLocusLuminance, kReadNoiseCounts);
}

#if defined(_WIN32)
// Where Windows' zel-emulate.exe differs from the above.
constexpr const char* kWindowsNotes =
    "\n"
    "WINDOWS: zel-emulate.exe holds the instrument for the whole run and\n"
    "starts COMMAND with the libusb stand-in beside it (libusb-1.0.dll) as\n"
    "its first import and first on PATH, so that the zel.dll of COMMAND and\n"
    "of every process it starts talks to that one instrument, whatever\n"
    "libusb-1.0.dll sits beside them. The control channel is a named pipe,\n"
    "open for the whole run. Ending zel-emulate.exe ends COMMAND and its\n"
    "children.\n"
    "Traffic logs, captures and replays are the Linux program's alone.\n";
#endif

}  // namespace

// Writes to whatever stream the caller picks and does not end the program. The order matters to
// the reader: the options come first, then the range that refers to --xyz and --noise, and on
// Windows last the notes on what differs from the text above.
void printHelp(FILE* out) {
  // The built-in IDs, since the help states defaults. A --product-id on the same command line does
  // not show up here.
  const UsbIds ids = defaultUsbIds();
  // The arguments follow the order of the conversions in the help text, product ID first and
  // vendor ID second. Swapping them would still compile and print the wrong numbers. In %#06x the
  // width of 6 includes the "0x", so 0x12 prints as 0x0012. The temporary string from helpFormat()
  // lives until the end of this statement, which is as long as fprintf needs it.
  std::fprintf(out, helpFormat().c_str(), ids.productId, ids.vendorId);
  printRange(out);
#if defined(_WIN32)
  // Printed with fputs and not as a format, so these notes take no arguments, and a percent sign
  // in them would need no doubling, unlike in the table.
  std::fputs(kWindowsNotes, out);
#endif
}

// The version macro must expand to a string, as %s expects one. The output is a single line made
// of the program's name, a space and the version.
void printVersion(FILE* out) { std::fprintf(out, "zel-emulate %s\n", ZEL_CONFIG_VERSION); }

// Prints the reason and hands back the exit status without exiting itself, so a caller has to
// return the value for the program to stop. The reason should come without a line break or the
// program's name, as both are added here.
int refuseCommandLine(const std::string& reason) {
  // Goes to stderr, which keeps it apart from anything written to stdout. The reason is passed as
  // an argument and never as the format, so an option typed with a percent sign in it is shown
  // literally.
  std::fprintf(stderr, "zel-emulate: %s\nTry 'zel-emulate --help'.\n", reason.c_str());
  // The help promises exit status 2 for a wrong option as plain text, so a change to this constant
  // has to be made in the help parts as well.
  return kUsageError;
}

}  // namespace zel::emulator

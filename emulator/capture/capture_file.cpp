// Opening a capture to replay: a file or standard input ("-"), as written
// or gzip-compressed (as captures are often mailed), read whole and handed
// to the reader.
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/capture/capture_reader.h"

namespace zel::emulator {

namespace {

constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
// zlib's window bits plus 16: a gzip header and trailer, not zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr size_t kChunk = 1u << 16;

bool gzipped(const std::vector<unsigned char>& bytes) {
  return bytes.size() >= sizeof kGzipMagic && std::memcmp(bytes.data(), kGzipMagic, sizeof kGzipMagic) == 0;
}

// Everything the file holds, up to kLargestCaptureBytes; false past it.
bool readWhole(FILE* file, std::vector<unsigned char>& bytes) {
  unsigned char chunk[kChunk];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + count > kLargestCaptureBytes) {
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  return true;
}

// The gzip stream's content (members one after another, as gzip writes
// them), or the reason it cannot be had.
std::string gunzip(const std::vector<unsigned char>& packed, std::vector<unsigned char>& out) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
    return "zlib cannot start";
  }
  stream.next_in = const_cast<unsigned char*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string error;
  unsigned char chunk[kChunk];
  int result = Z_OK;
  while (error.empty()) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (out.size() > kLargestCaptureBytes) {
      error = "it unpacks to more than " + std::to_string(kLargestCaptureBytes >> 20) + " MiB";
    } else if (result == Z_STREAM_END && stream.avail_in > 0) {
      inflateReset(&stream);
    } else if (result == Z_STREAM_END) {
      break;
    } else if (result != Z_OK) {
      error = "gzip data cut short or damaged";
    }
  }
  inflateEnd(&stream);
  return error;
}

}  // namespace

RecordingRead readRecordingFile(const std::string& path, const DeviceChoice& choice) {
  // Standard input stays open for COMMAND, at its end.
  const bool standardInput = path == "-";
  FILE* file = standardInput ? fdopen(dup(STDIN_FILENO), "rb") : std::fopen(path.c_str(), "rbe");
  const std::string name = standardInput ? "standard input" : path;
  if (file == nullptr) {
    return {std::nullopt, "cannot read " + name + ": " + std::strerror(errno)};
  }
  std::vector<unsigned char> bytes;
  const bool whole = readWhole(file, bytes);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (!whole || failed) {
    return {std::nullopt,
            whole ? "cannot read " + name : "larger than " + std::to_string(kLargestCaptureBytes >> 20) + " MiB"};
  }
  std::vector<unsigned char> unpacked;
  if (gzipped(bytes)) {
    const std::string error = gunzip(bytes, unpacked);
    if (!error.empty()) {
      return {std::nullopt, "cannot unpack: " + error};
    }
    bytes.swap(unpacked);
  }
  if (bytes.empty()) {
    return {std::nullopt, "not a capture that libpcap reads: the file is empty"};
  }
  FILE* memory = fmemopen(bytes.data(), bytes.size(), "rb");
  if (memory == nullptr) {
    return {std::nullopt, std::string("cannot read it: ") + std::strerror(errno)};
  }
  return readRecording(memory, choice);
}

}  // namespace zel::emulator

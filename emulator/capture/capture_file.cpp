// Opening a capture to replay: a file or standard input ("-"), as written
// or gzip-compressed (as captures are often mailed), read whole and handed
// to the reader.
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulator/capture/capture_reader.h"
#include "text/whole_file.h"

namespace zel::emulator {

namespace {

constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
// zlib's window bits plus 16: a gzip header and trailer, not zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr size_t kChunk = 1u << 16;

bool gzipped(const std::string& bytes) {
  return bytes.size() >= sizeof kGzipMagic && std::memcmp(bytes.data(), kGzipMagic, sizeof kGzipMagic) == 0;
}

// The gzip stream's content (members one after another, as gzip writes
// them), or the reason it cannot be had.
std::string gunzip(const std::string& packed, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
    return "zlib cannot start";
  }
  // zlib reads next_in without writing it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string error;
  char chunk[kChunk];
  int result = Z_OK;
  while (error.empty()) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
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
  zel::text::WholeFile read = zel::text::readWholeStream(file, kLargestCaptureBytes);
  std::fclose(file);
  if (read.failure == zel::text::WholeFile::Failure::TooLarge) {
    return {std::nullopt, "larger than " + std::to_string(kLargestCaptureBytes >> 20) + " MiB"};
  }
  if (!read) {
    return {std::nullopt, "cannot read " + name + ": " + read.reason};
  }
  std::string& bytes = read.bytes;
  std::string unpacked;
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

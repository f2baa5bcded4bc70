// The capture reader's gzip path (zel-emulate --replay FILE, a capture as
// often mailed): the input is the file as it stands when it starts as gzip
// does, and otherwise is packed here first. Any file is read or refused
// with a reason; a capture packed here reads as it reads unpacked.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/capture/capture_reader.h"
#include "tests/fuzz/parser_fuzz.h"

namespace {

using zelfuzz::require;

// zlib's window bits plus 16: a gzip header and trailer.
constexpr int kGzipWindowBits = 15 + 16;

std::string gzip(const uint8_t* data, size_t size) {
  z_stream stream{};
  require(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&stream, size) + 32, '\0');
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  require(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// The bytes as a file with a name, in memory.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("zel-fuzz-capture", MFD_CLOEXEC)) {
    require(fd_ >= 0);
    require(write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// What a read gave, to compare two reads of the same capture.
std::vector<size_t> summary(const zel::emulator::RecordingRead& read) {
  std::vector<size_t> out;
  if (!read.recording) return out;
  for (const zel::emulator::RecordedTransfer& transfer : read.recording->transfers) {
    out.push_back(transfer.frame);
    out.push_back(transfer.bytes.size());
    out.push_back(static_cast<size_t>(transfer.outcome));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::emulator::DeviceChoice choice;
  choice.vendorId = 0xFFFF;
  choice.productId = 0x0001;
  const bool packed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const MemoryFile file(packed ? std::string(reinterpret_cast<const char*>(data), size) : gzip(data, size));
  const zel::emulator::RecordingRead read = zel::emulator::readRecordingFile(file.path(), choice);
  if (!read.recording) require(!read.error.empty());
  if (packed || size == 0) return 0;
  FILE* plain = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  require(plain != nullptr);
  const zel::emulator::RecordingRead direct = zel::emulator::readRecording(plain, choice);
  require(direct.recording.has_value() == read.recording.has_value());
  require(summary(direct) == summary(read));
  return 0;
}

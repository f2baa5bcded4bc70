// --control PATH: a link at PATH to the control channel's socket in its
// private folder, so that the folder's mode still decides who may connect;
// removed when it goes.
#pragma once

#include <string>

namespace zel::emulator {

class ControlLink {
 public:
  // No link when linkPath is empty. Throws std::runtime_error when the
  // link cannot be made; one that a killed run left (its socket gone or no
  // longer served) is replaced, anything else at linkPath is left alone.
  ControlLink(const std::string& linkPath, const std::string& socketPath);
  ~ControlLink();
  ControlLink(const ControlLink&) = delete;
  ControlLink& operator=(const ControlLink&) = delete;

 private:
  std::string path_;
};

}  // namespace zel::emulator

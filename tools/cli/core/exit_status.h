// The exit statuses of zel-read, the same for every command.
#pragma once

namespace zel::tools {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// As a shell reports a command that SIGINT ended: 128 + 2.
constexpr int kExitInterrupted = 130;

}  // namespace zel::tools

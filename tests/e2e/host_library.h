// The shipped libzel.so.1, loaded the way a host loads it: dlopen and dlsym,
// nothing linked at build time.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "zel.h"

namespace zel::e2e {

// Loads the library at run time and offers its entry points as members that are called like
// functions. The constructor resolves them all at once and throws if the library or a symbol is
// absent, so a finished object has no null entry. The pointers lead into the loaded library and
// must not be used after the destructor has closed it; copying is barred because a second owner
// would close the same handle again.
class HostLibrary {
 public:
  // Loads the library afresh, so its state record starts zeroed.
  explicit HostLibrary(const char* path = ZEL_LIBRARY_PATH) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    }
    // The types come from the public header, so calls through these pointers are checked like
    // direct ones.
    Startup = symbol<decltype(&ZEL_Startup)>("ZEL_Startup");
    Shutdown = symbol<decltype(&ZEL_Shutdown)>("ZEL_Shutdown");
    UseCalibration = symbol<decltype(&ZEL_UseCalibration)>("ZEL_UseCalibration");
    GetXYZ = symbol<decltype(&ZEL_GetXYZ)>("ZEL_GetXYZ");
    ReadAmbientLightLevel = symbol<decltype(&ZEL_ReadAmbientLightLevel)>("ZEL_ReadAmbientLightLevel");
    GetDetailedError = symbol<decltype(&ZEL_GetDetailedError)>("ZEL_GetDetailedError");
  }
  ~HostLibrary() { dlclose(handle_); }
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  decltype(&ZEL_Startup) Startup;
  decltype(&ZEL_Shutdown) Shutdown;
  decltype(&ZEL_UseCalibration) UseCalibration;
  decltype(&ZEL_GetXYZ) GetXYZ;
  decltype(&ZEL_ReadAmbientLightLevel) ReadAmbientLightLevel;
  decltype(&ZEL_GetDetailedError) GetDetailedError;

 private:
  template <typename Fn>
  Fn symbol(const char* name) {
    void* address = dlsym(handle_, name);
    // ZEL functions never have a null address, so null here means the name is not exported.
    if (address == nullptr) {
      throw std::runtime_error(std::string("missing symbol ") + name);
    }
    return reinterpret_cast<Fn>(address);
  }

  void* handle_;
};

}  // namespace zel::e2e

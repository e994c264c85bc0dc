// What the C++ run time knows of types, exceptions and threads.
#pragma once

#include <string>
#include <typeinfo>

// The backend's inline part, found on the include path that the build gives
// for the backend it builds: CurrentThreadPointer().
#include "backend/CurrentThread.hpp"

namespace Vcl::Platform {

// The name as written in C++ ("Stdctrls::TButton"); the name as given when it
// cannot be demangled.
std::string DemangledName(const char* MangledName);
std::string TypeName(const std::type_info& Type);
// Call inside a catch block: the type of the exception being handled; null
// outside one.
const std::type_info* CurrentExceptionType() noexcept;

// The thread that loaded the run-time package: the program's main thread,
// which owns the windows and the module list. Read without a call, since texts
// ask on every allocation.
namespace Detail {
extern const void* const MainThreadPointer;
}  // namespace Detail
inline bool OnMainThread() noexcept { return Backend::CurrentThreadPointer() == Detail::MainThreadPointer; }
// The kernel's numbers of the calling thread and of the main thread, as the
// system's tools show them.
unsigned long CurrentThreadId() noexcept;
unsigned long MainThreadId() noexcept;

}  // namespace Vcl::Platform

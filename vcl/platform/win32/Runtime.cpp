// What Windows knows of threads; the C++ run time's part is gcc/CxxRuntime.cpp.
#include "platform/Runtime.hpp"

#include <windows.h>

namespace Vcl::Platform {

namespace Detail {
const void* const MainThreadPointer = Backend::CurrentThreadPointer();
}

unsigned long CurrentThreadId() noexcept { return GetCurrentThreadId(); }

}  // namespace Vcl::Platform

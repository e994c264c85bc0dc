// What GCC's C++ run time knows of types and exceptions, and the main thread
// told by the system's number of a thread: the same on every system this
// tree is built for, since each uses libstdc++ and its ABI.
#include "platform/Runtime.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Vcl::Platform {

// Asked first while the run-time package is loaded, by the thread that loads it.
unsigned long MainThreadId() noexcept {
    static const unsigned long Id = CurrentThreadId();
    return Id;
}

namespace {
[[maybe_unused]] const unsigned long AskedAtLoad = MainThreadId();
}

std::string DemangledName(const char* MangledName) {
    if (!MangledName) return std::string();
    int Status = 0;
    const std::unique_ptr<char, decltype(&std::free)> Name(abi::__cxa_demangle(MangledName, nullptr, nullptr, &Status),
                                                           &std::free);
    return Status == 0 && Name ? std::string(Name.get()) : std::string(MangledName);
}

std::string TypeName(const std::type_info& Type) { return DemangledName(Type.name()); }

const std::type_info* CurrentExceptionType() noexcept { return abi::__cxa_current_exception_type(); }

}  // namespace Vcl::Platform

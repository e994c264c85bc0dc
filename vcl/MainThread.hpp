// Everything of the class library belongs to the main thread: the module list,
// the packages, the windows. What is called from another thread is refused
// before it changes anything.
#pragma once

#include <string>

#include "Sysutils.hpp"
#include "platform/Runtime.hpp"

namespace Vcl {

// From any thread but the main one, raises an exception of class E that says
// what was called (Call() gives it) and from where; Rule says what belongs to
// the main thread.
template <class E, class TCall>
inline void RequireMainThread(TCall&& Call, const char* Rule) {
    if (Platform::OnMainThread()) [[likely]]
        return;
    throw E(Call() + " called from thread " + std::to_string(Platform::CurrentThreadId()).c_str() +
            ", not from the main thread " + std::to_string(Platform::MainThreadId()).c_str() + ": " + Rule);
}

}  // namespace Vcl

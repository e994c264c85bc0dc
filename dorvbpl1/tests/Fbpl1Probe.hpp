// Fbpl1's counter, seen through what it does: a finalization releases the
// shared text only when exactly one initialization is outstanding. The
// initialization that follows brings counter and text back.
#pragma once

#include "Fbpl1.h"

inline bool Fbpl1HasOneInitializationOutstanding() {
    const AnsiString Text = PublicString_Dorv;
    Fbpl1::Finalize();
    const bool Released = PublicString_Dorv.IsEmpty();
    Fbpl1::Initialize();
    PublicString_Dorv = Text;
    return Released;
}

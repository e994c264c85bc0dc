// Unit Etrfbpl1: a unit without content of its own.
#pragma once

namespace Etrfbpl1 {
void Initialize();
void Finalize();
}  // namespace Etrfbpl1

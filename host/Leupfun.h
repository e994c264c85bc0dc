// Unit Leupfun: finds a function by its exported name, in the modules already
// loaded or in a package loaded for the purpose, and calls procedures so found.
#pragma once

#include <vcl.h>

// The address of the function exported under the decorated name FunctionName.
// The modules already loaded are asked first, in the order of the module
// list; only when none has it is the package loaded. A non-zero Handle hands
// the loaded package over to the caller, who unloads it with UnloadPackage.
// Null only for an empty or blank function name.
void* LEUP_GetFunAdr(const AnsiString& FunctionName, const AnsiString& PackageName, int* Handle);

// Finds the parameterless procedure of this plain name, calls it once, and
// unloads the package again if it had to be loaded.
void LEUP_void(const AnsiString& FunctionName, const AnsiString& PackageName);

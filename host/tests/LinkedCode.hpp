// Where a program's reference to a function of a package that it links at
// load time leads. The answer is the module format's own: each format's lies
// in a file of its own, which the build picks for the system it builds for.
#pragma once

#include <vcl.h>

// The code of the function that the program refers to as Referenced, which
// Package exports under LinkName, the name the program is linked by.
const void* LinkedCode(HMODULE Package, const char* LinkName, const void* Referenced);

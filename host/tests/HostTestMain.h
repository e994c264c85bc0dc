// What the entry of a host test program saw before the tests ran.
#pragma once

#include <vcl.h>

// PublicString_Dorv as the entry found it.
extern AnsiString TextBeforeTheEntry;

// The units of the class library's run-time package, each with its counted
// initialization and finalization entries. Every module lists these entries in
// its unit table; only the first initialization and the last finalization of a
// unit do its work (Forms creates and frees the application object).
#pragma once

#include "System.hpp"

DECLARE_PACKAGE_UNIT(System)
DECLARE_PACKAGE_UNIT(Sysconst)
DECLARE_PACKAGE_UNIT(Sysutils)
DECLARE_PACKAGE_UNIT(Activex)
DECLARE_PACKAGE_UNIT(Math)
DECLARE_PACKAGE_UNIT(Flatsb)
DECLARE_PACKAGE_UNIT(Multimon)
DECLARE_PACKAGE_UNIT(Consts)
DECLARE_PACKAGE_UNIT(Typinfo)
DECLARE_PACKAGE_UNIT(Classes)
DECLARE_PACKAGE_UNIT(Graphics)
DECLARE_PACKAGE_UNIT(Contnrs)
DECLARE_PACKAGE_UNIT(Clipbrd)
DECLARE_PACKAGE_UNIT(Imglist)
DECLARE_PACKAGE_UNIT(Actnlist)
DECLARE_PACKAGE_UNIT(Menus)
DECLARE_PACKAGE_UNIT(Controls)
DECLARE_PACKAGE_UNIT(Stdctrls)
DECLARE_PACKAGE_UNIT(Stdactns)
DECLARE_PACKAGE_UNIT(Forms)
DECLARE_PACKAGE_UNIT(Printers)

// The rows of a program's unit table that belong to the class library, in
// the order of initialization.
#define CLASS_LIBRARY_UNITS                                                                                          \
    UNIT_ENTRIES(System), UNIT_ENTRIES(Sysconst), UNIT_ENTRIES(Sysutils), UNIT_ENTRIES(Activex), UNIT_ENTRIES(Math), \
        UNIT_ENTRIES(Flatsb), UNIT_ENTRIES(Multimon), UNIT_ENTRIES(Consts), UNIT_ENTRIES(Typinfo),                   \
        UNIT_ENTRIES(Classes), UNIT_ENTRIES(Graphics), UNIT_ENTRIES(Contnrs), UNIT_ENTRIES(Clipbrd),                 \
        UNIT_ENTRIES(Imglist), UNIT_ENTRIES(Actnlist), UNIT_ENTRIES(Menus), UNIT_ENTRIES(Controls),                  \
        UNIT_ENTRIES(Stdctrls), UNIT_ENTRIES(Stdactns), UNIT_ENTRIES(Forms), UNIT_ENTRIES(Printers)

// Every package contains its own start-up unit and its own copies of the
// operating system's interface units, whose entries only count.
#define PACKAGE_SYSTEM_UNITS                                                                                  \
    COUNTER_ONLY_UNIT(Sysinit)                                                                                \
    COUNTER_ONLY_UNIT(Windows) COUNTER_ONLY_UNIT(messages) COUNTER_ONLY_UNIT(Commctrl) COUNTER_ONLY_UNIT(Imm) \
        COUNTER_ONLY_UNIT(Winspool)

// The first 27 rows of a package's unit table, the same in every package: the
// units of PACKAGE_SYSTEM_UNITS among the class library's, in the order of
// initialization. The package's own units follow.
#define PACKAGE_SYSTEM_ROWS                                                                          \
    UNIT_ENTRIES(Sysinit), UNIT_ENTRIES(System), UNIT_ENTRIES(Windows), UNIT_ENTRIES(Sysconst),      \
        UNIT_ENTRIES(Sysutils), UNIT_ENTRIES(messages), UNIT_ENTRIES(Activex), UNIT_ENTRIES(Math),   \
        UNIT_ENTRIES(Commctrl), UNIT_ENTRIES(Imm), UNIT_ENTRIES(Winspool), UNIT_ENTRIES(Flatsb),     \
        UNIT_ENTRIES(Multimon), UNIT_ENTRIES(Consts), UNIT_ENTRIES(Typinfo), UNIT_ENTRIES(Classes),  \
        UNIT_ENTRIES(Graphics), UNIT_ENTRIES(Contnrs), UNIT_ENTRIES(Clipbrd), UNIT_ENTRIES(Imglist), \
        UNIT_ENTRIES(Actnlist), UNIT_ENTRIES(Menus), UNIT_ENTRIES(Controls), UNIT_ENTRIES(Stdctrls), \
        UNIT_ENTRIES(Stdactns), UNIT_ENTRIES(Forms), UNIT_ENTRIES(Printers)

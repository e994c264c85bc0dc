// The units of the class library's run-time package, each with its counted
// initialization and finalization entries. Every module lists these entries in
// its unit table; only the first initialization and the last finalization of a
// unit do its work (Forms creates and frees the application object).
#pragma once

#include "System.hpp"

#define VCL_DECLARE_UNIT(Unit) \
    namespace Unit {           \
    PACKAGE void Initialize(); \
    PACKAGE void Finalize();   \
    }

VCL_DECLARE_UNIT(System)
VCL_DECLARE_UNIT(Sysconst)
VCL_DECLARE_UNIT(Sysutils)
VCL_DECLARE_UNIT(Activex)
VCL_DECLARE_UNIT(Math)
VCL_DECLARE_UNIT(Flatsb)
VCL_DECLARE_UNIT(Multimon)
VCL_DECLARE_UNIT(Consts)
VCL_DECLARE_UNIT(Typinfo)
VCL_DECLARE_UNIT(Classes)
VCL_DECLARE_UNIT(Graphics)
VCL_DECLARE_UNIT(Contnrs)
VCL_DECLARE_UNIT(Clipbrd)
VCL_DECLARE_UNIT(Imglist)
VCL_DECLARE_UNIT(Actnlist)
VCL_DECLARE_UNIT(Menus)
VCL_DECLARE_UNIT(Controls)
VCL_DECLARE_UNIT(Stdctrls)
VCL_DECLARE_UNIT(Stdactns)
VCL_DECLARE_UNIT(Forms)
VCL_DECLARE_UNIT(Printers)

#undef VCL_DECLARE_UNIT

// The rows of a program's unit table that belong to the class library, in
// the order of initialization.
#define CLASS_LIBRARY_UNITS                                                                      \
    UNIT_ENTRIES(System), UNIT_ENTRIES(Sysconst), UNIT_ENTRIES(Sysutils), UNIT_ENTRIES(Activex),   \
        UNIT_ENTRIES(Math), UNIT_ENTRIES(Flatsb), UNIT_ENTRIES(Multimon), UNIT_ENTRIES(Consts),    \
        UNIT_ENTRIES(Typinfo), UNIT_ENTRIES(Classes), UNIT_ENTRIES(Graphics), UNIT_ENTRIES(Contnrs), \
        UNIT_ENTRIES(Clipbrd), UNIT_ENTRIES(Imglist), UNIT_ENTRIES(Actnlist), UNIT_ENTRIES(Menus), \
        UNIT_ENTRIES(Controls), UNIT_ENTRIES(Stdctrls), UNIT_ENTRIES(Stdactns), UNIT_ENTRIES(Forms), \
        UNIT_ENTRIES(Printers)

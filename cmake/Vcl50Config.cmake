# The class library's CMake package, for modules built outside the tree that
# built it:
#
#   find_package(Vcl50 CONFIG REQUIRED)
#   vcl_add_package(Hello SOURCES Hello.cpp FORMS Hello.dfm DESCRIPTION "Hello")
#
# Imported targets: Vcl50::Vcl50, the run-time package with the units' headers;
# Vcl50::Dorvbpl1, the first package with its header, for a package that
# requires it; Vcl50::vclres, the resource compiler; Vcl50::bplinfo, the
# package inspector, which checks every module's unit table once it is linked;
# Vcl50::ProgramStartup and Vcl50::PackageStartup, the start-up code that
# vcl_add_program and vcl_add_package link into every module. Every path is
# relative to this file.
include("${CMAKE_CURRENT_LIST_DIR}/Vcl50Targets.cmake")
# The start-up code, as object files: nothing refers to their constructors, so
# an archive would lose them. This file lies in lib/cmake/Vcl50/.
get_filename_component(_vcl50_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
foreach(_vcl50_startup ProgramStartup PackageStartup)
    if(NOT TARGET Vcl50::${_vcl50_startup})
        add_library(Vcl50::${_vcl50_startup} OBJECT IMPORTED)
        set_target_properties(Vcl50::${_vcl50_startup} PROPERTIES
            IMPORTED_OBJECTS "${_vcl50_prefix}/lib/vcl50/${_vcl50_startup}.o")
    endif()
    if(NOT EXISTS "${_vcl50_prefix}/lib/vcl50/${_vcl50_startup}.o")
        message(FATAL_ERROR "Vcl50: ${_vcl50_prefix}/lib/vcl50/${_vcl50_startup}.o is missing")
    endif()
endforeach()
unset(_vcl50_startup)
unset(_vcl50_prefix)
include("${CMAKE_CURRENT_LIST_DIR}/VclModules.cmake")

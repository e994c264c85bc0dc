# The class library's CMake package, for modules built outside the tree that
# built it:
#
#   find_package(Vcl50 CONFIG REQUIRED)
#   vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json)
#
# Imported targets: Vcl50::Vcl50, the run-time package with the units' headers;
# Vcl50::Dorvbpl1, the first package with its header, for a package that
# requires it; Vcl50::vclres, the resource compiler; Vcl50::ProgramStartup and
# Vcl50::PackageStartup, the start-up code that vcl_add_program and
# vcl_add_package link into every module. Every path is relative to this file.
include("${CMAKE_CURRENT_LIST_DIR}/Vcl50Targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/VclModules.cmake")

# Sources of the resource readers and the static inspection of module files.
target_sources(vcl50 PRIVATE
    resources/PackageInfo.cpp
    resources/VersionInfo.cpp
    resources/Utf16Text.cpp
    resources/IconImage.cpp
    platform/ElfFile.cpp
    platform/elf/ModuleFileChecks.cpp)

# The whole reading of module files (elf/ModuleFileReader), with the checks it
# shares with the reading for loading: for bplinfo, the tests and the fuzz
# targets, never for the run-time package.
add_library(vcl_module_reader STATIC
    platform/ElfFile.cpp
    platform/elf/ModuleFileChecks.cpp
    platform/elf/ModuleFileReader.cpp)
target_include_directories(vcl_module_reader PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vcl_module_reader PUBLIC PkgConfig::LIBELF)

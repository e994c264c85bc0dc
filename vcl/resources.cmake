# Sources of the resource readers and the static inspection of module files.
target_sources(vcl50 PRIVATE
    resources/PackageInfo.cpp
    resources/VersionInfo.cpp
    resources/Utf16Text.cpp
    resources/IconImage.cpp
    platform/ElfFile.cpp)

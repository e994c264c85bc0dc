# Sources of the resource readers and the static inspection of module files.
target_sources(vcl50 PRIVATE resources/PackageInfo.cpp platform/ElfFile.cpp)

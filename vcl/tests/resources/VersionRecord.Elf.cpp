// ELF: the version resource is the class library's record (docs/resources.md).
#include "VersionRecord.hpp"

Vcl::TProblem ReadModuleVersion(const unsigned char* Data, std::size_t Size, Vcl::TVersionInfo& Info) {
    return Vcl::ReadVersionInfo(Data, Size, Info);
}

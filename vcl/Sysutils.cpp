#include "Sysutils.hpp"

namespace Sysutils {

Exception::Exception(const System::AnsiString& Msg) : Message(Msg) {}
Exception::Exception(const Exception& Src) = default;
Exception& Exception::operator=(const Exception& Src) = default;
Exception::~Exception() = default;
EPackageError::~EPackageError() = default;
ERangeError::~ERangeError() = default;

System::AnsiString IntToStr(int Value) { return System::AnsiString(Value); }

// Trim and AnsiUpperCase are the members themselves.


namespace {

// The 1-based position of the last path separator, 0 when there is none. The
// file systems here have no drive letters, so '/' is the only separator.
int LastDelimiter(const System::AnsiString& FileName) {
    for (int P = FileName.Length(); P >= 1; --P)
        if (FileName.c_str()[P - 1] == '/') return P;
    return 0;
}

}  // namespace

System::AnsiString ExtractFileName(const System::AnsiString& FileName) {
    const int P = LastDelimiter(FileName);
    return FileName.SubString(P + 1, FileName.Length() - P);
}

System::AnsiString ExtractFilePath(const System::AnsiString& FileName) {
    return FileName.SubString(1, LastDelimiter(FileName));
}

}  // namespace Sysutils

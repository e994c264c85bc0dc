#include "Sysutils.hpp"

#include <string_view>

#include "platform/FilePaths.hpp"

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

// The 1-based position of the last directory separator, or the end of the
// root ("C:" has none), 0 when there is neither.
int LastDelimiter(const System::AnsiString& FileName) {
    const std::string_view Name(FileName.c_str(), static_cast<std::size_t>(FileName.Length()));
    const int Root = static_cast<int>(Vcl::Platform::RootLength(Name));
    for (int P = FileName.Length(); P > Root; --P)
        if (Vcl::Platform::IsDirectorySeparator(Name[P - 1])) return P;
    return Root;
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

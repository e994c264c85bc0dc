// Unit Sysutils: exceptions, text routines and the loading of packages.
#pragma once

#include "System.hpp"

namespace Sysutils {

// The exception class of the class library: every failure it raises is one of
// these or of a class derived from it, and carries its text in Message.
class VCL_PACKAGE Exception : public System::TObject {
public:
    explicit Exception(const System::AnsiString& Msg);
    Exception(const Exception& Src);
    Exception& operator=(const Exception& Src);
    ~Exception() override;

    System::AnsiString Message;
    int HelpContext = 0;
};

// A package could not be loaded or unloaded; Message gives the reason.
class VCL_PACKAGE EPackageError : public Exception {
public:
    using Exception::Exception;
    ~EPackageError() override;
};

// An index or a size outside its range.
class VCL_PACKAGE ERangeError : public Exception {
public:
    using Exception::Exception;
    ~ERangeError() override;
};

VCL_PACKAGE System::AnsiString IntToStr(int Value);
inline System::AnsiString Trim(const System::AnsiString& S) { return S.Trim(); }
inline System::AnsiString AnsiUpperCase(const System::AnsiString& S) { return S.UpperCase(); }
// The part of a file name after its last path separator.
VCL_PACKAGE System::AnsiString ExtractFileName(const System::AnsiString& FileName);
// The part of a file name up to and including its last path separator.
VCL_PACKAGE System::AnsiString ExtractFilePath(const System::AnsiString& FileName);

// Loads a package and runs its initialization. A bare file name is found in
// the program's directory, a name with a directory in that directory; names
// match whatever the case of their letters, as on the platform the packages
// come from; the current directory is never searched for a bare name. On
// every failure an EPackageError says why, and nothing stays loaded.
VCL_PACKAGE System::HINST LoadPackage(const System::AnsiString& Name);
// Runs the package's finalization and unloads it.
VCL_PACKAGE void UnloadPackage(System::HINST Module);

}  // namespace Sysutils

using namespace Sysutils;

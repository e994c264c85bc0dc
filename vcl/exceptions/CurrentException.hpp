// What the exception being handled is, for the code that reports it: the
// class library's Exception by its Message, a standard exception by what(),
// anything else by its type. One description for every place that must say
// what went wrong without letting the exception go on.
#pragma once

#include <string>

namespace Vcl {

struct TExceptionReport {
    enum TKind { ClassLibrary, Standard, Other };
    TKind Kind = Other;
    std::string TypeName;  // as written in C++: "Sysutils::EPackageError"; empty when unknown
    std::string Text;      // UTF-8: the Message, what(), or a sentence that names the type
};

// Call inside a catch block.
TExceptionReport DescribeCurrentException();

}  // namespace Vcl

// Helpers shared by the tests of every module.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "System.hpp"

namespace System {
// Lets GoogleTest print texts in its messages.
inline void PrintTo(const AnsiString& S, std::ostream* Out) { *Out << '"' << S.c_str() << '"'; }
}  // namespace System

namespace Vcl::Testing {

// The directory of the running test program: where every module is built.
std::string ProgramDirectory();
// The number of regions of /proc/self/maps that map a file whose name ends
// with FileName; 0 when it is not mapped.
int MappedRegions(const std::string& FileName);
// All regions of /proc/self/maps.
int AllMappedRegions();

// A fresh directory that is removed with everything in it at the end of scope.
class TTempDirectory {
public:
    TTempDirectory();
    ~TTempDirectory();
    TTempDirectory(const TTempDirectory&) = delete;
    TTempDirectory& operator=(const TTempDirectory&) = delete;
    const std::string& Path() const { return Dir; }  // with a trailing '/'

private:
    std::string Dir;
};

void CopyFile(const std::string& From, const std::string& To);
void WriteFile(const std::string& Path, const std::string& Content);

}  // namespace Vcl::Testing

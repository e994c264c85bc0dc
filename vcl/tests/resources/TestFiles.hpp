// Files and programs for the tests of resources and module files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vcl::Testing {

using TBytes = std::vector<unsigned char>;

// A fresh directory that is removed with everything in it at the end of scope.
class TScratchDirectory {
public:
    TScratchDirectory();
    ~TScratchDirectory();
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;
    std::string operator/(const std::string& Name) const { return Dir + "/" + Name; }

private:
    std::string Dir;
};

TBytes ReadBytes(const std::string& Path);
void WriteBytes(const std::string& Path, const TBytes& Content);
void WriteText(const std::string& Path, const std::string& Content);
bool FileExists(const std::string& Path);

struct TRun {
    int ExitCode = -1;  // -1 when it did not exit normally
    std::string Errors;
};
// Runs a program to its end with its standard error captured.
TRun RunProgram(const std::string& Path, const std::vector<std::string>& Arguments);

}  // namespace Vcl::Testing

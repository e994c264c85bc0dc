// What the tests of bplinfo share: the tool run on a file, its JSON report,
// and the directory where every module of the build lies.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"
#include "platform/DynamicLoader.hpp"

namespace BplinfoTests {

using nlohmann::json;
using testing::ElementsAreArray;
using testing::HasSubstr;
using Vcl::Testing::TProgramRun;

inline const std::string Modules = MODULE_DIRECTORY;  // every module of the build, side by side

inline TProgramRun Bplinfo(const std::vector<std::string>& Arguments) {
    return Vcl::Testing::RunProgramFile(BPLINFO, Arguments);
}

inline json Report(const std::string& File) {
    const TProgramRun Run = Bplinfo({"--json", File});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    return json::parse(Run.Output);
}

inline std::vector<std::string> Names(const json& Rows, const char* Key = "name") {
    std::vector<std::string> Out;
    for (const json& Row : Rows) Out.push_back(Row.at(Key).get<std::string>());
    return Out;
}

inline std::string Contents(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

}  // namespace BplinfoTests

// A package of one's own with thread-local storage in the static block, which
// also asks for its storage by number as the C library does: it is no damaged
// file, and it loads and works.
#include <gtest/gtest.h>
#include <vcl.h>

#include <algorithm>
#include <cstring>

#include "TestSupport.hpp"
#include "platform/ElfFile.hpp"
#include "text/Cp1251.hpp"

namespace {

const std::string InitialExec = Vcl::Testing::ProgramDirectory() + "InitialExec.bpl";

TEST(InitialExecThreadLocal, IsReadAsASharedLibraryThatAsksForStorage) {
    const Vcl::Platform::TModuleFile File = Vcl::Platform::InspectModuleFile(InitialExec);
    ASSERT_EQ(File.Kind, Vcl::Platform::TModuleFile::SharedLibrary) << File.Problem;
    // What the file says of itself is what makes it like the C library.
    EXPECT_TRUE(std::any_of(File.ImportedSymbols.begin(), File.ImportedSymbols.end(),
                            [](const auto& Import) { return std::strcmp(Import.Name, "__tls_get_addr") == 0; }));
}

TEST(InitialExecThreadLocal, LoadsAndWorks) {
    const HINST Handle = LoadPackage(AnsiString(Vcl::Utf8ToCp1251(InitialExec).c_str()));
    ASSERT_NE(Handle, 0);
    auto* Answer = reinterpret_cast<int (*)()>(GetProcAddress(Handle, "@Answer$qqrv"));
    ASSERT_NE(Answer, nullptr);
    EXPECT_EQ(Answer(), 42);
    EXPECT_EQ(Answer(), 43);
    UnloadPackage(Handle);
}

}  // namespace

// The first package in a program whose own units leave Fbpl1 alone, so that
// its counted entries can be followed from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fbpl1.h"
#include "TestSupport.hpp"
#include "UiScript.hpp"

namespace {

using Vcl::Testing::MappedRegions;

// One call of an entry, and the shared text after it.
struct TStep {
    bool Initialize;
    const char* TextAfter;
};

TEST(Fbpl1, SetsTheTextAtItsFirstInitializationAndReleasesItAtItsLast) {
    ASSERT_TRUE(PublicString_Dorv.IsEmpty()) << "empty until Fbpl1's first initialization";
    const std::vector<TStep> Steps = {
        {true, "aaa"},   // the first initialization does the work
        {true, "aaa"},   // a second one only counts
        {false, "aaa"},  // so does the finalization that matches it
        {false, ""},     // the last one releases the text
        {false, ""},     // one with nothing outstanding does nothing
        {true, ""},      // and the initialization after it does nothing either
        {true, "aaa"},   // from 0 again: work
        {false, ""},
    };
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        if (Steps[I].Initialize)
            Fbpl1::Initialize();
        else
            Fbpl1::Finalize();
        EXPECT_EQ(PublicString_Dorv, Steps[I].TextAfter) << "after step " << I;
    }
}

TEST(Fbpl1, TheTextWrittenHereIsTheOneThePackagesCodeReads) {
    const HMODULE First = FindModuleOf(&PublicString_Dorv);
    ASSERT_NE(First, 0);
    auto* Exported = static_cast<AnsiString*>(GetProcAddress(First, "_PublicString_Dorv"));
    EXPECT_EQ(Exported, &PublicString_Dorv);
    // Replaced here; the package's own copy of the old text is released by the assignment.
    PublicString_Dorv = "written by the program";
    EXPECT_EQ(*Exported, "written by the program");
    std::string Shown;
    Vcl::Testing::TUiScript Script;
    Script.WhenModal("Form1", [&](TCustomForm* Form) {
        Shown = Vcl::Testing::CaptionOf(Form, "Label1").c_str();
        UserClose(Form);
    });
    Script.Run([] { FBpl1Show(); });
    EXPECT_EQ(Shown, "written by the program");
    PublicString_Dorv = AnsiString();
}

TEST(Dorvbpl1, LoadedByNameRunsAllItsUnitsWithoutASecondCopy) {
    const int Regions = MappedRegions("Dorvbpl1.bpl");
    Fbpl1::Initialize();  // as the host's start-up does
    ASSERT_EQ(PublicString_Dorv, "aaa");
    PublicString_Dorv = "i = 4";
    const HMODULE Package = LoadPackage("DORVBPL1.BPL");
    EXPECT_EQ(Package, FindModuleOf(&PublicString_Dorv));
    EXPECT_EQ(MappedRegions("Dorvbpl1.bpl"), Regions);
    EXPECT_EQ(PublicString_Dorv, "i = 4");  // Fbpl1 counted one lower, without work
    UnloadPackage(Package);
    EXPECT_EQ(PublicString_Dorv, "i = 4");
    EXPECT_GT(MappedRegions("Dorvbpl1.bpl"), 0);  // the program still links it
    Fbpl1::Finalize();                            // the last outstanding one
    EXPECT_TRUE(PublicString_Dorv.IsEmpty());
}

TEST(Dorvbpl1, CarriesItsPackageResources) {
    const HMODULE First = FindModuleOf(&PublicString_Dorv);
    const auto* Description =
        static_cast<const char16_t*>(LockResource(LoadResource(First, FindResourceA(First, "DESCRIPTION", RT_RCDATA))));
    ASSERT_NE(Description, nullptr);
    EXPECT_EQ(std::u16string(Description), u"Dorv1");
    HRSRC Options = FindResourceA(First, "PACKAGEOPTIONS", RT_RCDATA);
    ASSERT_NE(Options, nullptr);
    ASSERT_EQ(SizeofResource(First, Options), 4u);
    const auto* Bytes = static_cast<const unsigned char*>(LockResource(LoadResource(First, Options)));
    EXPECT_EQ(Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | Bytes[3] << 24, 48);
    for (const char* Name : {"PACKAGEINFO", "TFORM1"})
        EXPECT_NE(FindResourceA(First, Name, RT_RCDATA), nullptr) << Name;
    EXPECT_NE(FindResourceA(First, "1", RT_VERSION), nullptr);
}

}  // namespace

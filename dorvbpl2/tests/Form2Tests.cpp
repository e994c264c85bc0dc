// The second package loaded by the host's invoker into a program made of the
// host's units, on a display with no screen (Qt's offscreen platform, Wine's
// null driver).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/Cp1251.hpp"
#include "Fbpl1.h"
#include "Fbpl1Probe.hpp"
#include "Fmain.h"
#include "HostTestMain.h"
#include "Leupfun.h"
#include "TestSupport.hpp"
#include "UiScript.hpp"
#include "platform/FilePaths.hpp"
#include "platform/ProcessImage.hpp"

namespace {

using Vcl::Testing::CaptionOf;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;

// The files of this name mapped in the process, by path.
std::set<std::string> MappedFiles(const std::string& FileName) {
    // A file is usually mapped in several regions; the set folds them into one path, so its size
    // counts files, not regions.
    std::set<std::string> Paths;
    for (const Vcl::Platform::TMappedRegion& Region : Vcl::Platform::MappedRegions())
        if (Vcl::Platform::RootLength(Region.Path) > 0 && Vcl::Platform::PathFileName(Region.Path) == FileName)
            Paths.insert(Region.Path);
    return Paths;
}

// Compares the class by name, since this program includes no declaration of TForm2. The package
// creates its forms with Application as owner, so one that was never destroyed would still be
// listed here.
bool HasForm2() {
    for (int I = 0; I < Application->ComponentCount; ++I)
        if (Application->Components[I]->ClassName() == "TForm2") return true;
    return false;
}

// Runs a host command with the steps given for its Form2, then checks that
// the package is gone.
void WithForm2(const char* Button, const std::function<void(TCustomForm*)>& Steps) {
    TUiScript Script;
    // The steps run while the form is open and the package mapped; closing the form afterwards is
    // what lets ShowModal, and with it the host's command, return.
    Script.WhenModal("Form2", [&](TCustomForm* Form) {
        EXPECT_GT(MappedRegions("Dorvbpl2.bpl"), 0);
        Steps(Form);
        UserClose(Form);
    });
    // Press comes back only after the modal form is closed, so the checks below see the state that
    // the whole command leaves behind.
    Script.Run([&] { Press(F_Main, Button); });
    EXPECT_FALSE(Script.Failed());
    EXPECT_EQ(MappedRegions("Dorvbpl2.bpl"), 0) << "the second package stayed mapped";
    EXPECT_FALSE(HasForm2()) << "a TForm2 was left among the application's components";
}

TEST(SecondPackage, IsLoadedForEachCommandAndUnloadedAfterIt) {
    EXPECT_EQ(MappedRegions("Dorvbpl2.bpl"), 0);
    WithForm2("Bt_DynBpl", [](TCustomForm* Form) {
        // The designed caption: FBpl2Show leaves it alone, while FBpl2Show2 would have put the
        // shared text there.
        EXPECT_EQ(CaptionOf(Form, "Label1"), "Label1");
        EXPECT_EQ(AnsiString(Form->Caption), "Form2");
        EXPECT_EQ(Form->ClientWidth, 202);
        EXPECT_EQ(Form->ClientHeight, 147);
        // Bound at load time to the one first package of the process.
        EXPECT_EQ(MappedFiles("Dorvbpl1.bpl").size(), 1u);
    });
}

TEST(SecondPackage, GetBeforeAnySetShowsZero) {
    // Nothing here resets the host's value, so within one process this test has to come before
    // those that set it.
    WithForm2("Bt_DynBpl", [](TCustomForm* Form) {
        Press(Form, "Bt_Get");
        EXPECT_EQ(CaptionOf(Form, "Label1"), "0");
    });
}

TEST(SecondPackage, SetAddsSevenAndTheHostKeepsTheValueAcrossUnloads) {
    WithForm2("Bt_DynBpl", [](TCustomForm* Form) {
        Press(Form, "Bt_Set");
        EXPECT_EQ(Test_Get(), 7);
        EXPECT_EQ(CaptionOf(Form, "Label1"), "Label1");  // Set never touches the label
        Press(Form, "Bt_Set");
        EXPECT_EQ(Test_Get(), 14);
        Press(Form, "Bt_Get");
        EXPECT_EQ(CaptionOf(Form, "Label1"), "14");
    });
    // Loaded anew: the host still has 14, the package's counter starts at 0.
    WithForm2("Bt_DynBpl2", [](TCustomForm* Form) {
        Press(Form, "Bt_Get");
        EXPECT_EQ(CaptionOf(Form, "Label1"), "14");
        Press(Form, "Bt_Set");
        // The new counter goes from 0 to 7 and overwrites the host's 14; the label shows 14 until
        // the next Get.
        EXPECT_EQ(Test_Get(), 7);
        EXPECT_EQ(CaptionOf(Form, "Label1"), "14");
    });
}

TEST(SecondPackage, ShowsANegativeHostValueWithItsSign) {
    Test_Set(-5);
    WithForm2("Bt_DynBpl", [](TCustomForm* Form) {
        Press(Form, "Bt_Get");
        EXPECT_EQ(CaptionOf(Form, "Label1"), "-5");
    });
    // The lowest int is written as a difference because 2147483648 does not fit an int literal.
    Test_Set(-2147483647 - 1);
    WithForm2("Bt_DynBpl", [](TCustomForm* Form) {
        Press(Form, "Bt_Get");
        EXPECT_EQ(CaptionOf(Form, "Label1"), "-2147483648");
    });
}

TEST(SecondPackage, ShowsTheSharedTextThatTheHostWrote) {
    EXPECT_EQ(TextBeforeTheEntry, "aaa");
    WithForm2("Bt_DynBpl2", [](TCustomForm* Form) { EXPECT_EQ(CaptionOf(Form, "Label1"), "aaa"); });
    // Differs from "aaa" on purpose: if loading the package ran Fbpl1's first initialization
    // again, the label would show "aaa" instead.
    PublicString_Dorv = "i = 3";
    WithForm2("Bt_DynBpl2", [](TCustomForm* Form) { EXPECT_EQ(CaptionOf(Form, "Label1"), "i = 3"); });
    PublicString_Dorv = "aaa";
}

TEST(SecondPackage, ManyLoadsAndUnloadsChangeNeitherTheTextNorFbpl1sCounter) {
    // A text that no initialization sets, so both a reset to "aaa" and a release would show at the
    // end.
    PublicString_Dorv = "kept";
    // Files only: the allocator maps and unmaps anonymous regions as it likes
    // (AddressSanitizer's more than glibc's).
    const int Regions = Vcl::Testing::FileMappedRegions();
    // Even rounds use Bt_DynBpl2 and odd ones Bt_DynBpl, 25 loads each; the first failure ends the
    // loop instead of being reported again every round.
    for (int Round = 0; Round < 50; ++Round) {
        WithForm2(Round % 2 ? "Bt_DynBpl" : "Bt_DynBpl2", [](TCustomForm*) {});
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(PublicString_Dorv, "kept");
    // A load whose finalization was missed would leave the count above one, and the probe's own
    // finalization would then not release the text. The probe puts text and count back.
    EXPECT_TRUE(Fbpl1HasOneInitializationOutstanding());
    EXPECT_EQ(Vcl::Testing::FileMappedRegions(), Regions);
    EXPECT_EQ(Vcl::Testing::MappedRegions("Dorvbpl2.bpl"), 0);
    PublicString_Dorv = "aaa";
}

TEST(SecondPackage, ItsExportsAnswerLookups) {
    int Handle = 0;
    // Called for the handle alone: the package stays loaded until UnloadPackage below. Handle
    // starts at 0, so a call that leaves it untouched fails the next check.
    LEUP_GetFunAdr("@FBpl2Show$qqrv", "Dorvbpl2", &Handle);
    ASSERT_GT(Handle, 32);
    for (const char* Name : {"Initialize", "Finalize", "@@Dorvbpl2@Initialize", "@@Dorvbpl2@Finalize",
                             "@@Fbpl2@Initialize", "@@Fbpl2@Finalize", "@FBpl2Show$qqrv", "@FBpl2Show2$qqrv"})
        EXPECT_NE(GetProcAddress(Handle, Name), nullptr) << Name;
    // The package must not answer for the host's function, or FindInModules could stop at the
    // package itself.
    EXPECT_EQ(GetProcAddress(Handle, "@Test_Get$qqrv"), nullptr);
    HRSRC Description = FindResourceA(Handle, "DESCRIPTION", RT_RCDATA);
    ASSERT_NE(Description, nullptr);
    const auto* Text = static_cast<const char16_t*>(LockResource(LoadResource(Handle, Description)));
    EXPECT_EQ(std::u16string(Text), u"Dorv2");
    for (const char* Name : {"PACKAGEINFO", "PACKAGEOPTIONS", "TFORM2"})
        EXPECT_NE(FindResourceA(Handle, Name, RT_RCDATA), nullptr) << Name;
    EXPECT_NE(FindResourceA(Handle, "MAINICON", RT_GROUP_ICON), nullptr);
    EXPECT_NE(FindResourceA(Handle, "1", RT_VERSION), nullptr);
    // Text and the resource handles point into the module, so they are not to be used past this
    // call.
    UnloadPackage(Handle);
    EXPECT_EQ(MappedRegions("Dorvbpl2.bpl"), 0);
}

}  // namespace

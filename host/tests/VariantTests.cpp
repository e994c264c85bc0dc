// The host's units beside a first package whose window cannot be built and
// without the second package (tests/CMakeLists.txt builds this program and
// that package into a directory of their own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fbpl1.h"
#include "Fmain.h"
#include "TestSupport.hpp"
#include "UiScript.hpp"

namespace {

using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;

// Presses a button of the main window and returns the texts of the message
// boxes that the press showed.
std::vector<std::string> MessagesOfPressing(const char* Button) {
    std::vector<std::string> Messages;
    TUiScript Script;
    Script.WhenMessageBox([&](const AnsiString& Text) { Messages.push_back(Text.c_str()); });
    Script.Run([&] { Press(F_Main, Button); });
    EXPECT_FALSE(Script.Failed());
    return Messages;
}

TEST(FirstButton, AFailedFirstDisplayLeavesTheCountAndTheTextAsTheyWere) {
    ASSERT_EQ(PublicString_Dorv, "aaa");
    for (int Press = 1; Press <= 2; ++Press) {
        const auto Messages = MessagesOfPressing("Bt_RtBpl");
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_NE(Messages[0].find("TFORM1"), std::string::npos) << Messages[0];
        // Had the count moved on, the second press would have written "i = 2".
        EXPECT_EQ(PublicString_Dorv, "aaa") << "press " << Press;
    }
    EXPECT_EQ(Application->ComponentCount, 1) << "a half-built Form1 was left behind";
}

TEST(SecondPackage, MissingIsReportedAtEveryPressAndTheWindowStaysUsable) {
    const std::string Expected =
        "LoadPackage (DORVBPL2.BPL)\r\nPackage file DORVBPL2.BPL not found in " + Vcl::Testing::ProgramDirectory();
    for (const char* Button : {"Bt_DynBpl", "Bt_DynBpl2", "Bt_DynBpl"})
        EXPECT_EQ(MessagesOfPressing(Button), std::vector<std::string>{Expected}) << Button;
    EXPECT_TRUE(F_Main->Showing);
}

}  // namespace

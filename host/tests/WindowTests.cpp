// The host's main window and its first button, on a display with no screen
// (Qt's offscreen platform, Wine's null driver), with the real first package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fbpl1.h"
#include "Fmain.h"
#include "HostTestMain.h"
#include "LinkedCode.hpp"
#include "TestSupport.hpp"
#include "UiScript.hpp"

namespace {

using Vcl::Testing::CaptionOf;
using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;

// Presses Bt_RtBpl and closes every Form1 it shows, collecting their texts.
std::vector<std::string> PressFirstButton(int Windows) {
    std::vector<std::string> Seen;
    TUiScript Script;
    // One handler for each window that the press will show. The caller must know the number: 2 for
    // the first press in the process, 1 for each later one.
    for (int I = 0; I < Windows; ++I)
        Script.WhenModal("Form1", [&](TCustomForm* Form) {
            // Taken before the close and as a copy, so that the text outlives the form.
            Seen.push_back(CaptionOf(Form, "Label1").c_str());
            UserClose(Form);
        });
    Script.Run([] { Press(F_Main, "Bt_RtBpl"); });
    EXPECT_FALSE(Script.Failed());
    return Seen;
}

TEST(MainWindow, IsBuiltFromItsDescription) {
    // Fatal, since the lines below read through the pointer.
    ASSERT_NE(F_Main, nullptr);
    EXPECT_EQ(Application->MainForm, F_Main);
    EXPECT_EQ(AnsiString(F_Main->Name), "F_Main");
    EXPECT_EQ(AnsiString(F_Main->Caption), "F_Main");
    EXPECT_EQ(F_Main->Left, 275);
    EXPECT_EQ(F_Main->Top, 161);
    EXPECT_EQ(F_Main->Width, 246);
    EXPECT_EQ(F_Main->Height, 258);
    // What differs between the buttons; the rest is the same for the three and is checked in the
    // loop. The tops 4, 32 and 60 are 28 apart, which leaves 3 between buttons 25 high.
    struct TButtonRow {
        TButton* Button;
        const char* Caption;
        int Top;
        int TabOrder;
    };
    for (const auto& Row :
         {TButtonRow{F_Main->Bt_RtBpl, "Bt_RtBpl", 4, 0}, TButtonRow{F_Main->Bt_DynBpl, "Bt_DynBpl", 32, 1},
          TButtonRow{F_Main->Bt_DynBpl2, "Bt_DynBpl2", 60, 2}}) {
        ASSERT_NE(Row.Button, nullptr) << Row.Caption;
        EXPECT_EQ(AnsiString(Row.Button->Name), Row.Caption);
        EXPECT_EQ(AnsiString(Row.Button->Caption), Row.Caption);
        EXPECT_EQ(Row.Button->Left, 4);
        EXPECT_EQ(Row.Button->Top, Row.Top);
        EXPECT_EQ(Row.Button->Width, 85);
        EXPECT_EQ(Row.Button->Height, 25);
        EXPECT_EQ(Row.Button->TabOrder, Row.TabOrder);
        // An event is empty until a method is assigned to it, so this shows that the form's
        // description was connected to its handlers.
        EXPECT_TRUE(static_cast<bool>(Row.Button->OnClick)) << Row.Caption;
        EXPECT_EQ(Row.Button->Owner, F_Main);
    }
}

// WinMain copies the text before it initializes Application or creates F_Main, so only the
// initialization of Fbpl1 can have set it.
TEST(SharedText, HoldsItsFirstValueBeforeTheMainWindowExists) { EXPECT_EQ(TextBeforeTheEntry, "aaa"); }

// The one test that presses the first button: its click count lives as long as the process.
TEST(FirstButton, ShowsTheInitialTextFirstAndThenTheCount) {
    // The first press shows two windows, the untouched text and then the first count; each later
    // press shows one.
    EXPECT_EQ(PressFirstButton(2), (std::vector<std::string>{"aaa", "i = 1"}));
    // The shared text keeps what the last window showed, also after that window is closed.
    EXPECT_EQ(PublicString_Dorv, "i = 1");
    EXPECT_EQ(PressFirstButton(1), std::vector<std::string>{"i = 2"});
    // Eight more presses, the third to the tenth, take the text from "i = 2" to "i = 10", where
    // the number has two digits.
    for (int Press = 3; Press <= 10; ++Press) PressFirstButton(1);
    EXPECT_EQ(PublicString_Dorv, "i = 10");
    // The host wrote the first package's own variable: its code shows it.
    EXPECT_EQ(PressFirstButton(1), std::vector<std::string>{"i = 11"});
    // The component that remains is the main window.
    EXPECT_EQ(Application->ComponentCount, 1) << "a Form1 was left behind";
}

TEST(FirstPackageWindow, KeepsItsOwnCopyOfTheText) {
    const AnsiString Before = PublicString_Dorv;
    TUiScript Script;
    Script.WhenModal("Form1", [&](TCustomForm* Form) {
        // Changed while the form is open: a label that followed the variable would now show the
        // new text, so finding Before proves that the form took a copy when it was shown.
        PublicString_Dorv = "changed while open";
        EXPECT_EQ(CaptionOf(Form, "Label1"), Before);
        EXPECT_EQ(Form->Caption, AnsiString("Form1"));
        EXPECT_EQ(Form->ClientWidth, 209);
        EXPECT_EQ(Form->ClientHeight, 136);
        UserClose(Form);
    });
    Script.Run([] { FBpl1Show(); });
    EXPECT_FALSE(Script.Failed());
    // The tests share one process and one variable, so the text is put back for those that follow.
    PublicString_Dorv = Before;
}

TEST(FirstPackageWindow, ShowsAnEmptyTextAsAnEmptyLabel) {
    const AnsiString Before = PublicString_Dorv;
    PublicString_Dorv = AnsiString();
    TUiScript Script;
    Script.WhenModal("Form1", [](TCustomForm* Form) {
        // An empty shared text must replace the label's text from the description, not leave it
        // standing.
        EXPECT_EQ(CaptionOf(Form, "Label1"), "");
        UserClose(Form);
    });
    Script.Run([] { FBpl1Show(); });
    PublicString_Dorv = Before;
}

TEST(TestValue, IsReadAndWrittenThroughTheHostsExports) {
    auto* Get = reinterpret_cast<int (*)()>(GetProcAddress(HInstance, "@Test_Get$qqrv"));
    auto* Set = reinterpret_cast<void (*)(int)>(GetProcAddress(HInstance, "@Test_Set$qqri"));
    ASSERT_NE(Get, nullptr);
    ASSERT_NE(Set, nullptr);
    // Expects that nothing has set the value earlier in this process. The last value written below
    // is 0 again, so the test leaves it as it was.
    EXPECT_EQ(Get(), 0);
    // Both ends of the range of int are included. The lowest is written as a subtraction because
    // 2147483648 does not fit an int: its negation would have a wider type, and the list could not
    // be deduced from mixed types.
    for (int Value : {7, -5, 2147483647, -2147483647 - 1, 0}) {
        Set(Value);
        EXPECT_EQ(Get(), Value);
        // The directly linked function must see what was written through the export, so both work
        // on the same value.
        EXPECT_EQ(Test_Get(), Value);
    }
}

TEST(HostExports, AnswerLookupsByTheirExactNames) {
    for (const char* Name : {"@Test_Get$qqrv", "@Test_Set$qqri", "_F_Main", "@@Fmain@Initialize", "@@Fmain@Finalize",
                             "@@Leupfun@Initialize", "@@Leupfun@Finalize",
                             "@LEUP_GetFunAdr$qqrrx17System@AnsiStringt1pi", "@LEUP_void$qqrrx17System@AnsiStringt1"})
        EXPECT_NE(GetProcAddress(HInstance, Name), nullptr) << Name;
    EXPECT_EQ(*static_cast<TF_Main**>(GetProcAddress(HInstance, "_F_Main")), F_Main);
    // Near misses: no decoration, a missing ending, another case and other parameters. None may be
    // found, as a lookup takes the whole name exactly.
    for (const char* Name : {"Test_Get", "@Test_Get", "@test_get$qqrv", "@Test_Set$qqrv"})
        EXPECT_EQ(GetProcAddress(HInstance, Name), nullptr) << Name;
}

TEST(FirstPackage, AnswersLookupsForItsExports) {
    // The package is found by the address of its own variable, which also shows that the host
    // refers to the package's text and not to a copy.
    HMODULE First = FindModuleOf(&PublicString_Dorv);
    ASSERT_NE(First, 0);
    EXPECT_EQ(GetProcAddress(First, "_PublicString_Dorv"), &PublicString_Dorv);
    // The package exports the function under two names, the decorated one and the one the program
    // links by, and both must lead to the same code. LinkedCode hides how the address is found on
    // each system.
    EXPECT_EQ(GetProcAddress(First, "@FBpl1Show$qqrv"),
              LinkedCode(First, "_Z9FBpl1Showv", reinterpret_cast<void*>(&FBpl1Show)));
    EXPECT_EQ(GetProcAddress(First, "@@Fbpl1@Initialize"),
              LinkedCode(First, "_ZN5Fbpl110InitializeEv", reinterpret_cast<void*>(&Fbpl1::Initialize)));
    EXPECT_EQ(GetProcAddress(First, "@@Fbpl1@Finalize"),
              LinkedCode(First, "_ZN5Fbpl18FinalizeEv", reinterpret_cast<void*>(&Fbpl1::Finalize)));
    for (const char* Name : {"Initialize", "Finalize", "@@Dorvbpl1@Initialize", "@@Dorvbpl1@Finalize",
                             "@@Etrfbpl1@Initialize", "@@Etrfbpl1@Finalize"})
        EXPECT_NE(GetProcAddress(First, Name), nullptr) << Name;
}

// Last: closing the main window ends the loop.
TEST(Exit, ClosingTheMainWindowEndsTheMessageLoop) {
    TUiScript Script;
    // Registered before Run is called, because Run returns only when the loop has ended, and it is
    // this close that ends it.
    Script.WhenShown("F_Main", [](TCustomForm* Form) { UserClose(Form); });
    Script.Run([] { Application->Run(); });
    EXPECT_FALSE(Script.Failed());
}

}  // namespace

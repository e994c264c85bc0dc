// Tests of the real Dorvexe, from inside it: preloaded into the program by
// RealProgramTests.cpp, they run once its main window is shown.
#include <gtest/gtest.h>
#include <vcl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Fbpl1.h"
#include "ProgramDriver.hpp"
#include "TestSupport.hpp"
#include "UiScript.hpp"
#include "platform/ProcessImage.hpp"
#include "platform/ScreenLook.hpp"

namespace {

using Vcl::Testing::CaptionOf;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;
using Vcl::Testing::WaitUntil;

// Compares only the file name part of each module's path, so it does not matter which directory a
// module was loaded from. The comparison respects case. Returns 0 when no module of the list has
// that file.
HMODULE ModuleWhoseFileIs(const char* FileName) {
    for (TLibModule* M = LibModuleList; M; M = M->Next) {
        char Buffer[1024];
        GetModuleFileNameA(M->Instance, Buffer, sizeof Buffer);
        if (ExtractFileName(Buffer) == FileName) return M->Instance;
    }
    return 0;
}

// Gives the list's entry of the program rather than its handle, because the unit table is reached
// through the entry's Units.
TLibModule* ProgramModule() {
    for (TLibModule* M = LibModuleList; M; M = M->Next)
        if (M->Instance == Sysinit::MainInstance()) return M;
    return nullptr;
}

TCustomForm* MainForm() { return Application->MainForm; }

// What "bplinfo --form Form --png" draws of the form from the module's file.
Vcl::Platform::TPicture DrawnByBplinfo(const char* Form, const char* File) {
    const std::string Directory = Vcl::Platform::ExecutableDirectory();
    // Out must live until the picture is read: the file lies in this directory, while Picture
    // holds the pixels in memory and outlives it.
    const Vcl::Testing::TTempDirectory Out;
    const std::string Png = Out.Path() + Form + ".png";
    // Without these tests preloaded into it.
    const auto Run = Vcl::Testing::RunProgramFile(Directory + "bplinfo",
                                                  {"--form", Form, "--png", Png, Directory + File}, {"LD_PRELOAD="});
    // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value and does
    // not compile in a function that returns one.
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    Vcl::Platform::TPicture Picture;
    // ReadPicture answers with the text of its error, so an empty text means that the picture was
    // read.
    EXPECT_EQ(Vcl::Platform::ReadPicture(Png, Picture), "") << Form;
    return Picture;
}

// The window shows, pixel for pixel, what bplinfo draws of its form.
void ExpectShownAsDrawn(const char* Window, const char* Form, const char* File) {
    // A fatal failure here leaves only this function. The modal handlers that call it go on to
    // UserClose, so a wrong picture does not leave the form open.
    ASSERT_TRUE(WaitUntil([&] { return Vcl::Platform::WindowExposed(Window); })) << Window;
    Vcl::Platform::TPicture Shown;
    ASSERT_TRUE(Vcl::Platform::WindowPicture(Window, Shown)) << Window;
    const Vcl::Platform::TPicture Drawn = DrawnByBplinfo(Form, File);
    // The sizes are settled before any pixel is compared: the loop indexes both pictures with the
    // same I, and an index means the same place in both only if the widths agree.
    ASSERT_EQ(Shown.Width, Drawn.Width) << Window;
    ASSERT_EQ(Shown.Height, Drawn.Height) << Window;
    ASSERT_EQ(Shown.Pixels.size(), Drawn.Pixels.size()) << Window;
    int Differing = 0;
    std::size_t First = 0;
    for (std::size_t I = Shown.Pixels.size(); I-- > 0;)
        if (Shown.Pixels[I] != Drawn.Pixels[I]) {
            ++Differing;
            First = I;
        }
    // Pixels lie row after row: at a width of 200, index 1005 is x 5, y 5.
    EXPECT_EQ(Differing, 0) << Window << ": the first at x " << First % Shown.Width << ", y " << First / Shown.Width;
}

TEST(Dorvexe, StartedWithTheSharedTextSetBeforeItsMainWindow) {
    // Holds only while Bt_RtBpl has not been pressed: the presses of a later test replace "aaa",
    // so this test has to stay ahead of it.
    EXPECT_EQ(PublicString_Dorv, "aaa");
    ASSERT_NE(MainForm(), nullptr);
    EXPECT_EQ(AnsiString(MainForm()->Name), "F_Main");
    EXPECT_EQ(AnsiString(MainForm()->ClassName()), "TF_Main");
}

// The main window's buttons were made before any window was on the screen:
// by the time the window is, they show the installed substitute of the
// form's "MS Sans Serif", at its height.
TEST(Dorvexe, ShowsItsButtonsInTheSubstituteOfTheFormsFont) {
    ASSERT_TRUE(WaitUntil([] { return Vcl::Platform::WindowExposed("F_Main"); }));
    for (const char* Name : {"Bt_RtBpl", "Bt_DynBpl", "Bt_DynBpl2"}) {
        Vcl::Platform::TShownFont Font;
        ASSERT_TRUE(Vcl::Platform::ShownFont("F_Main", Name, Font)) << Name;
        EXPECT_EQ(Font.Family, "DejaVu Sans") << Name;
        EXPECT_EQ(Font.PixelSize, 13) << Name;
    }
}

TEST(Dorvexe, RunsTheClassLibraryThenFbpl1ThenItsOwnUnits) {
    const TLibModule* Program = ProgramModule();
    ASSERT_NE(Program, nullptr);
    ASSERT_NE(Program->Units, nullptr);
    const HMODULE Runtime = ModuleWhoseFileIs("Vcl50.bpl");
    // One pair for each expected row of the program's unit table: the module that must hold the
    // unit's code, and the unit. The order is part of what is tested. The 21 class library units
    // come first, Fbpl1 is row 21 counted from 0, and the program's own two units follow, 24 rows
    // in all.
    std::vector<std::pair<HMODULE, std::string>> Expected;
    for (const char* Unit : {"System",   "Sysconst", "Sysutils", "Activex",  "Math",     "Flatsb",  "Multimon",
                             "Consts",   "Typinfo",  "Classes",  "Graphics", "Contnrs",  "Clipbrd", "Imglist",
                             "Actnlist", "Menus",    "Controls", "Stdctrls", "Stdactns", "Forms",   "Printers"})
        Expected.emplace_back(Runtime, Unit);
    Expected.emplace_back(ModuleWhoseFileIs("Dorvbpl1.bpl"), "Fbpl1");
    Expected.emplace_back(Program->Instance, "Leupfun");
    Expected.emplace_back(Program->Instance, "Fmain");
    // Fatal, because the loop below reads UnitInfo by the indexes of Expected and a shorter table
    // would be read past its end.
    ASSERT_EQ(Program->Units->UnitCount, static_cast<int>(Expected.size()));
    for (std::size_t Row = 0; Row < Expected.size(); ++Row) {
        const auto& [Module, Unit] = Expected[Row];
        // Row 23, for example, must hold what the program exports as "@@Fmain@Initialize" and
        // "@@Fmain@Finalize".
        const std::string Init = "@@" + Unit + "@Initialize", Fini = "@@" + Unit + "@Finalize";
        EXPECT_EQ(reinterpret_cast<void*>(Program->Units->UnitInfo[Row].Init), GetProcAddress(Module, Init.c_str()))
            << Unit;
        EXPECT_EQ(reinterpret_cast<void*>(Program->Units->UnitInfo[Row].FInit), GetProcAddress(Module, Fini.c_str()))
            << Unit;
    }
}

TEST(Dorvexe, AnswersLookupsForEveryNameItExports) {
    const HMODULE Program = Sysinit::MainInstance();
    for (const char* Name : {"@Test_Get$qqrv", "@Test_Set$qqri", "_F_Main", "@@Fmain@Initialize", "@@Fmain@Finalize",
                             "@@Leupfun@Initialize", "@@Leupfun@Finalize",
                             "@LEUP_GetFunAdr$qqrrx17System@AnsiStringt1pi", "@LEUP_void$qqrrx17System@AnsiStringt1"})
        EXPECT_NE(GetProcAddress(Program, Name), nullptr) << Name;
    // The export is the variable, not the form: the lookup gives the address of a pointer, which
    // is read once more to reach the window.
    auto* MainWindow = static_cast<TCustomForm**>(GetProcAddress(Program, "_F_Main"));
    ASSERT_NE(MainWindow, nullptr);
    EXPECT_EQ(*MainWindow, MainForm());
}

// Before any button is pressed, so that none is drawn as under the mouse.
// FBpl1Show writes the shared text into Form1's label: here the text that
// the description gives the label, and the shared text is set back after.
TEST(Dorvexe, ShowsEachFormAsBplinfoDrawsItFromTheFile) {
    ExpectShownAsDrawn("F_Main", "TF_MAIN", "Dorvexe");
    const AnsiString Shared = PublicString_Dorv;
    PublicString_Dorv = "Label1";
    TUiScript Script;
    // The handler is in place before Run, since the form is up while FBpl1Show is still running,
    // and UserClose is what lets that call end.
    Script.WhenModal("Form1", [](TCustomForm* Form) {
        ExpectShownAsDrawn("Form1", "TFORM1", "Dorvbpl1.bpl");
        UserClose(Form);
    });
    Script.Run([] { FBpl1Show(); });
    // The test of the first button expects "aaa" in the first window, so "Label1" must not stay
    // behind.
    PublicString_Dorv = Shared;
    TUiScript Second;
    Second.WhenModal("Form2", [](TCustomForm* Form) {
        ExpectShownAsDrawn("Form2", "TFORM2", "Dorvbpl2.bpl");
        UserClose(Form);
    });
    Second.Run([] { Press(MainForm(), "Bt_DynBpl"); });
}

TEST(Dorvexe, FirstButtonShowsAaaThenTheCount) {
    std::vector<std::string> Seen;
    TUiScript Script;
    // Three windows for two presses: the first press shows Form1 twice, with "aaa" and then "i =
    // 1", and the second press shows it once, with "i = 2".
    for (int I = 0; I < 3; ++I)
        Script.WhenModal("Form1", [&](TCustomForm* Form) {
            // The text is copied into a std::string while the form is still there to be asked.
            Seen.push_back(CaptionOf(Form, "Label1").c_str());
            UserClose(Form);
        });
    Script.Run([] {
        Press(MainForm(), "Bt_RtBpl");
        Press(MainForm(), "Bt_RtBpl");
    });
    EXPECT_EQ(Seen, (std::vector<std::string>{"aaa", "i = 1", "i = 2"}));
}

TEST(Dorvexe, SecondPackageComesAndGoesWithItsWindow) {
    // Test_Get is reached through the program's export, by the exact decorated name.
    auto* Get = reinterpret_cast<int (*)()>(GetProcAddress(Sysinit::MainInstance(), "@Test_Get$qqrv"));
    ASSERT_NE(Get, nullptr);
    TUiScript Script;
    Script.WhenModal("Form2", [&](TCustomForm* Form) {
        // The counterpart of the check for 0 after the window has closed: without it, a package
        // that was never mapped would pass that one too.
        EXPECT_GT(MappedRegions("Dorvbpl2.bpl"), 0);
        EXPECT_EQ(CaptionOf(Form, "Label1"), PublicString_Dorv);
        Press(Form, "Bt_Set");
        Press(Form, "Bt_Set");
        Press(Form, "Bt_Get");
        // The label began with the shared text, so "14" can only have come from the buttons.
        EXPECT_EQ(CaptionOf(Form, "Label1"), "14");
        UserClose(Form);
    });
    Script.Run([] { Press(MainForm(), "Bt_DynBpl2"); });
    // Read after the window has gone: the value that the package's buttons worked on is kept by
    // the program and outlasts the package.
    EXPECT_EQ(Get(), 14);
    EXPECT_EQ(MappedRegions("Dorvbpl2.bpl"), 0);
    // The one component left is the main window; a Form1 or Form2 that was not freed would be
    // counted here as well.
    EXPECT_EQ(Application->ComponentCount, 1);
}

// The initializer runs when this library is loaded, before the program's own entry. At that point
// it only hands over the function below; the constant exists to have something to initialize.
const bool Registered = [] {
    // After the program's finalization Fbpl1's last finalization has released the text.
    Vcl::Testing::RunTestsInsideTheProgram([] {
        const bool Released = PublicString_Dorv.IsEmpty();
        // RealProgramTests.cpp searches the output for this line with "released", so the wording
        // must be changed in both places together.
        std::printf("program-driver: shared text %s at exit\n", Released ? "released" : "NOT released");
        return Released;
    });
    return true;
}();

}  // namespace

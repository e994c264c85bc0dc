// The application object: its main form and loop, its title and icon.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.hpp"
#include "UiScript.hpp"
#include "WindowLook.hpp"

using namespace FormsTesting;
using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;

namespace {

class TMainTestForm : public TForm {
public:
    TButton* Bt_Quit = nullptr;
    void Bt_QuitClick(TObject*) { Close(); }
    TMainTestForm(TComponent* Owner) : TForm(Owner) {
        ReadForm(
            {PublishedField("Bt_Quit", Bt_Quit), PublishedMethod("Bt_QuitClick", this, &TMainTestForm::Bt_QuitClick)});
    }
};

TEST(Application, RunsUntilTheMainFormClosesAndKeepsTheForms) {
    ASSERT_EQ(Application->MainForm, nullptr);
    TMainTestForm* Main = nullptr;
    TMainTestForm* Second = nullptr;
    Application->CreateForm(&Main);
    Application->CreateForm(&Second);
    ASSERT_NE(Main, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Application->MainForm, Main);  // the first one
    EXPECT_EQ(Main->Owner, Application);
    EXPECT_EQ(AnsiString(Second->Name), "MainTestForm_1");

    TUiScript ByCloseBox;
    ByCloseBox.WhenShown("MainTestForm", [&](TCustomForm* F) {
        EXPECT_FALSE(Second->Showing);  // Run shows the main form only
        UserClose(F);
    });
    ByCloseBox.Run([] { Application->Run(); });
    EXPECT_FALSE(Main->Showing);
    EXPECT_FALSE(Application->Terminated);
    EXPECT_EQ(Application->FindComponent("MainTestForm"), Main);

    // Once more, ended by a handler that closes the main form.
    TUiScript ByButton;
    ByButton.WhenShown("MainTestForm", [](TCustomForm* F) { Press(F, "Bt_Quit"); });
    ByButton.Run([] { Application->Run(); });
    EXPECT_FALSE(Main->Showing);

    delete Second;
    EXPECT_EQ(Application->MainForm, Main);
    delete Main;
    EXPECT_EQ(Application->MainForm, nullptr);
    EXPECT_EQ(Application->FindComponent("MainTestForm"), nullptr);
}

TEST(Application, RunWithoutAMainFormReturnsAtOnce) {
    ASSERT_EQ(Application->MainForm, nullptr);
    Application->Run();
    EXPECT_FALSE(Application->Terminated);
}

TEST(Application, IsTitledWithTheProgramsNameUnlessTold) {
    EXPECT_EQ(AnsiString(Application->Title), "forms_window_tests");
    EXPECT_EQ(AnsiString(Application->ExeName),
              AnsiString((Vcl::Testing::ProgramDirectory() + Vcl::Testing::ProgramFile("forms_window_tests")).c_str()));
    Application->Title = "Other";
    EXPECT_EQ(AnsiString(Application->Title), "Other");
    Application->Title = "forms_window_tests";
}

TEST(Application, GivesEveryWindowTheProgramsIcon) {
    Application->Initialize();
    std::vector<std::uint32_t> Icon;
    ASSERT_TRUE(Vcl::Platform::ShownApplicationIcon(32, Icon));
    ASSERT_EQ(Icon.size(), 32u * 32u);
    const auto At = [&Icon](int X, int Y) { return Icon[static_cast<std::size_t>(Y * 32 + X)]; };
    EXPECT_EQ(At(16, 16), 0xFFFF0000u);  // opaque red
    EXPECT_EQ(At(8, 8), 0xFF0000FFu);    // opaque blue
    EXPECT_EQ(At(0, 0) >> 24, 0u);       // transparent
    std::unique_ptr<TForm> Form(new TForm(Application));
    Form->Name = "IconForm";
    Form->Show();
    EXPECT_TRUE(Look(Form.get()).HasIcon);
}

// Windows belong to the main thread: a form is neither made nor shown from
// another, and nothing is left of the attempt.
TEST(Forms, AreMadeAndShownOnTheMainThreadOnly) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    Form->Name = "ThreadForm";
    const int Forms = Screen->FormCount;
    const int Owned = Application->ComponentCount;
    const int Windows = Vcl::Platform::TopLevelWindowCount();
    const std::vector<std::pair<std::string, std::function<void()>>> Calls = {
        {"The constructor of a form", [] { new TForm(Application); }},
        {"TForm.Show", [&] { Form->Show(); }},
        {"TForm.Show", [&] { Form->Visible = true; }},
        {"TForm.ShowModal", [&] { Form->ShowModal(); }},
    };
    for (const auto& [Call, Run] : Calls) {
        std::string Message = "nothing was raised";
        unsigned long Thread = 0;
        std::thread([&] {
            Thread = GetCurrentThreadId();
            try {
                Run();
            } catch (const EInvalidOperation& E) {
                Message = E.Message.c_str();
            }
        }).join();
        EXPECT_EQ(Message, Call + " called from thread " + std::to_string(Thread) + ", not from the main thread " +
                               std::to_string(MainThreadID) + ": windows are made and shown on the main thread only");
    }
    EXPECT_EQ(Screen->FormCount, Forms);
    EXPECT_EQ(Application->ComponentCount, Owned);
    EXPECT_EQ(Vcl::Platform::TopLevelWindowCount(), Windows);
    EXPECT_FALSE(Form->Visible);
    ASSERT_TRUE(Look(Form.get()).Found);
    EXPECT_FALSE(Look(Form.get()).Visible);
}

}  // namespace

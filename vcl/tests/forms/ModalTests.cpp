// Modal forms, and exceptions from event handlers, driven as a user would.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "TestSupport.hpp"
#include "UiScript.hpp"
#include "WindowLook.hpp"

using namespace FormsTesting;
using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;

namespace {

// Runs forms modally while a script plays the user. ShowModal blocks until the form has a modal
// result, so the steps are queued in a TUiScript beforehand and Run makes the blocking call; the
// steps then act from inside it, in the order they were queued. Handlers of the form under test
// close it, set its result, throw, count or open another form of the same class. The results and
// counters are checked after Run returns.
class TModalForm : public TForm {
public:
    TButton *Bt_Ok = nullptr, *Bt_Close = nullptr, *Bt_Yes = nullptr, *Bt_Fail = nullptr, *Bt_Std = nullptr,
            *Bt_Count = nullptr, *Bt_Nested = nullptr;
    int Count = 0;
    // Starts at -1, which none of the expected results equals, so a nested ShowModal that never
    // returned shows up in the check.
    int NestedResult = -1;
    void Bt_CloseClick(TObject*) { Close(); }
    void Bt_YesClick(TObject*) { ModalResult = mrYes; }
    void Bt_FailClick(TObject*) { throw Exception("Boom\r\nsecond line"); }
    void Bt_StdClick(TObject*) { throw std::runtime_error("std boom"); }
    void Bt_CountClick(TObject*) { ++Count; }
    void Bt_NestedClick(TObject*) {
        // The outer form still exists, so the inner one is named ModalForm_1, and a script can
        // address it by that name. The handler stays in ShowModal until it closes and then deletes
        // it.
        std::unique_ptr<TModalForm> Inner(new TModalForm(Application));
        NestedResult = Inner->ShowModal();
    }

    TModalForm(TComponent* Owner) : TForm(Owner) {
        // Bt_Ok has no method in the list: it ends the form through the ModalResult of the button
        // itself, without a handler.
        ReadForm({
            PublishedField("Bt_Ok", Bt_Ok),
            PublishedField("Bt_Close", Bt_Close),
            PublishedField("Bt_Yes", Bt_Yes),
            PublishedField("Bt_Fail", Bt_Fail),
            PublishedField("Bt_Std", Bt_Std),
            PublishedField("Bt_Count", Bt_Count),
            PublishedField("Bt_Nested", Bt_Nested),
            PublishedMethod("Bt_CloseClick", this, &TModalForm::Bt_CloseClick),
            PublishedMethod("Bt_YesClick", this, &TModalForm::Bt_YesClick),
            PublishedMethod("Bt_FailClick", this, &TModalForm::Bt_FailClick),
            PublishedMethod("Bt_StdClick", this, &TModalForm::Bt_StdClick),
            PublishedMethod("Bt_CountClick", this, &TModalForm::Bt_CountClick),
            PublishedMethod("Bt_NestedClick", this, &TModalForm::Bt_NestedClick),
        });
    }
};

class ModalForms : public testing::Test {
protected:
    std::unique_ptr<TModalForm> Form{new TModalForm(Application)};
};

// One way to end a modal form. How also becomes the name of the test, so it must be unique and
// made of letters, digits and underscores.
struct TEnding {
    const char* How;
    std::function<void(TCustomForm*)> Step;
    int Result;
};

// GoogleTest finds this by the namespace of its argument and prints the name in messages; without
// it the raw bytes of the struct would appear.
void PrintTo(const TEnding& Ending, std::ostream* Out) { *Out << Ending.How; }

class ModalEndings : public testing::TestWithParam<TEnding> {};

TEST_P(ModalEndings, ReturnTheModalResultAndHideTheForm) {
    std::unique_ptr<TModalForm> Form(new TModalForm(Application));
    bool WasModal = false;
    TUiScript Script;
    // The state is sampled before the step runs, since the step may end the modal state.
    Script.WhenModal("ModalForm", [&](TCustomForm* F) {
        WasModal = F->Modal && F->Showing;
        GetParam().Step(F);
    });
    int Result = -1;
    // The step captures locals by reference, which is sound because Run returns only after
    // ShowModal has.
    Script.Run([&] { Result = Form->ShowModal(); });
    EXPECT_TRUE(WasModal);
    EXPECT_EQ(Result, GetParam().Result);
    // The result stays readable on the form after it has closed; it is not put back to mrNone.
    EXPECT_EQ(Form->ModalResult, GetParam().Result);
    EXPECT_FALSE(Form->Visible);
    EXPECT_FALSE(Form->Showing);
    EXPECT_FALSE(Form->Modal);
    EXPECT_EQ(ModalForm(), nullptr);
    // The window system must know it too, or it keeps blocking input to
    // every other window while the form lives on.
    EXPECT_FALSE(Vcl::Platform::ModalWindowOpen());
}

// Closing, by the user or by Close, counts as mrCancel whichever way it was started. Setting
// ModalResult returns exactly the value set.
INSTANTIATE_TEST_SUITE_P(
    Ways, ModalEndings,
    testing::Values(TEnding{"CloseBox", [](TCustomForm* F) { UserClose(F); }, mrCancel},
                    TEnding{"ButtonWithModalResult", [](TCustomForm* F) { Press(F, "Bt_Ok"); }, mrOk},
                    TEnding{"CloseFromAHandler", [](TCustomForm* F) { Press(F, "Bt_Close"); }, mrCancel},
                    TEnding{"ModalResultFromAHandler", [](TCustomForm* F) { Press(F, "Bt_Yes"); }, mrYes},
                    TEnding{"ModalResultFromCode", [](TCustomForm* F) { F->ModalResult = mrRetry; }, mrRetry},
                    TEnding{"CloseFromCode", [](TCustomForm* F) { F->Close(); }, mrCancel}),
    [](const testing::TestParamInfo<TEnding>& Info) { return std::string(Info.param.How); });

TEST_F(ModalForms, StayOpenWhileOnCloseQueryRefuses) {
    int Asked = 0;
    // The count goes up before it is compared: the first question gives 1 > 1 and refuses, the
    // second 2 > 1 and allows.
    Form->OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = ++Asked > 1; };
    TUiScript Script;
    Script.WhenModal("ModalForm", [](TCustomForm* F) { UserClose(F); }).WhenModal("ModalForm", [&](TCustomForm* F) {
        EXPECT_EQ(Asked, 1);
        EXPECT_TRUE(F->Showing);
        // A refused close must put the result back to mrNone; if mrCancel stayed, the modal loop
        // would end in spite of the refusal.
        EXPECT_EQ(F->ModalResult, mrNone);
        UserClose(F);
    });
    int Result = -1;
    Script.Run([&] { Result = Form->ShowModal(); });
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(Result, mrCancel);
}

TEST_F(ModalForms, CannotShowModalWhenAlreadyVisible) {
    Form->Show();
    // A form that is already shown cannot be made modal, so the call throws instead of blocking.
    // No script is needed for that reason.
    EXPECT_THROW(Form->ShowModal(), EInvalidOperation);
    Form->Hide();
}

TEST_F(ModalForms, NestInsideEachOtherWithNamesOfTheirOwn) {
    TUiScript Script;
    // The first step does not return until the inner form has closed, so the second must already
    // be queued to end it. The third waits for the outer form to be the modal one again.
    Script
        .WhenModal("ModalForm", [](TCustomForm* F) { Press(F, "Bt_Nested"); })  // blocks in the inner form
        .WhenModal("ModalForm_1", [](TCustomForm* F) { Press(F, "Bt_Yes"); })
        .WhenModal("ModalForm", [](TCustomForm* F) { UserClose(F); });
    int Result = -1;
    Script.Run([&] { Result = Form->ShowModal(); });
    // The two results must not mix: mrYes ends the inner form alone, and the outer one goes on
    // until it is closed with mrCancel.
    EXPECT_EQ(Form->NestedResult, mrYes);
    EXPECT_EQ(Result, mrCancel);
}

TEST_F(ModalForms, ShowAnExceptionFromAHandlerAndGoOn) {
    std::string Title, Shown;
    std::string OnScreen;
    TUiScript Script;
    Script
        .WhenModal("ModalForm", [](TCustomForm* F) { Press(F, "Bt_Fail"); })  // blocks in the message box
        .WhenMessageBox([&](const AnsiString& Text) {
            Shown = Std(Text);
            Title = Std(MessageBoxTitle());
            OnScreen = Vcl::Platform::ShownMessageBoxText();
        })
        .WhenModal("ModalForm", [](TCustomForm* F) { Press(F, "Bt_Count"); })
        .WhenModal("ModalForm", [](TCustomForm* F) { Press(F, "Bt_Count"); })
        .WhenModal("ModalForm", [](TCustomForm* F) { UserClose(F); });
    int Result = -1;
    Script.Run([&] { Result = Form->ShowModal(); });
    EXPECT_FALSE(Script.Failed());
    EXPECT_EQ(Shown, "Boom\r\nsecond line");
    EXPECT_EQ(OnScreen, "Boom\nsecond line");
    EXPECT_EQ(Title, Std(Application->Title));
    EXPECT_EQ(Form->Count, 2);  // the loop went on, and so did the form
    EXPECT_EQ(Result, mrCancel);
}

TEST_F(ModalForms, ShowOtherCppExceptionsAsExceptionsThatSayWhatTheyWere) {
    std::string Shown;
    TUiScript Script;
    Script.WhenModal("ModalForm", [](TCustomForm* F) { Press(F, "Bt_Std"); })
        .WhenMessageBox([&](const AnsiString& Text) { Shown = Std(Text); })
        .WhenModal("ModalForm", [](TCustomForm* F) { UserClose(F); });
    Script.Run([&] { Form->ShowModal(); });
    // Type name and message are searched for separately, so the wording around them may change.
    EXPECT_NE(Shown.find("std::runtime_error"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("std boom"), std::string::npos) << Shown;
}

TEST_F(ModalForms, HandExceptionsToOnExceptionWhenItIsSet) {
    TObject* Sender = nullptr;
    std::string Message;
    // Application is shared by the tests of this program, and the handler refers to locals of this
    // one. It is taken off again below before those locals go out of scope.
    Application->OnException = [&](TObject* S, Exception* E) {
        Sender = S;
        Message = Std(E->Message);
    };
    TUiScript Script;
    // No message box: the step after the failing click follows at once.
    Script.WhenModal("ModalForm", [](TCustomForm* F) { Press(F, "Bt_Fail"); })
        .WhenModal("ModalForm", [](TCustomForm* F) {
            EXPECT_FALSE(MessageBoxShown());
            // Bt_Count's handler returns at once, so closing can follow in the same step; this
            // could not be done after a press that blocks.
            Press(F, "Bt_Count");
            UserClose(F);
        });
    Script.Run([&] { Form->ShowModal(); });
    Application->OnException = nullptr;
    EXPECT_EQ(Sender, Form->Bt_Fail);
    EXPECT_EQ(Message, "Boom\r\nsecond line");
    EXPECT_EQ(Form->Count, 1);
}

TEST_F(ModalForms, ReportATimeoutInsteadOfHanging) {
    // A script whose window never comes fails the test, and Run returns.
    testing::TestPartResultArray Failures;
    {
        // Failures reported on this thread go into the array while this object lives, and do not
        // fail the test. The block ends it, so the checks below report normally again.
        testing::ScopedFakeTestPartResultReporter Catch(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Failures);
        // Declared after Catch and therefore destroyed before it, so whatever the script reports
        // up to its end is still caught.
        TUiScript Script(200);
        Script.WhenModal("NoSuchForm", [](TCustomForm*) {});
        Script.Run([&] { Form->ShowModal(); });
        EXPECT_TRUE(Script.Failed());
    }
    // Exactly one failure is wanted. Had the check inside the block failed as well, it would have
    // landed in the same array and made the size 2.
    ASSERT_EQ(Failures.size(), 1);
    EXPECT_NE(std::string(Failures.GetTestPartResult(0).message()).find("NoSuchForm"), std::string::npos);
    EXPECT_EQ(Form->ModalResult, mrAbort);  // closed by the script
}

}  // namespace

// Forms built from their descriptions: what the reader binds and sets, and
// what the screen then shows.
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.hpp"
#include "UiScript.hpp"
#include "ShownFonts.hpp"
#include "WindowLook.hpp"

using namespace FormsTesting;
using Vcl::Platform::THorizontal;
using Vcl::Platform::TVertical;
using Vcl::Testing::WaitUntil;

namespace {

// Builds live forms from descriptions and compares their properties with what the display layer
// reports. Each form's constructor hands ReadForm a list of published fields, and of handlers
// where it has events; once it returns, the pointers are set and the tests may use them. The tests
// then change properties and look again, through the properties themselves or through Look and
// FontOf. Look also answers for a form that was not shown, but tests that depend on the window
// system call Show first and wait where the effect comes later.
class TTestForm : public TForm {
public:
    TLabel* Label1 = nullptr;
    TButton* Bt_One = nullptr;
    TButton* Bt_Two = nullptr;
    TLabel* Label2 = nullptr;
    int OneClicks = 0;
    int TwoClicks = 0;
    // Set by Bt_OneClick alone: a click on Bt_Two leaves the earlier sender in place.
    TObject* LastSender = nullptr;
    void Bt_OneClick(TObject* Sender) {
        ++OneClicks;
        LastSender = Sender;
    }
    void Bt_TwoClick(TObject* Sender) { ++TwoClicks; }

    // The nullptr initialisers of the fields run before this body, so the pointers that ReadForm
    // stores here survive. Reading any earlier, from a base class constructor, would have them
    // wiped again.
    TTestForm(TComponent* Owner) : TForm(Owner) {
        // The names must agree with the description in both directions: an object without a
        // published field, a field without an object, or a field of another control class makes
        // ReadForm throw EReadError. A control added to the description therefore needs a line
        // here too.
        ReadForm({
            PublishedField("Label1", Label1),
            PublishedField("Bt_One", Bt_One),
            PublishedField("Bt_Two", Bt_Two),
            PublishedField("Label2", Label2),
            PublishedMethod("Bt_OneClick", this, &TTestForm::Bt_OneClick),
            PublishedMethod("Bt_TwoClick", this, &TTestForm::Bt_TwoClick),
        });
    }
};

class FormReading : public testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, and the unique_ptr ends the form with
    // it. If a form lived on under Application, the next one would be named TestForm_1 and the
    // check of the name would fail.
    std::unique_ptr<TTestForm> Form{new TTestForm(Application)};
};

TEST_F(FormReading, BindsEveryObjectToItsFieldAndEveryEventToItsMethod) {
    ASSERT_NE(Form->Label1, nullptr);
    ASSERT_NE(Form->Bt_One, nullptr);
    ASSERT_NE(Form->Bt_Two, nullptr);
    ASSERT_NE(Form->Label2, nullptr);
    EXPECT_EQ(AnsiString(Form->Name), "TestForm");
    EXPECT_EQ(Form->ComponentCount, 4);
    EXPECT_EQ(Form->ControlCount, 4);
    // The casts give the braced list one element type; from a mix of TLabel* and TButton* the loop
    // could not deduce one. Owner and Parent are checked apart because they are separate links:
    // the first concerns lifetime and naming, the second where the control is shown.
    for (TControl* C : {static_cast<TControl*>(Form->Label1), static_cast<TControl*>(Form->Bt_One),
                        static_cast<TControl*>(Form->Bt_Two), static_cast<TControl*>(Form->Label2)}) {
        EXPECT_EQ(C->Owner, Form.get());
        EXPECT_EQ(C->Parent, Form.get());
    }
    // The search ignores case, while Name keeps the spelling of the description.
    EXPECT_EQ(Form->FindComponent("bt_one"), Form->Bt_One);
    EXPECT_EQ(AnsiString(Form->Bt_One->Name), "Bt_One");

    // The counters start at 0, so one click on each button shows both that the handler is bound
    // and that the two handlers are not swapped.
    Form->Bt_One->Click();
    EXPECT_EQ(Form->OneClicks, 1);
    EXPECT_EQ(Form->LastSender, Form->Bt_One);
    EXPECT_EQ(Form->TwoClicks, 0);
    Form->Bt_Two->Click();
    EXPECT_EQ(Form->TwoClicks, 1);
}

TEST_F(FormReading, LaysTheClientAreaOutAsTheDesignedSizeLessTheFrame) {
    EXPECT_EQ(Form->Left, 100);
    EXPECT_EQ(Form->Top, 50);
    // The frame takes 8 pixels of width and 28 of height: 217 - 8 = 209 and 164 - 28 = 136. The
    // same two differences lie behind the sizes in the resizing tests.
    EXPECT_EQ(Form->Width, 217);
    EXPECT_EQ(Form->Height, 164);
    EXPECT_EQ(Form->ClientWidth, 209);
    EXPECT_EQ(Form->ClientHeight, 136);
    EXPECT_EQ(Form->Label1->Left, 0);
    EXPECT_EQ(Form->Label1->Top, 0);
    // Label1 is aligned to the client area, so its size follows from the form and equals the 209
    // by 136 above.
    EXPECT_EQ(Form->Label1->Width, 209);
    EXPECT_EQ(Form->Label1->Height, 136);
    EXPECT_EQ(Form->Bt_Two->Left, 72);
    EXPECT_EQ(Form->Bt_Two->Width, 57);

    Form->Show();
    const TLook Window = Look(Form.get());
    ASSERT_TRUE(Window.Found);
    // The look of a window gives its client area, without the frame: 209 by 136, not 217 by 164.
    // Positions of controls count from the corner of that area.
    EXPECT_EQ(Window.Width, 209);
    EXPECT_EQ(Window.Height, 136);
    const TLook Label = Look(Form.get(), "Label1");
    ASSERT_TRUE(Label.Found);
    EXPECT_EQ(Label.Left, 0);
    EXPECT_EQ(Label.Top, 0);
    EXPECT_EQ(Label.Width, 209);
    EXPECT_EQ(Label.Height, 136);
    const TLook One = Look(Form.get(), "Bt_One");
    ASSERT_TRUE(One.Found);
    EXPECT_EQ(One.Left, 4);
    EXPECT_EQ(One.Top, 4);
    EXPECT_EQ(One.Width, 61);
    EXPECT_EQ(One.Height, 25);
}

TEST_F(FormReading, ShowsTheCaptionAsTheWindowTitleAndTheTextsOnTheControls) {
    ASSERT_TRUE(Look(Form.get()).Found);
    EXPECT_EQ(Look(Form.get()).Text, "Test form");
    // The title must follow the property at once; there is no Show and no wait between the
    // assignment and the look.
    Form->Caption = "Renamed";
    EXPECT_EQ(Look(Form.get()).Text, "Renamed");

    const TLook Label = Look(Form.get(), "Label1");
    ASSERT_TRUE(Label.Found);
    EXPECT_EQ(Label.Text, "Label1");
    EXPECT_EQ(Label.Horizontal, THorizontal::Center);
    EXPECT_EQ(Label.Vertical, TVertical::Center);
    EXPECT_FALSE(Label.WordWrap);
    const TLook Two = Look(Form.get(), "Bt_Two");
    ASSERT_TRUE(Two.Found);
    EXPECT_EQ(Two.Text, "&Two");  // the accelerator, as the button shows it

    Form->Label1->Caption = "Changed";
    EXPECT_EQ(Look(Form.get(), "Label1").Text, "Changed");
    const AnsiString Read = Form->Label1->Caption;
    EXPECT_EQ(Read, "Changed");
}

TEST_F(FormReading, GivesTheControlsTheFormsFontUnlessTheyHaveTheirOwn) {
    // A negative Height gives the size of the characters themselves, so -13 asks for 13 pixels,
    // which is what ResolvedPixelSize reports further down.
    EXPECT_EQ(Form->Font->Height, -13);
    EXPECT_EQ(AnsiString(Form->Font->Name), "MS Sans Serif");
    EXPECT_TRUE(Form->Label1->ParentFont);
    EXPECT_EQ(Form->Label1->Font->Height, -13);
    EXPECT_FALSE(Form->Label2->ParentFont);
    // Label2 has a font of its own, so its ParentFont is false and the form's -13 does not reach
    // it.
    EXPECT_EQ(Form->Label2->Font->Height, -20);
    EXPECT_TRUE(Graphics::TFontStyles(Form->Label2->Font->Style) == (TFontStyles() << fsBold << fsItalic));

    // MS Sans Serif is not installed: the screen shows its substitute, once
    // the window is on it.
    Form->Show();
    // Show returns before the window has to be on the screen, and the substitute font is settled
    // only there. Asking for the font without this wait could give an answer that is too early.
    ASSERT_TRUE(WaitUntil([&] { return Exposed(Form.get()); }));
    bool Found = false;
    const Vcl::Platform::TShownFont Shown = FontOf(Form.get(), "Label1", Found);
    ASSERT_TRUE(Found);
    // Family is the name asked for and ResolvedFamily the one really used; the two are compared
    // separately because the wanted font is replaced.
    EXPECT_EQ(Shown.Family, SansSerifAsked);
    EXPECT_EQ(Shown.ResolvedFamily, SansSerifFound);
    EXPECT_EQ(Shown.ResolvedPixelSize, 13);
    const Vcl::Platform::TShownFont Over = FontOf(Form.get(), "Label2", Found);
    ASSERT_TRUE(Found);
    EXPECT_TRUE(Over.Bold);
    EXPECT_TRUE(Over.Italic);

    // A change of the form's font reaches the controls that follow it.
    // (Wine's substitute of MS Sans Serif is the same at 15 and at 16 pixels.)
    Form->Font->Height = -18;
    EXPECT_EQ(Form->Label1->Font->Height, -18);
    // Label2 keeps -20 since it does not follow its parent. Setting the form's font must not
    // overwrite it.
    EXPECT_EQ(Form->Label2->Font->Height, -20);
    EXPECT_EQ(FontOf(Form.get(), "Label1", Found).ResolvedPixelSize, 18);
}

TEST_F(FormReading, KeepsLabelsBelowTheButtonsWhateverTheOrderOfCreation) {
    Form->Show();
    // Label1 came before the buttons, Label2 after them; both lie below.
    EXPECT_EQ(Form->ControlAtPos(30, 15), Form->Bt_One);
    // Bt_Two covers x from 72 to 128, so (80, 15) lies on it. Label2 covers this point as well and
    // was created later, yet the button wins.
    EXPECT_EQ(Form->ControlAtPos(80, 15), Form->Bt_Two);  // inside Label2 too
    // Bt_One ends at y = 4 + 25 = 29 and Bt_Two begins at x = 72, so (62, 35) misses both buttons
    // and the order of the two labels decides.
    EXPECT_EQ(Form->ControlAtPos(62, 35), Form->Label2);  // Label2 is above Label1
    EXPECT_EQ(Form->ControlAtPos(150, 100), Form->Label1);
    // Bringing a label to the front can raise it above other labels, but not above a button.
    Form->Label2->BringToFront();
    EXPECT_EQ(Form->ControlAtPos(80, 15), Form->Bt_Two);
}

TEST_F(FormReading, TakesTheTabOrderFromTheDescription) {
    // The numbers come from the description and form a gapless sequence from 0 over the two
    // buttons. Labels take no part in it.
    EXPECT_EQ(Form->Bt_Two->TabOrder, 0);
    EXPECT_EQ(Form->Bt_One->TabOrder, 1);
    // Moving Bt_One to 0 pushes Bt_Two to 1, so that no number is used twice.
    Form->Bt_One->TabOrder = 0;
    EXPECT_EQ(Form->Bt_One->TabOrder, 0);
    EXPECT_EQ(Form->Bt_Two->TabOrder, 1);
    // A number past the end is cut to the last place: with two buttons 99 becomes 1.
    Form->Bt_One->TabOrder = 99;
    EXPECT_EQ(Form->Bt_One->TabOrder, 1);
}

TEST_F(FormReading, KeepsTheClientAlignedLabelFillingTheClientArea) {
    // The outer width is set, and the label gets the client width: 300 - 8 = 292.
    Form->Width = 300;
    EXPECT_EQ(Form->Label1->Width, 292);
    // Here the conversion runs the other way, from client to outer size: 200 + 28 = 228.
    Form->ClientHeight = 200;
    EXPECT_EQ(Form->Height, 228);
    EXPECT_EQ(Form->Label1->Height, 200);
    EXPECT_EQ(Form->Bt_One->Width, 61);  // not aligned: stays

    // The window manager resizing the shown window.
    Form->Show();
    UserResize(Form.get(), 400, 250);
    // The new size arrives as an event from the window system, so the test waits until the form
    // has taken it over. The 400 by 250 are client sizes, hence an outer size of 408 by 278.
    EXPECT_TRUE(WaitUntil([&] { return Form->ClientWidth == 400 && Form->ClientHeight == 250; }));
    EXPECT_EQ(Form->Width, 408);
    EXPECT_EQ(Form->Height, 278);
    EXPECT_EQ(Form->Label1->Width, 400);
    EXPECT_EQ(Form->Label1->Height, 250);
    EXPECT_EQ(Look(Form.get(), "Label1").Width, 400);
    EXPECT_EQ(Look(Form.get(), "Label1").Height, 250);
}

TEST_F(FormReading, ReadsLikeFieldsThroughItsProperties) {
    // The compound assignment has to read the property and write it back: 100 + 10 = 110.
    Form->Left += 10;
    EXPECT_EQ(Form->Left, 110);
    // Assigning one property to another must carry the text across, not rebind or copy the
    // property object.
    Form->Bt_One->Caption = Form->Bt_Two->Caption;
    EXPECT_EQ(AnsiString(Form->Bt_One->Caption), "&Two");
    EXPECT_EQ(Application->Components[Form->ComponentIndex], Form.get());
    EXPECT_TRUE(Form->Bt_One->Visible);
    Form->Bt_One->Visible = false;
    // A hidden control is still found; it is Visible that tells it apart from one that does not
    // exist.
    ASSERT_TRUE(Look(Form.get(), "Bt_One").Found);
    EXPECT_FALSE(Look(Form.get(), "Bt_One").Visible);
}

TEST(FormInstances, TakeUniqueNamesWithinTheirOwner) {
    std::unique_ptr<TTestForm> First(new TTestForm(Application));
    // Both forms must be alive at once, since the suffix appears only when the name is taken
    // within the same owner. The buttons may both be called Bt_One because their owners differ.
    std::unique_ptr<TTestForm> Second(new TTestForm(Application));
    EXPECT_EQ(AnsiString(First->Name), "TestForm");
    EXPECT_EQ(AnsiString(Second->Name), "TestForm_1");
    // Each has components of its own.
    EXPECT_NE(First->Bt_One, Second->Bt_One);
    EXPECT_EQ(Second->Bt_One->Owner, Second.get());
}

// ------------------------------------------------------------------ labels

class TLabelsForm : public TForm {
public:
    TLabel *LbTop = nullptr, *LbShort = nullptr, *LbLong = nullptr, *LbRight = nullptr, *LbWrap = nullptr,
           *LbFixed = nullptr, *LbAccel = nullptr, *LbLines = nullptr;
    TLabelsForm(TComponent* Owner) : TForm(Owner) {
        ReadForm({
            PublishedField("LbTop", LbTop),
            PublishedField("LbShort", LbShort),
            PublishedField("LbLong", LbLong),
            PublishedField("LbRight", LbRight),
            PublishedField("LbWrap", LbWrap),
            PublishedField("LbFixed", LbFixed),
            PublishedField("LbAccel", LbAccel),
            PublishedField("LbLines", LbLines),
        });
    }
};

class Labels : public testing::Test {
protected:
    std::unique_ptr<TLabelsForm> Form{new TLabelsForm(Application)};
};

TEST_F(Labels, TakeTheSizeOfTheirText) {
    // The height of a label with one line of text serves as the yardstick. The tests compare
    // against it, not against a fixed pixel count, as the height depends on the font in use.
    const int Line = Form->LbShort->Height;
    EXPECT_GT(Line, 10);
    EXPECT_GT(Form->LbShort->Width, 10);
    EXPECT_GT(Form->LbLong->Width, 2 * Form->LbShort->Width);
    EXPECT_EQ(Form->LbLong->Height, Line);
    // LbLines holds one line break, so it must be two lines high.
    EXPECT_EQ(Form->LbLines->Height, 2 * Line);
    EXPECT_GT(Form->LbLines->Width, 10);

    const int Before = Form->LbShort->Width;
    Form->LbShort->Caption = "Now a much, much longer text";
    EXPECT_GT(Form->LbShort->Width, Before);
    Form->LbShort->Caption = "";
    EXPECT_EQ(Form->LbShort->Height, Line);  // an empty label keeps a line
}

TEST_F(Labels, KeepTheirRightEdgeWhenRightJustified) {
    // The width has to differ from 100, or the label never adapted to its text and the next check
    // would prove nothing. The right edge stays at 200: with a text 40 pixels wide, Left would
    // have to become 160.
    EXPECT_NE(Form->LbRight->Width, 100);
    EXPECT_EQ(Form->LbRight->Left + Form->LbRight->Width, 200);
    const TLook Right = Look(Form.get(), "LbRight");
    ASSERT_TRUE(Right.Found);
    EXPECT_EQ(Right.Horizontal, THorizontal::Right);
    EXPECT_EQ(Right.Vertical, TVertical::Top);
}

TEST_F(Labels, WrapAtWordBoundariesWithinTheirWidth) {
    // With word wrap the width is kept and the height adapts to the number of lines.
    EXPECT_EQ(Form->LbWrap->Width, 80);
    EXPECT_GE(Form->LbWrap->Height, 3 * Form->LbShort->Height);
    const TLook Wrap = Look(Form.get(), "LbWrap");
    ASSERT_TRUE(Wrap.Found);
    EXPECT_TRUE(Wrap.WordWrap);
    // Narrower: more lines.
    const int Before = Form->LbWrap->Height;
    Form->LbWrap->Width = 50;
    EXPECT_GT(Form->LbWrap->Height, Before);
    // Without wrapping the label goes back to one line and takes the full width of its text,
    // although the width was last set to 50.
    Form->LbWrap->WordWrap = false;
    EXPECT_EQ(Form->LbWrap->Height, Form->LbShort->Height);
    EXPECT_GT(Form->LbWrap->Width, 80);
}

TEST_F(Labels, KeepTheirSizeWithoutAutoSizeOrWhenAligned) {
    EXPECT_EQ(Form->LbFixed->Width, 50);
    EXPECT_EQ(Form->LbFixed->Height, 20);
    Form->LbFixed->Caption = "Another text, longer still";
    EXPECT_EQ(Form->LbFixed->Width, 50);

    // alTop: the width of the client area, the height of the text.
    EXPECT_EQ(Form->LbTop->Left, 0);
    EXPECT_EQ(Form->LbTop->Top, 0);
    EXPECT_EQ(Form->LbTop->Width, Form->ClientWidth);
    EXPECT_EQ(Form->LbTop->Height, Form->LbShort->Height);
    // The label on top follows the client width: 208 - 8 = 200.
    Form->Width = 208;
    EXPECT_EQ(Form->LbTop->Width, 200);
}

TEST_F(Labels, ShowAmpersandsAsAcceleratorsAndLineBreaksAsLines) {
    // For a label, Look gives the text as displayed: a single & marks the accelerator and
    // vanishes, && becomes one &. Caption keeps the raw text, and with ShowAccelChar off that raw
    // text is displayed unchanged.
    EXPECT_EQ(Look(Form.get(), "LbAccel").Text, "File & more");
    EXPECT_EQ(AnsiString(Form->LbAccel->Caption), "&File && more");
    Form->LbAccel->ShowAccelChar = false;
    EXPECT_EQ(Look(Form.get(), "LbAccel").Text, "&File && more");
    EXPECT_EQ(Look(Form.get(), "LbLines").Text, "first\nsecond");
}

// --------------------------------------------------------------- Cyrillic

class TCyrForm : public TForm {
public:
    TLabel* Label1 = nullptr;
    TCyrForm(TComponent* Owner) : TForm(Owner) { ReadForm({PublishedField("Label1", Label1)}); }
};

TEST(CodePage1251, ReachesTheScreenAsTheRightUnicodeCharacters) {
    std::unique_ptr<TCyrForm> Form(new TCyrForm(Application));
    // Bytes of the file, a code point (#1084) and a byte code (#200), all in code page 1251.
    EXPECT_EQ(Std(Form->Label1->Caption), "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xA8\xC8");
    ASSERT_TRUE(Look(Form.get(), "Label1").Found);
    EXPECT_EQ(Look(Form.get(), "Label1").Text,
              Utf8(u8"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u0401\u0418"));
    EXPECT_EQ(Look(Form.get()).Text, Utf8(u8"\u041E\u043A\u043D\u043E"));

    // The spaces also end the hexadecimal escapes. A hex digit directly after one, such as a
    // letter from A to F, would be read as part of it.
    Form->Label1->Caption = "\xC4\xE0 \xB9 \x88";  // "Да № €"
    EXPECT_EQ(Look(Form.get(), "Label1").Text, Utf8(u8"\u0414\u0430 \u2116 \u20AC"));
}

}  // namespace

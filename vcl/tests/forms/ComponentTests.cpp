// Components: ownership, names, controls that free their children, and
// properties read as values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vcl.h>

#include "TestSupport.hpp"

namespace {

std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

// Notes the start of its destruction, before its owned components go, in a
// log shared by the components of one test.
class TTracked : public TComponent {
public:
    TTracked(TComponent* Owner, std::vector<std::string>& Log, const char* Tag)
        : TComponent(Owner), Log(Log), Label(Tag) {}
    ~TTracked() override { Log.push_back(Label); }

private:
    // A reference, so the log must outlive the components; the tests declare it before them.
    std::vector<std::string>& Log;
    std::string Label;
};

TEST(Ownership, AnOwnerFreesWhatItOwnsNewestFirst) {
    std::vector<std::string> Log;
    auto* Root = new TTracked(nullptr, Log, "root");
    auto* A = new TTracked(Root, Log, "a");
    new TTracked(Root, Log, "b");
    new TTracked(A, Log, "a1");
    new TTracked(Root, Log, "c");
    // Only direct children count: a, b and c. The component a1 belongs to A.
    EXPECT_EQ(Root->ComponentCount, 3);
    EXPECT_EQ(A->Owner, Root);
    EXPECT_EQ(Root->Components[0], A);
    EXPECT_EQ(A->ComponentIndex, 0);
    delete Root;
    // Root notes itself first, then frees its list from the end: c, b, a. Freeing a frees a1 in
    // turn, so a1 comes after its owner.
    EXPECT_EQ(Log, (std::vector<std::string>{"root", "c", "b", "a", "a1"}));
}

TEST(Ownership, AComponentFreedOnItsOwnLeavesItsOwner) {
    std::vector<std::string> Log;
    std::unique_ptr<TTracked> Root(new TTracked(nullptr, Log, "root"));
    auto* A = new TTracked(Root.get(), Log, "a");
    auto* B = new TTracked(Root.get(), Log, "b");
    A->Name = "A";
    delete A;
    EXPECT_EQ(Root->ComponentCount, 1);
    // The list closes up: B moves from index 1 to index 0, which leaves index 1 out of range.
    EXPECT_EQ(Root->Components[0], B);
    EXPECT_EQ(Root->FindComponent("A"), nullptr);
    EXPECT_THROW(Root->Components[1], ERangeError);
    Root.reset();
    // "a" appears once, so Root did not free it again.
    EXPECT_EQ(Log, (std::vector<std::string>{"a", "root", "b"}));
}

TEST(Ownership, InsertComponentMovesAComponentToAnotherOwner) {
    TComponent First(nullptr), Second(nullptr);
    auto* C = new TComponent(&First);
    C->Name = "Moved";
    // The component leaves First's list as it enters Second's; otherwise both owners would free it
    // when they go out of scope.
    Second.InsertComponent(C);
    EXPECT_EQ(C->Owner, &Second);
    EXPECT_EQ(First.ComponentCount, 0);
    EXPECT_EQ(Second.FindComponent("moved"), C);
    auto* Clash = new TComponent(&First);
    Clash->Name = "Moved";
    EXPECT_THROW(Second.InsertComponent(Clash), EComponentError);
    // The name clash is found before anything changes, so the refused component still has its old
    // owner, which frees it.
    EXPECT_EQ(Clash->Owner, &First);
}

TEST(Names, AreUniqueAmongTheOwnersComponentsWithoutRegardToCase) {
    TComponent Owner(nullptr);
    auto* A = new TComponent(&Owner);
    auto* B = new TComponent(&Owner);
    A->Name = "Button1";
    // A try block instead of EXPECT_THROW, because the message is checked as well. It quotes the
    // name as it was assigned, not as the existing component spells it.
    try {
        B->Name = "BUTTON1";
        ADD_FAILURE() << "a second Button1";
    } catch (const EComponentError& E) {
        EXPECT_EQ(Std(E.Message), "A component named BUTTON1 already exists");
    }
    // A refused name leaves the old one in place, here the empty one.
    EXPECT_EQ(AnsiString(B->Name), "");
    A->Name = "BUTTON1";  // its own name in other letters
    EXPECT_EQ(AnsiString(A->Name), "BUTTON1");
    A->Name = "Other";
    B->Name = "Button1";  // free again
    EXPECT_EQ(Owner.FindComponent("button1"), B);
    EXPECT_EQ(Owner.FindComponent("Other"), A);
    EXPECT_EQ(Owner.FindComponent(""), nullptr);
    EXPECT_EQ(Owner.FindComponent("Missing"), nullptr);
    // Components of different owners may share a name.
    TComponent Elsewhere(nullptr);
    auto* C = new TComponent(&Elsewhere);
    C->Name = "Button1";
    EXPECT_EQ(AnsiString(C->Name), "Button1");
}

TEST(Names, MayBeEmptyButOtherwiseMustBeIdentifiers) {
    TComponent Owner(nullptr);
    auto* A = new TComponent(&Owner);
    auto* B = new TComponent(&Owner);
    A->Name = "";
    B->Name = "";  // any number of unnamed ones
    // Two unnamed components exist, yet searching for the empty name finds neither.
    EXPECT_EQ(Owner.FindComponent(""), nullptr);
    // One case for each rule: a leading digit, a space, a hyphen, bytes outside ASCII, and a dot.
    for (const char* Bad : {"1st", "with space", "dash-ed", "\xC8\xEC\xFF", "a.b"}) {
        EXPECT_THROW(A->Name = Bad, EComponentError) << Bad;
        EXPECT_EQ(AnsiString(A->Name), "");
    }
    A->Name = "_ok_1";
    EXPECT_EQ(AnsiString(A->Name), "_ok_1");
}

TEST(Controls, ThatShowTheirNameKeepShowingIt) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    auto* Button = new TButton(Form.get());
    Button->Name = "Button1";
    // The caption follows the name while the two are equal. Once the caption has been given a text
    // of its own, as below, renaming leaves it alone.
    EXPECT_EQ(AnsiString(Button->Caption), "Button1");
    Button->Name = "Renamed";
    EXPECT_EQ(AnsiString(Button->Caption), "Renamed");
    Button->Caption = "Own text";
    Button->Name = "Again";
    EXPECT_EQ(AnsiString(Button->Caption), "Own text");
}

TEST(Controls, AreFreedWithTheirParentEvenWhenOwnedElsewhere) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    auto* Panel = new TWinControl(Form.get());
    Panel->Parent = Form.get();
    auto* Inner = new TButton(Form.get());
    Inner->Name = "Inner";
    Inner->Parent = Panel;
    // Owner and parent are counted apart: the form owns both Panel and Inner, while Inner is a
    // child control of Panel.
    EXPECT_EQ(Form->ComponentCount, 2);
    EXPECT_EQ(Panel->ControlCount, 1);
    EXPECT_EQ(Panel->FindChildControl("inner"), Inner);
    delete Panel;
    // Deleting Panel also deleted Inner, its child, and both left the form's list of owned
    // components. A stale entry there would be freed a second time with the form.
    EXPECT_EQ(Form->ComponentCount, 0);
    EXPECT_EQ(Form->ControlCount, 0);
    EXPECT_EQ(Form->FindComponent("Inner"), nullptr);
}

TEST(Controls, CannotBecomeTheirOwnAncestorsAndFormsHaveNoParent) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    auto* Outer = new TWinControl(Form.get());
    auto* Inner = new TWinControl(Form.get());
    Outer->Parent = Form.get();
    Inner->Parent = Outer;
    // Inner already lies inside Outer, so this would close a ring, and a walk up the parents, such
    // as from Inner to its form, would not end.
    EXPECT_THROW(Outer->Parent = Inner, EInvalidOperation);
    EXPECT_THROW(Outer->Parent = Outer, EInvalidOperation);
    // The refused assignments left the parent as it was.
    EXPECT_EQ(Outer->Parent, Form.get());
    std::unique_ptr<TForm> Other(new TForm(Application));
    EXPECT_THROW(Other->Parent = Outer, EInvalidOperation);
    EXPECT_EQ(GetParentForm(Inner), Form.get());
}

TEST(Controls, AlignedChildrenShareTheClientAreaInTheirOrder) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    Form->BorderStyle = bsNone;  // no frame: the client area is the whole form
    Form->SetBounds(0, 0, 200, 100);
    const auto Make = [&](TAlign Align, int Size) {
        auto* C = new TWinControl(Form.get());
        // Alignment keeps one of these two sizes and replaces the other: a top control of size 10
        // keeps its height and is stretched to the form's width.
        C->SetBounds(0, 0, Size, Size);
        C->Parent = Form.get();
        C->Align = Align;
        return C;
    };
    TWinControl* Top = Make(alTop, 10);
    TWinControl* Bottom = Make(alBottom, 20);
    TWinControl* Left = Make(alLeft, 30);
    // Made before Right on purpose of the check below: the client control still gets only what
    // remains after Right has taken its strip.
    TWinControl* Client = Make(alClient, 5);
    TWinControl* Right = Make(alRight, 40);
    const auto Box = [](TControl* C) { return std::vector<int>{C->Left, C->Top, C->Width, C->Height}; };
    EXPECT_EQ(Box(Top), (std::vector<int>{0, 0, 200, 10}));
    // Bottom starts at 100 - 20 = 80. Left and Right then share the height between Top and Bottom,
    // 100 - 10 - 20 = 70.
    EXPECT_EQ(Box(Bottom), (std::vector<int>{0, 80, 200, 20}));
    EXPECT_EQ(Box(Left), (std::vector<int>{0, 10, 30, 70}));
    EXPECT_EQ(Box(Right), (std::vector<int>{160, 10, 40, 70}));
    // The width left between Left and Right is 200 - 30 - 40 = 130, starting at x = 30.
    EXPECT_EQ(Box(Client), (std::vector<int>{30, 10, 130, 70}));
    Top->Visible = false;  // its place goes to the others
    // With Top hidden the middle strip starts at 0 and is 100 - 20 = 80 high.
    EXPECT_EQ(Box(Left), (std::vector<int>{0, 0, 30, 80}));
    Form->Width = 300;
    // The new width goes to the client control: 300 - 30 - 40 = 230.
    EXPECT_EQ(Box(Client), (std::vector<int>{30, 0, 230, 80}));
    Client->Align = alNone;
    Client->Left = 1;
    // Without an alignment the control keeps the position it is given; an aligned one would be put
    // back at 30.
    EXPECT_EQ(Client->Left, 1);
}

// A property reads where a value of its type would: each case reads the
// caption "  Hello, world " through the property, without a copy written out.
struct TReadCase {
    const char* What;
    std::function<std::string(TLabel* Label, TButton* Other)> Read;
    std::string Expected;
};

void PrintTo(const TReadCase& Case, std::ostream* Out) { *Out << Case.What; }

class PropertyReads : public testing::TestWithParam<TReadCase> {};

TEST_P(PropertyReads, GiveWhatTheValueGives) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    auto* Label = new TLabel(Form.get());
    auto* Other = new TButton(Form.get());
    Label->Caption = "  Hello, world ";
    Other->Caption = "OK";
    EXPECT_EQ(GetParam().Read(Label, Other), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Members, PropertyReads,
    testing::Values(
        TReadCase{"Length", [](TLabel* L, TButton*) { return std::to_string(L->Caption.Length()); }, "15"},
        TReadCase{"IsEmpty", [](TLabel* L, TButton* B) { return std::to_string(L->Caption.IsEmpty()); }, "0"},
        TReadCase{"SubString", [](TLabel* L, TButton*) { return Std(L->Caption.SubString(3, 5)); }, "Hello"},
        TReadCase{"Pos", [](TLabel* L, TButton*) { return std::to_string(L->Caption.Pos("world")); }, "10"},
        TReadCase{"Trim", [](TLabel* L, TButton*) { return Std(L->Caption.Trim()); }, "Hello, world"},
        TReadCase{"UpperCase", [](TLabel* L, TButton*) { return Std(L->Caption.UpperCase()); }, "  HELLO, WORLD "},
        TReadCase{"index", [](TLabel* L, TButton*) { return std::string(1, L->Caption[3]); }, "H"},
        TReadCase{"c_str", [](TLabel* L, TButton*) { return std::to_string(std::strlen(L->Caption.c_str())); }, "15"},
        TReadCase{"equal", [](TLabel* L, TButton*) { return std::to_string(L->Caption == "  Hello, world "); }, "1"},
        TReadCase{"equal, reversed", [](TLabel* L, TButton* B) { return std::to_string("OK" == B->Caption); }, "1"},
        TReadCase{"unequal properties",
                  [](TLabel* L, TButton* B) { return std::to_string(L->Caption != B->Caption); }, "1"},
        TReadCase{"ordered", [](TLabel* L, TButton* B) { return std::to_string(L->Caption < B->Caption); }, "1"},
        TReadCase{"concatenated", [](TLabel* L, TButton* B) { return Std("[" + B->Caption + "]"); }, "[OK]"},
        TReadCase{"two concatenated", [](TLabel* L, TButton* B) { return Std(B->Caption + L->Caption); },
                  "OK  Hello, world "},
        TReadCase{"a set's member",
                  [](TLabel* L, TButton*) {
                      L->Font->Style = TFontStyles() << fsItalic;
                      return std::to_string(L->Font->Style.Contains(fsItalic)) +
                             std::to_string(L->Font->Style.Contains(fsBold));
                  },
                  "10"}),
    [](const testing::TestParamInfo<TReadCase>& Info) {
        std::string Name = Info.param.What;
        for (char& C : Name)
            if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
        return Name;
    });

TEST(PropertyReads, FollowEveryWriteAndKeepTheirCharactersUntilTheNext) {
    std::unique_ptr<TForm> Form(new TForm(Application));
    auto* Button = new TButton(Form.get());
    Button->Caption = "ab";
    const char* Characters = Button->Caption.c_str();
    Button->Tag = 1;  // another property's write leaves the text alone
    EXPECT_STREQ(Characters, "ab");
    EXPECT_EQ(Characters, Button->Caption.c_str()) << "the caption's own characters, not a copy's";
    Button->Caption += "c";
    EXPECT_EQ(Button->Caption.Length(), 3);
    EXPECT_STREQ(Button->Caption.c_str(), "abc");
    Button->Caption = Button->Caption.SubString(2, 1);
    EXPECT_EQ(AnsiString(Button->Caption), "b");
}

// What a property must not offer: c_str() of a text that its getter makes anew
// (it would be gone at once), and members that would change a copy.
template <class P>
concept HasCharacters = requires(const P& Property) { Property.c_str(); };
template <class P>
concept CanChangeLength = requires(P& Property) { Property.SetLength(1); };
static_assert(HasCharacters<decltype(std::declval<TLabel&>().Caption)>);
static_assert(HasCharacters<decltype(std::declval<TComponent&>().Name)>);
static_assert(!HasCharacters<decltype(std::declval<TApplication&>().Title)>);
static_assert(!CanChangeLength<decltype(std::declval<TLabel&>().Caption)>);

}  // namespace

// Descriptions that the reader refuses: each with a clear EReadError naming
// the resource and the line, and nothing left behind by the failed form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.hpp"
#include "WindowLook.hpp"

using namespace FormsTesting;

namespace {

// Feeds faulty descriptions to one form class and checks the error that comes out. The resource is
// a parameter of the constructor, so a table row names a description and the message expected for
// it. One suite looks for the start and a part of the message and compares the counts of
// components, forms and windows before and after; the other compares the whole message. A
// well-formed description of the same shape and a form without any description complete the
// picture.
class TBadForm : public TForm {
public:
    TLabel* Label1 = nullptr;
    TButton* Bt_Ok = nullptr;
    // Does nothing when clicked; it exists so that a description can name a method that is really
    // published.
    void Bt_OkClick(TObject*) {}
    // When ReadForm throws, the exception leaves this constructor. The destructor of TForm then
    // runs, but none of TBadForm, so removing the half-built form from Application and Screen is
    // up to the base class.
    TBadForm(TComponent* Owner, const char* Resource) : TForm(Owner) {
        ReadForm(Resource, {
                               PublishedField("Label1", Label1),
                               PublishedField("Bt_Ok", Bt_Ok),
                               PublishedMethod("Bt_OkClick", this, &TBadForm::Bt_OkClick),
                           });
    }
};

struct TBadCase {
    // Also gives the test its name, after its first four characters are cut off.
    const char* Resource;
    int Line;  // 0: the message names no line
    // A part of the message, which may stand anywhere after the place.
    const char* What;
};

void PrintTo(const TBadCase& Case, std::ostream* Out) { *Out << Case.Resource; }

class ReadErrors : public testing::TestWithParam<TBadCase> {};

TEST_P(ReadErrors, RefuseTheDescriptionClearlyAndLeaveNothingBehind) {
    const TBadCase& Case = GetParam();
    // Counts are compared with their earlier values, not with zero, as other objects may exist
    // when the test runs.
    const int Components = Application->ComponentCount;
    const int Forms = Screen->FormCount;
    const int Windows = Vcl::Platform::TopLevelWindowCount();
    std::string Message;
    try {
        TBadForm Form(Application, Case.Resource);
        // Reached only if the constructor did not throw. Message then stays empty, and the checks
        // of its text fail as well.
        ADD_FAILURE() << Case.Resource << " was read";
    } catch (const EReadError& E) {
        Message = Std(E.Message);
    }
    std::string Where = std::string("Form description ") + Case.Resource;
    if (Case.Line > 0) Where += ", line " + std::to_string(Case.Line) + ":";
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(Message.rfind(Where, 0), 0u) << Message;
    EXPECT_NE(Message.find(Case.What), std::string::npos) << Message;
    // The form was half built when the reader gave up: it had an owner already, and perhaps
    // controls. Its removal must leave the three counts as they were.
    EXPECT_EQ(Application->ComponentCount, Components);
    EXPECT_EQ(Screen->FormCount, Forms);
    EXPECT_EQ(Vcl::Platform::TopLevelWindowCount(), Windows);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, ReadErrors,
    testing::Values(TBadCase{"BAD_CLASS", 7, "unknown class TFooButton of Bt_Ok"},
                    TBadCase{"BAD_PROPERTY", 8, "unknown property Colour of Bt_Ok (TButton)"},
                    TBadCase{"BAD_SUBPROPERTY", 8, "unknown property Weight of Font"},
                    TBadCase{"BAD_NOTOBJECT", 8, "property Caption of Bt_Ok has no properties of its own"},
                    TBadCase{"BAD_OBJECTPROP", 8, "property Font of Bt_Ok is an object"},
                    TBadCase{"BAD_FIELD", 11, "the form has no published field Bt_Extra"},
                    TBadCase{"BAD_MISSINGFIELD", 0, "the published field Label1 has no object of that name"},
                    TBadCase{"BAD_METHOD", 9, "the form has no published method NoSuchClick"},
                    TBadCase{"BAD_FIELDASMETHOD", 9, "Label1 is a published field, not a method"},
                    TBadCase{"BAD_MISMATCH", 4, "the published field Label1 is a TLabel, but the object is a TButton"},
                    TBadCase{"BAD_SYNTAX", 8, "expected '=' after the property name"},
                    TBadCase{"BAD_UNTERMINATED", 8, "a string without its closing quote"},
                    TBadCase{"BAD_KIND", 8, "property Left of Bt_Ok: an integer is expected, not a string"},
                    TBadCase{"BAD_ENUM", 8, "'alMiddle' is no value of TAlign"},
                    TBadCase{"BAD_BOOL", 8, "True or False is expected, not 'Yes'"},
                    TBadCase{"BAD_CHARCODE", 8, "character #19968 (U+4E00) has no place in code page 1251"},
                    TBadCase{"BAD_ROOTCLASS", 1, "the root object is of class TOtherForm, but the form is a TBadForm"},
                    TBadCase{"BAD_DEEP", 33, "objects nested deeper than 32 levels"},
                    TBadCase{"BAD_LONGNAME", 7, "a name longer than 255 characters"},
                    TBadCase{"BAD_DUPLICATE", 11, "A component named BT_OK already exists"},
                    TBadCase{"BAD_CONTAINER", 6, "Label1 (TLabel) cannot hold other controls"},
                    TBadCase{"BAD_BINARY", 0, "a binary form description (TPF0)"},
                    TBadCase{"BAD_TRAILING", 12, "text after the end of the root object"},
                    TBadCase{"BAD_RANGE", 8, "the integer 99999999999 is out of range"},
                    TBadCase{"BAD_BYTE", 8, "unexpected character '@'"},
                    TBadCase{"BAD_AFTER", 11, "property Caption after the nested objects of BadForm"},
                    TBadCase{"BAD_INHERITED", 1, "'inherited' objects (inherited forms and frames) are not supported"},
                    TBadCase{"BAD_COLLECTION", 8, "collections (<...>) are not supported"},
                    TBadCase{"BAD_SIGN", 8, "expected a number after the sign"},
                    TBadCase{"BAD_EMPTY", 2, "the description is empty"}),
    [](const testing::TestParamInfo<TBadCase>& Info) { return std::string(Info.param.Resource).substr(4); });

// Messages made of what the classes declare: the classes a description may
// create, the names of properties, the values of enumerations and sets.
struct TMessageCase {
    const char* Resource;
    // What follows the resource name, to the end of the message, beginning with the comma before
    // the line.
    const char* Message;
};

void PrintTo(const TMessageCase& Case, std::ostream* Out) { *Out << Case.Resource; }

class ReadErrorMessages : public testing::TestWithParam<TMessageCase> {};

// The comparison is exact, because the lists in these messages are the point: a new control class
// or a new enumeration value changes them, and the rows here have to follow.
TEST_P(ReadErrorMessages, NameWhatTheClassesDeclare) {
    const TMessageCase& Case = GetParam();
    try {
        TBadForm Form(Application, Case.Resource);
        ADD_FAILURE() << Case.Resource << " was read";
    } catch (const EReadError& E) {
        EXPECT_EQ(Std(E.Message), std::string("Form description ") + Case.Resource + Case.Message);
    }
}

// Some resources occur in the other table too, which is no clash, as the suites have different
// names. BAD_CONTAINER shows the difference: here the object Inner stands before the text that the
// other table looks for.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ReadErrorMessages,
    testing::Values(
        TMessageCase{"BAD_CLASS", ", line 7: unknown class TFooButton of Bt_Ok (known: TButton, TLabel)"},
        TMessageCase{"BAD_PROPERTY", ", line 8: unknown property Colour of Bt_Ok (TButton)"},
        TMessageCase{"BAD_ROOTPROPERTY", ", line 3: unknown property Colour of BadForm (TForm)"},
        TMessageCase{"BAD_SUBPROPERTY", ", line 8: unknown property Weight of Font"},
        TMessageCase{"BAD_NOTOBJECT", ", line 8: property Caption of Bt_Ok has no properties of its own"},
        TMessageCase{"BAD_OBJECTPROP",
                     ", line 8: property Font of Bt_Ok is an object: set its properties (Font.Name = ...)"},
        TMessageCase{"BAD_CONTAINER", ", line 6: Inner: Label1 (TLabel) cannot hold other controls"},
        TMessageCase{"BAD_ENUM",
                     ", line 8: property Align of Bt_Ok: 'alMiddle' is no value of TAlign (alNone, alTop, "
                     "alBottom, alLeft, alRight, alClient)"},
        TMessageCase{"BAD_LAYOUT",
                     ", line 5: property Layout of Label1: 'tlMiddle' is no value of TTextLayout (tlTop, "
                     "tlCenter, tlBottom)"},
        TMessageCase{"BAD_BORDER",
                     ", line 3: property BorderStyle of BadForm: 'bsRound' is no value of "
                     "TFormBorderStyle (bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)"},
        TMessageCase{"BAD_PITCH",
                     ", line 8: property Font.Pitch of Bt_Ok: an integer is no value of TFontPitch "
                     "(fpDefault, fpVariable, fpFixed)"},
        TMessageCase{"BAD_MODALRESULT",
                     ", line 8: property ModalResult of Bt_Ok: 'mrMaybe' is no value of TModalResult "
                     "(mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, "
                     "mrNoToAll, mrYesToAll)"},
        TMessageCase{"BAD_SET",
                     ", line 8: property Font.Style of Bt_Ok: 'fsHeavy' is no element of TFontStyles (fsBold, "
                     "fsItalic, fsUnderline, fsStrikeOut)"},
        TMessageCase{"BAD_COLOUR",
                     ", line 8: property Color of Bt_Ok: 'clPlaid' is no colour: a name such as clBtnFace "
                     "or a number is expected"},
        TMessageCase{"BAD_CHARSET",
                     ", line 8: property Font.Charset of Bt_Ok: 'KLINGON_CHARSET' is no character set: a "
                     "name such as DEFAULT_CHARSET or a number is expected"},
        TMessageCase{"BAD_CHARSETRANGE", ", line 8: property Font.Charset of Bt_Ok: a character set lies in 0..255"}),
    [](const testing::TestParamInfo<TMessageCase>& Info) { return std::string(Info.param.Resource).substr(4); });

// The counterpart of the tables: if this description failed too, the refusals above might come
// from the common shape and not from the single fault in each. The parameterised tests run as
// Descriptions/ReadErrors, so this plain test can use the short name without joining their
// fixture.
TEST(ReadErrors, DoNotHideAWellFormedDescriptionOfTheSameShape) {
    TBadForm Form(Application, "BAD_NONE");
    ASSERT_NE(Form.Label1, nullptr);
    ASSERT_NE(Form.Bt_Ok, nullptr);
    EXPECT_EQ(AnsiString(Form.Bt_Ok->Caption), "OK");
    // The cast asks whether the event has a handler; it does not call it.
    EXPECT_TRUE(static_cast<bool>(Form.Bt_Ok->OnClick));
}

class TNoDescriptionForm : public TForm {
public:
    // Without a resource argument the name is derived from the class: the message below shows it
    // as TNODESCRIPTIONFORM, in capitals. The list is empty because the search fails before any
    // field matters.
    TNoDescriptionForm(TComponent* Owner) : TForm(Owner) { ReadForm({}); }
};

TEST(MissingDescriptions, RaiseEResNotFoundNamingTheResourceAndTheModule) {
    const int Components = Application->ComponentCount;
    try {
        TNoDescriptionForm Form(Application);
        ADD_FAILURE() << "a form without a description was made";
    } catch (const EResNotFound& E) {
        const std::string Message = Std(E.Message);
        // The module is checked in a second search, since its path depends on the directory the
        // program was built in.
        EXPECT_NE(Message.find("Resource TNODESCRIPTIONFORM not found in "), std::string::npos) << Message;
        EXPECT_NE(Message.find(Vcl::Testing::ProgramDirectory() + "forms_window_tests"), std::string::npos) << Message;
    }
    // Here too the form was already entered under Application when the constructor threw, and it
    // must be gone again.
    EXPECT_EQ(Application->ComponentCount, Components);
}

}  // namespace

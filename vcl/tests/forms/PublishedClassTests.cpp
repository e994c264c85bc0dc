// Classes as their units and packages declare them to form descriptions:
// properties inherited from the parent class, names without regard to case,
// and a package's control that is known exactly while the package is loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <vcl.h>

#include "TestSupport.hpp"

namespace {

using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;

// The length is passed on, so the text is not cut at a zero character, and GoogleTest can compare
// and print the result.
std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

// One form class serves many descriptions: the test names the resource, and the object called
// Bt_One in it lands in the field. The field's type is TButton, so a package's class fits when it
// derives from that.
class TRegistryForm : public TForm {
public:
    TButton* Bt_One = nullptr;
    TRegistryForm(TComponent* Owner, const char* Resource) : TForm(Owner) {
        // An error in the description leaves the constructor as an exception, so no half-read form
        // reaches a test.
        ReadForm(Resource, {PublishedField("Bt_One", Bt_One)});
    }
};

// Its Shape1 is a control that declares, wrongly, that it accepts controls.
class TShapeForm : public TForm {
public:
    TControl* Shape1 = nullptr;
    TButton* Bt_One = nullptr;
    TShapeForm(TComponent* Owner) : TForm(Owner) {
        // No resource is named here; the message expected further down shows that the description
        // is then looked up as TSHAPEFORM, the class's name in capitals.
        ReadForm({PublishedField("Shape1", Shape1), PublishedField("Bt_One", Bt_One)});
    }
};

// The reader's message for the description, or an empty text when it was read.
std::string ReadError(const char* Resource) {
    // The form is gone again before the function returns, so a package can be unloaded right after
    // a call. Exceptions other than EReadError are not turned into text and fail the test.
    try {
        TRegistryForm Form(Application, Resource);
    } catch (const EReadError& E) {
        return Std(E.Message);
    }
    return std::string();
}

// Left open after "known: ", so that each check adds the list of classes it expects at that
// moment.
const std::string UnknownClass = "Form description UNKNOWN, line 2: unknown class TNoSuchButton of Bt_One (known: ";

TEST(PublishedClasses, HaveThePropertiesOfTheirParentsAndAnswerToAnyCase) {
    TRegistryForm Form(Application, "ANYCASE");
    ASSERT_NE(Form.Bt_One, nullptr);
    EXPECT_EQ(Form.ClientWidth, 300);           // TCustomForm
    EXPECT_EQ(Form.Bt_One->Left, 12);           // TControl
    EXPECT_EQ(Form.Bt_One->Tag, 5);             // TComponent
    EXPECT_EQ(Form.Bt_One->Font->Height, -20);  // TFont, the object of TControl's Font
    // The conversion is called by name because a member call such as Contains does not convert the
    // object before the dot.
    EXPECT_TRUE(Form.Bt_One->Font->Style.operator TFontStyles().Contains(fsBold));
    EXPECT_EQ(Form.Bt_One->Color, clRed);
    EXPECT_EQ(Form.Bt_One->ModalResult, mrOk);  // TButton
}

TEST(PublishedClasses, NameOnlyTheCreatableOnesInTheirOrderAndKeepTheirOwnProperties) {
    EXPECT_EQ(ReadError("UNKNOWN"), UnknownClass + "TButton, TLabel)");
    // TWinControl is an ancestor of TButton, yet a description cannot create it: it gets the same
    // answer as a class that does not exist, and is left out of the list.
    EXPECT_EQ(ReadError("NOTCREATABLE"),
              "Form description NOTCREATABLE, line 2: unknown class TWinControl of Bt_One (known: TButton, TLabel)");
    EXPECT_EQ(ReadError("NOTINHERITED"),
              "Form description NOTINHERITED, line 3: unknown property Greeting of Bt_One (TButton)");
}

// Each package's classes come with it and go with it.
class PackageClasses : public testing::Test {
protected:
    // Runs after each test of the fixture, also when an ASSERT ended it early. A class still
    // listed or a region still mapped means that an unload was left out or incomplete.
    void TearDown() override {
        EXPECT_EQ(ReadError("UNKNOWN"), UnknownClass + "TButton, TLabel)");
        EXPECT_EQ(MappedRegions("ControlPkg.bpl"), 0);
        EXPECT_EQ(MappedRegions("ControlTwin.bpl"), 0);
    }
};

TEST_F(PackageClasses, AreKnownWhileThePackageIsLoaded) {
    EXPECT_EQ(ReadError("FIXTURE"),
              "Form description FIXTURE, line 2: unknown class TFixtureButton of Bt_One (known: TButton, TLabel)");
    // The block after this line ends the form's life before UnloadPackage: the button's code lies
    // in the package and must still be mapped when the button is destroyed.
    const HMODULE Package = LoadPackage("ControlPkg.bpl");
    {
        TRegistryForm Form(Application, "FIXTURE");
        ASSERT_NE(Form.Bt_One, nullptr);
        // The object is of the package's class itself, although the field is only declared as
        // TButton.
        EXPECT_EQ(Form.Bt_One->ClassName(), "TFixtureButton");
        EXPECT_EQ(Form.Bt_One->Left, 12);
        EXPECT_EQ(AnsiString(Form.Bt_One->Caption), "Hello, world");  // its own string property
        EXPECT_EQ(Form.Bt_One->Tag, 101);                             // its own enumeration, fmCheerful
        EXPECT_EQ(Form.Bt_One->ModalResult, mrOk);
        EXPECT_EQ(Form.Bt_One->Parent, &Form);
    }
    // The package's classes stand between TButton and TLabel, so the list is in order of name and
    // not of registration.
    EXPECT_EQ(ReadError("UNKNOWN"), UnknownClass + "TButton, TFixtureButton, TFixtureShape, TLabel)");
    EXPECT_EQ(ReadError("FIXTUREENUM"),
              "Form description FIXTUREENUM, line 3: property Mood of Bt_One: 'fmGrumpy' is "
              "no value of TFixtureMood (fmCalm, fmCheerful)");
    EXPECT_EQ(ReadError("SPARE"), "Form description SPARE, line 3: property Spare of Bt_One holds no object");
    EXPECT_EQ(ReadError("NOTE"),
              "Form description NOTE, line 3: property Note of Bt_One holds a TFixtureNote, which "
              "derives from no registered class");
    // The error of the parent's own check arrives as an EReadError, with the description, the line
    // and the object put before its text.
    try {
        TShapeForm Form(Application);
        ADD_FAILURE() << "a control was put into a control without a window";
    } catch (const EReadError& E) {
        EXPECT_EQ(Std(E.Message),
                  "Form description TSHAPEFORM, line 3: Bt_One: A control's parent is a windowed "
                  "control: Shape1 is none");
    }
    UnloadPackage(Package);
    // The same answer as before the load: unloading took the class out again.
    EXPECT_EQ(ReadError("FIXTURE"),
              "Form description FIXTURE, line 2: unknown class TFixtureButton of Bt_One (known: TButton, TLabel)");
}

TEST_F(PackageClasses, FreeTheirNamesWhenThePackageIsUnloaded) {
    const HMODULE Package = LoadPackage("ControlPkg.bpl");
    // Counted with ControlPkg.bpl loaded, so the refused load below must come back to exactly this
    // number.
    const int Modules = ModuleCount();
    try {
        // The unload around the call only matters if the twin is wrongly accepted: it is then
        // removed, and the checks that follow are not disturbed by it.
        UnloadPackage(LoadPackage("ControlTwin.bpl"));
        ADD_FAILURE() << "a second class called TFixtureButton was registered";
    } catch (const EPackageError& E) {
        // The two names differ only in case, TFIXTUREBUTTON and TFixtureButton, which is enough to
        // clash. The message names the class and the package that came first.
        EXPECT_EQ(Std(E.Message), Vcl::Testing::ProgramDirectory() +
                                      "ControlTwin.bpl: it cannot register its classes: the class TFIXTUREBUTTON is "
                                      "registered already, as TFixtureButton by ControlPkg.bpl");
    }
    EXPECT_EQ(ModuleCount(), Modules);
    // The refusal must not have taken away the classes of the package that was there first.
    EXPECT_EQ(ReadError("UNKNOWN"), UnknownClass + "TButton, TFixtureButton, TFixtureShape, TLabel)");
    UnloadPackage(Package);

    // The file refused a moment ago loads now, since the unload freed the names.
    const HMODULE Twin = LoadPackage("ControlTwin.bpl");
    EXPECT_EQ(ReadError("UNKNOWN"), UnknownClass + "TButton, TFIXTUREBUTTON, TFixtureShape, TLabel)");
    // An empty text means that the description was read: it asks for TFixtureButton and is served
    // by the twin's TFIXTUREBUTTON.
    EXPECT_EQ(ReadError("FIXTURE"), "");
    UnloadPackage(Twin);
}

// Problem is the end of the message, after the file's path and the words common to all refusals.
struct TRefusedCase {
    const char* File;
    const char* Problem;
};

void PrintTo(const TRefusedCase& Case, std::ostream* Out) { *Out << Case.File; }

class RefusedPackageClasses : public testing::TestWithParam<TRefusedCase> {};

TEST_P(RefusedPackageClasses, KeepThePackageFromLoadingAndLeaveNothingBehind) {
    const TRefusedCase& Case = GetParam();
    const int Modules = ModuleCount();
    try {
        UnloadPackage(LoadPackage(Case.File));
        ADD_FAILURE() << Case.File << " was loaded";
    } catch (const EPackageError& E) {
        EXPECT_EQ(Std(E.Message),
                  Vcl::Testing::ProgramDirectory() + Case.File + ": it cannot register its classes: " + Case.Problem);
    }
    // A package refused at registration has already been mapped, so the module list, the mapping
    // and the class list are each checked for remains.
    EXPECT_EQ(ModuleCount(), Modules);
    EXPECT_EQ(MappedRegions(Case.File), 0);
    EXPECT_EQ(ReadError("UNKNOWN"), UnknownClass + "TButton, TLabel)");
    // The class library's own classes are whole.
    TRegistryForm Form(Application, "ANYCASE");
    EXPECT_EQ(Form.Bt_One->Left, 12);
}

// Three ways to be refused: a name taken already but for its case, a C++ class registered already
// under another name, and a parent class that is not registered.
INSTANTIATE_TEST_SUITE_P(
    Packages, RefusedPackageClasses,
    testing::Values(
        TRefusedCase{"ControlLabel.bpl", "the class tlabel is registered already, as TLabel by Vcl50.bpl"},
        TRefusedCase{"ControlAlias.bpl",
                     "the C++ class Stdctrls::TButton of TFixtureAlias is registered already, as TButton by Vcl50.bpl"},
        TRefusedCase{"ControlOrphan.bpl",
                     "the class TFixtureButton derives from Controlpkg::TFixtureBase, which is not registered"}),
    [](const testing::TestParamInfo<TRefusedCase>& Info) {
        // GoogleTest allows only letters, digits and underscores in test names, so the name ends
        // before the dot: ControlLabel.bpl gives ControlLabel.
        const std::string File = Info.param.File;
        return File.substr(0, File.find('.'));
    });

}  // namespace

#include "FormBinder.hpp"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Controls.hpp"
#include "Forms.hpp"
#include "Graphics.hpp"
#include "Stdctrls.hpp"
#include "formreader/FormParser.hpp"
#include "platform/Runtime.hpp"

namespace Vcl::FormReader {

using System::AnsiString;

namespace {

bool SameText(const std::string& A, const char* B) {
    std::size_t I = 0;
    for (; I < A.size() && B[I]; ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        if (X >= 'A' && X <= 'Z') X = static_cast<unsigned char>(X | 0x20);
        if (Y >= 'A' && Y <= 'Z') Y = static_cast<unsigned char>(Y | 0x20);
        if (X != Y) return false;
    }
    return I == A.size() && !B[I];
}

std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

AnsiString Ansi(const std::string& S) { return AnsiString(S.data(), static_cast<int>(S.size())); }

// "Stdctrls::TLabel" is a TLabel.
std::string ShortTypeName(const std::type_info& Type) {
    const std::string Name = Platform::TypeName(Type);
    const std::size_t Colon = Name.rfind(':');
    return Colon == std::string::npos ? Name : Name.substr(Colon + 1);
}

struct TEnumName {
    const char* Name;
    int Value;
};

}  // namespace

class TFormBinding;

namespace {

using TSetter = void (*)(Classes::TPersistent* Instance, const TValue& Value, TFormBinding& Reader);
using TSubObject = Classes::TPersistent* (*)(Classes::TPersistent* Instance);

struct TClassInfo;

struct TPropertyInfo {
    const char* Name;
    TSetter Set = nullptr;
    TSubObject Sub = nullptr;  // an object property such as Font
    const TClassInfo* SubClass = nullptr;
};

struct TClassInfo {
    const char* Name = "";
    const TClassInfo* Parent = nullptr;
    Classes::TComponent* (*Create)(Classes::TComponent* Owner) = nullptr;
    bool Control = false;
    bool Windowed = false;
    std::vector<TPropertyInfo> Properties;

    const TPropertyInfo* Find(const std::string& PropertyName) const {
        for (const TClassInfo* C = this; C; C = C->Parent)
            for (const TPropertyInfo& P : C->Properties)
                if (SameText(PropertyName, P.Name)) return &P;
        return nullptr;
    }
};

struct TRegistry {
    TClassInfo Font, Component, Control, WinControl, GraphicControl, Button, Label, Form;
    std::vector<const TClassInfo*> Creatable;
    TRegistry();
    const TClassInfo* FindCreatable(const std::string& ClassName) const {
        for (const TClassInfo* C : Creatable)
            if (SameText(ClassName, C->Name)) return C;
        return nullptr;
    }
};

const TRegistry& Registry() {
    static const TRegistry Instance;
    return Instance;
}

}  // namespace

// One reading of one description. A friend of TComponent: it marks what it
// reads as loading and calls Loaded when everything is read.
class TFormBinding {
public:
    TFormBinding(Forms::TCustomForm* Form, const std::string& Resource, const Classes::TPublishedItem* Items,
                 std::size_t Count)
        : Form(Form), Resource(Resource) {
        for (std::size_t I = 0; I < Count; ++I) this->Items.push_back(&Items[I]);
        Bound.assign(Count, false);
    }

    void Read(const unsigned char* Data, std::size_t Size) {
        try {
            CheckItems();
            std::unique_ptr<TObjectNode> Root;
            try {
                Root = ParseForm(Data, Size);
            } catch (const TParseError& E) {
                Fail(E.Line, E.what());
            }
            ReadRoot(*Root);
        } catch (...) {
            for (Classes::TComponent* C : Loading) C->SetState(Classes::csLoading | Classes::csReading, false);
            throw;
        }
        for (std::size_t I = 1; I < Loading.size(); ++I) Finish(Loading[I]);
        Finish(Loading.front());
    }

    [[noreturn]] void Fail(int Line, const std::string& What) const {
        AnsiString Message = "Form description " + Ansi(Resource);
        if (Line > 0) Message += ", line " + Sysutils::IntToStr(Line);
        throw Classes::EReadError(Message + ": " + Ansi(What));
    }

    // The values of properties; each fails with the property's place.
    int Integer(const TValue& V) {
        Expect(V, TValue::vkInteger);
        // Hexadecimal numbers give the 32 bits as written: $80000005.
        if (V.Hex && V.Integer >= 0 && V.Integer <= 0xFFFFFFFFll) return static_cast<int>(static_cast<unsigned>(V.Integer));
        if (V.Integer < INT_MIN || V.Integer > INT_MAX)
            Fail(V.Line, Where() + "the integer " + Decimal(V.Integer) + " is out of range");
        return static_cast<int>(V.Integer);
    }
    AnsiString String(const TValue& V) {
        Expect(V, TValue::vkString);
        return Ansi(V.Text);
    }
    bool Boolean(const TValue& V) {
        if (V.Kind == TValue::vkIdent && SameText(V.Text, "True")) return true;
        if (V.Kind == TValue::vkIdent && SameText(V.Text, "False")) return false;
        Fail(V.Line, Where() + "True or False is expected, not " + Describe(V));
    }
    template <std::size_t N>
    int Enum(const TValue& V, const TEnumName (&Names)[N], const char* TypeName) {
        if (V.Kind == TValue::vkIdent)
            for (const TEnumName& E : Names)
                if (SameText(V.Text, E.Name)) return E.Value;
        Fail(V.Line, Where() + Describe(V) + " is no value of " + TypeName + " (" + List(Names) + ")");
    }
    template <std::size_t N>
    unsigned long long Set(const TValue& V, const TEnumName (&Names)[N], const char* TypeName) {
        if (V.Kind != TValue::vkSet) Fail(V.Line, Where() + "a set [...] is expected, not " + Describe(V));
        unsigned long long Bits = 0;
        for (const std::string& Item : V.Items) {
            bool Found = false;
            for (const TEnumName& E : Names)
                if (SameText(Item, E.Name)) {
                    Bits |= 1ull << E.Value;
                    Found = true;
                }
            if (!Found) Fail(V.Line, Where() + "'" + Item + "' is no element of " + TypeName + " (" + List(Names) + ")");
        }
        return Bits;
    }
    Graphics::TColor Color(const TValue& V) {
        if (V.Kind == TValue::vkInteger) return Integer(V);
        Graphics::TColor Result = 0;
        if (V.Kind == TValue::vkIdent && Graphics::IdentToColor(Ansi(V.Text), Result)) return Result;
        Fail(V.Line, Where() + Describe(V) + " is no colour: a name such as clBtnFace or a number is expected");
    }
    int Charset(const TValue& V) {
        if (V.Kind == TValue::vkInteger) {
            const int Value = Integer(V);
            if (Value < 0 || Value > 255) Fail(V.Line, Where() + "a character set lies in 0..255");
            return Value;
        }
        int Result = 0;
        if (V.Kind == TValue::vkIdent && Graphics::IdentToCharset(Ansi(V.Text), Result)) return Result;
        Fail(V.Line, Where() + Describe(V) + " is no character set: a name such as DEFAULT_CHARSET or a number is expected");
    }
    Classes::TNotifyEvent Method(const TValue& V) {
        if (V.Kind != TValue::vkIdent) Fail(V.Line, Where() + "a method name is expected, not " + Describe(V));
        for (const Classes::TPublishedItem* Item : Items)
            if (SameText(V.Text, Item->Name)) {
                if (Item->Kind != Classes::TPublishedItem::ikMethod)
                    Fail(V.Line, Where() + V.Text + " is a published field, not a method");
                return Item->Method;
            }
        Fail(V.Line, Where() + "the form has no published method " + V.Text);
    }

private:
    void Expect(const TValue& V, TValue::TKind Kind) {
        if (V.Kind != Kind)
            Fail(V.Line, Where() + std::string(DescribeKind(Kind)) + " is expected, not " + Describe(V));
    }
    static std::string Describe(const TValue& V) {
        if (V.Kind == TValue::vkIdent) return "'" + V.Text + "'";
        return DescribeKind(V.Kind);
    }
    template <std::size_t N>
    static std::string List(const TEnumName (&Names)[N]) {
        std::string Out;
        for (const TEnumName& E : Names) Out += (Out.empty() ? "" : ", ") + std::string(E.Name);
        return Out;
    }
    std::string Where() const {
        return "property " + *PropertyName + " of " + ObjectName + ": ";
    }

    void CheckItems() {
        for (std::size_t I = 0; I < Items.size(); ++I) {
            const Classes::TPublishedItem* Item = Items[I];
            if (!Item->Name || !*Item->Name) Fail(0, "a published item without a name");
            if (Item->Kind == Classes::TPublishedItem::ikField && (!Item->FieldAddress || !Item->Bind))
                Fail(0, std::string("the published field ") + Item->Name + " has no address");
            if (Item->Kind == Classes::TPublishedItem::ikMethod && !Item->Method)
                Fail(0, std::string("the published method ") + Item->Name + " has no code");
            for (std::size_t J = 0; J < I; ++J)
                if (SameText(Item->Name, Items[J]->Name))
                    Fail(0, std::string("two published items are called ") + Item->Name);
        }
    }

    void ReadRoot(const TObjectNode& Root) {
        const std::string FormClass = Std(Form->ClassName());
        if (!SameText(Root.ClassName, FormClass.c_str()))
            Fail(Root.Line, "the root object is of class " + Root.ClassName + ", but the form is a " + FormClass);
        Loading.push_back(Form);
        Form->SetState(Classes::csLoading | Classes::csReading, true);
        ObjectName = Root.Name;
        SetRootName(Root);
        const TClassInfo& Class = Registry().Form;
        for (const TPropertyNode& P : Root.Properties) Apply(Form, Class, P, Root.Name);
        ReadChildren(Root, Form, Class);
        for (std::size_t I = 0; I < Items.size(); ++I)
            if (Items[I]->Kind == Classes::TPublishedItem::ikField && !Bound[I])
                Fail(0, std::string("the published field ") + Items[I]->Name + " has no object of that name");
    }

    // Like the form's class, the name is unique among the owner's components:
    // a second instance becomes Form2_1.
    void SetRootName(const TObjectNode& Root) {
        AnsiString Wanted = Ansi(Root.Name);
        if (Classes::TComponent* Owner = Form->Owner) {
            for (int Suffix = 1; Suffix < 100000; ++Suffix) {
                Classes::TComponent* Other = Owner->FindComponent(Wanted);
                if (!Other || Other == Form) break;
                Wanted = Ansi(Root.Name) + "_" + Sysutils::IntToStr(Suffix);
            }
        }
        try {
            Form->Name = Wanted;
        } catch (const Sysutils::Exception& E) {
            Fail(Root.Line, Std(E.Message));
        }
    }

    // Recursion over the tree, whose depth the parser bounded.
    void ReadChildren(const TObjectNode& Node, Classes::TComponent* Enclosing, const TClassInfo& EnclosingClass) {
        for (const auto& Child : Node.Children) {
            const TClassInfo* Class = Registry().FindCreatable(Child->ClassName);
            if (!Class) {
                std::string Known;
                for (const TClassInfo* C : Registry().Creatable) Known += (Known.empty() ? "" : ", ") + std::string(C->Name);
                Fail(Child->Line, "unknown class " + Child->ClassName + " of " + Child->Name + " (known: " + Known + ")");
            }
            if (Class->Control && !EnclosingClass.Windowed)
                Fail(Child->Line, Child->Name + ": " + Node.Name + " (" + EnclosingClass.Name +
                                      ") cannot hold other controls");
            Classes::TComponent* Component = Class->Create(Form);
            Component->SetState(Classes::csLoading | Classes::csReading, true);
            Loading.push_back(Component);
            try {
                Component->Name = Ansi(Child->Name);
                if (Class->Control)
                    static_cast<Controls::TControl*>(Component)->Parent = static_cast<Controls::TWinControl*>(Enclosing);
            } catch (const Sysutils::Exception& E) {
                Fail(Child->Line, Child->Name + ": " + Std(E.Message));
            }
            BindField(*Child, Component, *Class);
            ObjectName = Child->Name;
            for (const TPropertyNode& P : Child->Properties) Apply(Component, *Class, P, Child->Name);
            ReadChildren(*Child, Component, *Class);
        }
    }

    void BindField(const TObjectNode& Node, Classes::TComponent* Component, const TClassInfo& Class) {
        for (std::size_t I = 0; I < Items.size(); ++I) {
            const Classes::TPublishedItem* Item = Items[I];
            if (!SameText(Node.Name, Item->Name)) continue;
            if (Item->Kind != Classes::TPublishedItem::ikField)
                Fail(Node.Line, Node.Name + " is a published method of the form, not a field");
            if (!Item->Bind(Item->FieldAddress, Component))
                Fail(Node.Line, "the published field " + Node.Name + " is a " + ShortTypeName(*Item->FieldType) +
                                    ", but the object is a " + Class.Name);
            Bound[I] = true;
            return;
        }
        Fail(Node.Line, "the form has no published field " + Node.Name + " for the " + Class.Name + " of that name");
    }

    void Apply(Classes::TPersistent* Instance, const TClassInfo& RootClass, const TPropertyNode& P,
               const std::string& Object) {
        PropertyName = &P.Name;
        ObjectName = Object;
        const TClassInfo* Class = &RootClass;
        std::size_t Start = 0;
        for (;;) {
            const std::size_t Dot = P.Name.find('.', Start);
            const std::string Part = P.Name.substr(Start, Dot == std::string::npos ? std::string::npos : Dot - Start);
            const TPropertyInfo* Info = Class->Find(Part);
            if (!Info) {
                const std::string Owner = Start == 0 ? Object + " (" + RootClass.Name + ")" : P.Name.substr(0, Start - 1);
                Fail(P.Line, "unknown property " + Part + " of " + Owner);
            }
            if (Dot != std::string::npos) {
                if (!Info->Sub) Fail(P.Line, "property " + P.Name.substr(0, Dot) + " of " + Object + " has no properties of its own");
                Instance = Info->Sub(Instance);
                Class = Info->SubClass;
                Start = Dot + 1;
                continue;
            }
            if (!Info->Set)
                Fail(P.Line, "property " + P.Name + " of " + Object + " is an object: set its properties (" + P.Name +
                                 ".Name = ...)");
            try {
                Info->Set(Instance, P.Value, *this);
            } catch (const Classes::EReadError&) {
                throw;
            } catch (const Sysutils::Exception& E) {
                Fail(P.Line, Where() + Std(E.Message));
            }
            return;
        }
    }

    void Finish(Classes::TComponent* Component) {
        Component->SetState(Classes::csReading, false);
        Component->Loaded();
    }

    Forms::TCustomForm* Form;
    std::string Resource;
    std::vector<const Classes::TPublishedItem*> Items;
    std::vector<bool> Bound;
    std::vector<Classes::TComponent*> Loading;  // the form first
    const std::string* PropertyName = nullptr;
    std::string ObjectName;
};

namespace {

Controls::TControl* AsControl(Classes::TPersistent* I) { return static_cast<Controls::TControl*>(I); }
Controls::TWinControl* AsWinControl(Classes::TPersistent* I) { return static_cast<Controls::TWinControl*>(I); }
Stdctrls::TButton* AsButton(Classes::TPersistent* I) { return static_cast<Stdctrls::TButton*>(I); }
Stdctrls::TLabel* AsLabel(Classes::TPersistent* I) { return static_cast<Stdctrls::TLabel*>(I); }
Forms::TCustomForm* AsForm(Classes::TPersistent* I) { return static_cast<Forms::TCustomForm*>(I); }
Graphics::TFont* AsFont(Classes::TPersistent* I) { return static_cast<Graphics::TFont*>(I); }

const TEnumName AlignNames[] = {{"alNone", Controls::alNone}, {"alTop", Controls::alTop},
                                {"alBottom", Controls::alBottom}, {"alLeft", Controls::alLeft},
                                {"alRight", Controls::alRight}, {"alClient", Controls::alClient}};
const TEnumName AlignmentNames[] = {{"taLeftJustify", Classes::taLeftJustify},
                                    {"taRightJustify", Classes::taRightJustify},
                                    {"taCenter", Classes::taCenter}};
const TEnumName LayoutNames[] = {{"tlTop", Stdctrls::tlTop}, {"tlCenter", Stdctrls::tlCenter},
                                 {"tlBottom", Stdctrls::tlBottom}};
const TEnumName FontStyleNames[] = {{"fsBold", Graphics::fsBold}, {"fsItalic", Graphics::fsItalic},
                                    {"fsUnderline", Graphics::fsUnderline}, {"fsStrikeOut", Graphics::fsStrikeOut}};
const TEnumName PitchNames[] = {{"fpDefault", Graphics::fpDefault}, {"fpVariable", Graphics::fpVariable},
                                {"fpFixed", Graphics::fpFixed}};
const TEnumName ModalResultNames[] = {{"mrNone", Controls::mrNone},   {"mrOk", Controls::mrOk},
                                      {"mrCancel", Controls::mrCancel}, {"mrAbort", Controls::mrAbort},
                                      {"mrRetry", Controls::mrRetry},   {"mrIgnore", Controls::mrIgnore},
                                      {"mrYes", Controls::mrYes},       {"mrNo", Controls::mrNo},
                                      {"mrAll", Controls::mrAll},       {"mrNoToAll", Controls::mrNoToAll},
                                      {"mrYesToAll", Controls::mrYesToAll}};
const TEnumName PositionNames[] = {{"poDesigned", Forms::poDesigned},           {"poDefault", Forms::poDefault},
                                   {"poDefaultPosOnly", Forms::poDefaultPosOnly}, {"poDefaultSizeOnly", Forms::poDefaultSizeOnly},
                                   {"poScreenCenter", Forms::poScreenCenter},   {"poDesktopCenter", Forms::poDesktopCenter},
                                   {"poMainFormCenter", Forms::poMainFormCenter}, {"poOwnerFormCenter", Forms::poOwnerFormCenter}};
const TEnumName BorderStyleNames[] = {{"bsNone", Forms::bsNone},     {"bsSingle", Forms::bsSingle},
                                      {"bsSizeable", Forms::bsSizeable}, {"bsDialog", Forms::bsDialog},
                                      {"bsToolWindow", Forms::bsToolWindow}, {"bsSizeToolWin", Forms::bsSizeToolWin}};

using R = TFormBinding;
using P = Classes::TPersistent;
using V = TValue;

TRegistry::TRegistry() {
    Font.Name = "TFont";
    Font.Properties = {
        {"Charset", [](P* I, const V& X, R& Rd) { AsFont(I)->Charset = static_cast<Graphics::TFontCharset>(Rd.Charset(X)); }},
        {"Color", [](P* I, const V& X, R& Rd) { AsFont(I)->Color = Rd.Color(X); }},
        {"Height", [](P* I, const V& X, R& Rd) { AsFont(I)->Height = Rd.Integer(X); }},
        {"Size", [](P* I, const V& X, R& Rd) { AsFont(I)->Size = Rd.Integer(X); }},
        {"Name", [](P* I, const V& X, R& Rd) { AsFont(I)->Name = Rd.String(X); }},
        {"Style", [](P* I, const V& X, R& Rd) {
             AsFont(I)->Style = Graphics::TFontStyles::FromBits(Rd.Set(X, FontStyleNames, "TFontStyles"));
         }},
        {"Pitch", [](P* I, const V& X, R& Rd) {
             AsFont(I)->Pitch = static_cast<Graphics::TFontPitch>(Rd.Enum(X, PitchNames, "TFontPitch"));
         }},
    };

    Component.Name = "TComponent";
    Component.Properties = {
        {"Tag", [](P* I, const V& X, R& Rd) { static_cast<Classes::TComponent*>(I)->Tag = Rd.Integer(X); }},
    };

    Control.Name = "TControl";
    Control.Parent = &Component;
    Control.Control = true;
    Control.Properties = {
        {"Left", [](P* I, const V& X, R& Rd) { AsControl(I)->Left = Rd.Integer(X); }},
        {"Top", [](P* I, const V& X, R& Rd) { AsControl(I)->Top = Rd.Integer(X); }},
        {"Width", [](P* I, const V& X, R& Rd) { AsControl(I)->Width = Rd.Integer(X); }},
        {"Height", [](P* I, const V& X, R& Rd) { AsControl(I)->Height = Rd.Integer(X); }},
        {"Caption", [](P* I, const V& X, R& Rd) { AsControl(I)->Caption = Rd.String(X); }},
        {"Visible", [](P* I, const V& X, R& Rd) { AsControl(I)->Visible = Rd.Boolean(X); }},
        {"Enabled", [](P* I, const V& X, R& Rd) { AsControl(I)->Enabled = Rd.Boolean(X); }},
        {"Align", [](P* I, const V& X, R& Rd) {
             AsControl(I)->Align = static_cast<Controls::TAlign>(Rd.Enum(X, AlignNames, "TAlign"));
         }},
        {"Color", [](P* I, const V& X, R& Rd) { AsControl(I)->Color = Rd.Color(X); }},
        {"ParentColor", [](P* I, const V& X, R& Rd) { AsControl(I)->ParentColor = Rd.Boolean(X); }},
        {"Font", nullptr, [](P* I) -> P* { return static_cast<Graphics::TFont*>(AsControl(I)->Font); }, &Font},
        {"ParentFont", [](P* I, const V& X, R& Rd) { AsControl(I)->ParentFont = Rd.Boolean(X); }},
        {"Hint", [](P* I, const V& X, R& Rd) { AsControl(I)->Hint = Rd.String(X); }},
        {"ShowHint", [](P* I, const V& X, R& Rd) { AsControl(I)->ShowHint = Rd.Boolean(X); }},
        {"OnClick", [](P* I, const V& X, R& Rd) { AsControl(I)->OnClick = Rd.Method(X); }},
    };

    WinControl.Name = "TWinControl";
    WinControl.Parent = &Control;
    WinControl.Control = true;
    WinControl.Windowed = true;
    WinControl.Properties = {
        {"TabOrder", [](P* I, const V& X, R& Rd) { AsWinControl(I)->TabOrder = Rd.Integer(X); }},
        {"TabStop", [](P* I, const V& X, R& Rd) { AsWinControl(I)->TabStop = Rd.Boolean(X); }},
    };

    GraphicControl.Name = "TGraphicControl";
    GraphicControl.Parent = &Control;
    GraphicControl.Control = true;

    Button.Name = "TButton";
    Button.Parent = &WinControl;
    Button.Control = true;
    Button.Windowed = false;  // a windowed control, but no container
    Button.Create = [](Classes::TComponent* Owner) -> Classes::TComponent* { return new Stdctrls::TButton(Owner); };
    Button.Properties = {
        {"ModalResult", [](P* I, const V& X, R& Rd) {
             AsButton(I)->ModalResult = X.Kind == TValue::vkInteger ? Rd.Integer(X) : Rd.Enum(X, ModalResultNames, "TModalResult");
         }},
    };

    Label.Name = "TLabel";
    Label.Parent = &GraphicControl;
    Label.Control = true;
    Label.Create = [](Classes::TComponent* Owner) -> Classes::TComponent* { return new Stdctrls::TLabel(Owner); };
    Label.Properties = {
        {"Alignment", [](P* I, const V& X, R& Rd) {
             AsLabel(I)->Alignment = static_cast<Classes::TAlignment>(Rd.Enum(X, AlignmentNames, "TAlignment"));
         }},
        {"Layout", [](P* I, const V& X, R& Rd) {
             AsLabel(I)->Layout = static_cast<Stdctrls::TTextLayout>(Rd.Enum(X, LayoutNames, "TTextLayout"));
         }},
        {"AutoSize", [](P* I, const V& X, R& Rd) { AsLabel(I)->AutoSize = Rd.Boolean(X); }},
        {"WordWrap", [](P* I, const V& X, R& Rd) { AsLabel(I)->WordWrap = Rd.Boolean(X); }},
        {"Transparent", [](P* I, const V& X, R& Rd) { AsLabel(I)->Transparent = Rd.Boolean(X); }},
        {"ShowAccelChar", [](P* I, const V& X, R& Rd) { AsLabel(I)->ShowAccelChar = Rd.Boolean(X); }},
    };

    Form.Name = "TForm";
    Form.Parent = &WinControl;
    Form.Control = true;
    Form.Windowed = true;
    Form.Properties = {
        {"ClientWidth", [](P* I, const V& X, R& Rd) { AsForm(I)->ClientWidth = Rd.Integer(X); }},
        {"ClientHeight", [](P* I, const V& X, R& Rd) { AsForm(I)->ClientHeight = Rd.Integer(X); }},
        {"Position", [](P* I, const V& X, R& Rd) {
             AsForm(I)->Position = static_cast<Forms::TPosition>(Rd.Enum(X, PositionNames, "TPosition"));
         }},
        {"BorderStyle", [](P* I, const V& X, R& Rd) {
             AsForm(I)->BorderStyle = static_cast<Forms::TFormBorderStyle>(Rd.Enum(X, BorderStyleNames, "TFormBorderStyle"));
         }},
        {"PixelsPerInch", [](P* I, const V& X, R& Rd) { AsForm(I)->PixelsPerInch = Rd.Integer(X); }},
        {"TextHeight", [](P* I, const V& X, R& Rd) { AsForm(I)->TextHeight = Rd.Integer(X); }},
        {"OldCreateOrder", [](P* I, const V& X, R& Rd) { AsForm(I)->OldCreateOrder = Rd.Boolean(X); }},
        {"OnCreate", [](P* I, const V& X, R& Rd) { AsForm(I)->OnCreate = Rd.Method(X); }},
        {"OnShow", [](P* I, const V& X, R& Rd) { AsForm(I)->OnShow = Rd.Method(X); }},
        {"OnHide", [](P* I, const V& X, R& Rd) { AsForm(I)->OnHide = Rd.Method(X); }},
        {"OnResize", [](P* I, const V& X, R& Rd) { AsForm(I)->OnResize = Rd.Method(X); }},
    };

    Creatable = {&Button, &Label};
}

}  // namespace

void ReadFormResource(Forms::TCustomForm* Form, Windows::HMODULE Module, const char* ResourceName,
                      const Classes::TPublishedItem* Items, std::size_t Count) {
    const std::string Name = ResourceName ? ResourceName : "";
    if (!Module)
        throw Classes::EResNotFound("Resource " + Ansi(Name) + " not found: the class " + Form->ClassName() +
                                    " lies in no module of the module list");
    const Windows::HRSRC Info = Windows::FindResourceA(Module, Name.c_str(), Windows::RT_RCDATA);
    if (!Info) {
        char File[4096];
        const Windows::DWORD Length = Windows::GetModuleFileNameA(Module, File, sizeof File);
        throw Classes::EResNotFound("Resource " + Ansi(Name) + " not found in " + AnsiString(File, static_cast<int>(Length)));
    }
    const auto* Data = static_cast<const unsigned char*>(Windows::LockResource(Windows::LoadResource(Module, Info)));
    TFormBinding Binding(Form, Name, Items, Count);
    Binding.Read(Data, Windows::SizeofResource(Module, Info));
}

}  // namespace Vcl::FormReader

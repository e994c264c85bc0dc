/*
 * Turns the bytes of a form description into live components. Two entry points at the end make a
 * TFormBinding for one reading and call Read, which checks the caller's published items, parses
 * the text into a tree and walks it from the root down. A child node becomes a component, which is
 * named, given its parent, bound to its field and then has its properties converted and set. The
 * components are gathered in Loading, so that a failed reading can take their loading marks off
 * and a finished one can call Loaded on them, the form last. What is wrong in a description leaves
 * through Fail as an EReadError.
 */
#include "FormBinder.hpp"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "formreader/FormParser.hpp"
#include "platform/Runtime.hpp"
#include "registry/ClassRegistry.hpp"

namespace Vcl::FormReader {

using Classes::TClassInfo;
using Classes::TPropertyInfo;
using Classes::TTypeInfo;
using System::AnsiString;

namespace {

// Compares without regard to case, but for the letters A to Z only; other bytes must match
// exactly. Both texts must end together: "Form1" against "Form12" stops at index 5, where B still
// has a '2', and gives false.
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

// The length is passed along in both directions, so neither conversion depends on a terminating
// zero.
std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

AnsiString Ansi(const std::string& S) { return AnsiString(S.data(), static_cast<int>(S.size())); }

// "Stdctrls::TLabel" is a TLabel.
std::string ShortTypeName(const std::type_info& Type) {
    const std::string Name = Platform::TypeName(Type);
    const std::size_t Colon = Name.rfind(':');
    return Colon == std::string::npos ? Name : Name.substr(Colon + 1);
}

}  // namespace

// One reading of one description. A friend of TComponent: it marks what it
// reads as loading and calls Loaded when everything is read.
class TFormBinding {
public:
    TFormBinding(Classes::TComponent* Form, const std::string& Resource, const Classes::TPublishedItem* Items,
                 std::size_t Count, bool Unbound = false)
        : Form(Form), Resource(Resource), Unbound(Unbound) {
        // Only pointers are kept: the caller's array must outlive the binding. Bound runs parallel
        // to Items, index for index.
        for (std::size_t I = 0; I < Count; ++I) this->Items.push_back(&Items[I]);
        Bound.assign(Count, false);
    }

    // Reads the whole description or throws. Components made before a failure are not deleted
    // here; they stay with the form, which was passed to them as owner.
    void Read(const unsigned char* Data, std::size_t Size) {
        try {
            // Before parsing, so that a bad item list is reported whatever the description holds.
            CheckItems();
            std::unique_ptr<TObjectNode> Root;
            try {
                Root = ParseForm(Data, Size);
            } catch (const TParseError& E) {
                // Turns the parser's error into an EReadError that names the resource. Loading is
                // still empty at this point, so the outer handler has no marks to take off.
                Fail(E.Line, E.what());
            }
            ReadRoot(*Root);
        } catch (...) {
            // Without this, a form whose reading failed would go on counting as loading, and the
            // components already made with it.
            for (Classes::TComponent* C : Loading) C->SetState(Classes::csLoading | Classes::csReading, false);
            throw;
        }
        // Loading holds the form at index 0 and parents before their children. The form is
        // finished last because its Loaded may show it, and by then its components must be
        // complete.
        for (std::size_t I = 1; I < Loading.size(); ++I) Finish(Loading[I]);
        Finish(Loading.front());
    }

    [[noreturn]] void Fail(int Line, const std::string& What) const {
        AnsiString Message = "Form description " + Ansi(Resource);
        if (Line > 0) Message += ", line " + Sysutils::IntToStr(Line);
        throw Classes::EReadError(Message + ": " + Ansi(What));
    }

private:
    // The values of properties; each fails with the property's place.
    Classes::TPropertyValue Value(const TPropertyInfo& Info, const TValue& V) {
        Classes::TPropertyValue Result;
        switch (Info.Kind) {
        case Classes::tkInteger:
            // An integer property that has a type with names takes either a number or one of those
            // names; without a type only a number will do.
            Result.Ordinal = Info.Type && V.Kind != TValue::vkInteger ? Enum(V, *Info.Type) : Integer(V);
            break;
        case Classes::tkString: Result.Text = String(V); break;
        case Classes::tkBoolean: Result.Ordinal = Boolean(V); break;
        case Classes::tkEnumeration: Result.Ordinal = Enum(V, *Info.Type); break;
        case Classes::tkSet: Result.Ordinal = static_cast<long long>(Set(V, *Info.Type)); break;
        case Classes::tkColor: Result.Ordinal = Color(V, *Info.Type); break;
        case Classes::tkCharset: Result.Ordinal = Charset(V, *Info.Type); break;
        case Classes::tkMethod: Result.Method = Method(V); break;
        // Not reached from Apply, which refuses to assign to an object property before it asks for
        // a value.
        case Classes::tkClass: break;
        }
        return Result;
    }
    // Decimal numbers must fit an int, while hexadecimal ones may use all 32 bits: $80000005
    // becomes -2147483643, but the same number written as 2147483653 fails. A hexadecimal number
    // above $FFFFFFFF falls through to the range check and fails there.
    int Integer(const TValue& V) {
        Expect(V, TValue::vkInteger);
        // Hexadecimal numbers give the 32 bits as written: $80000005.
        if (V.Hex && V.Integer >= 0 && V.Integer <= 0xFFFFFFFFll)
            return static_cast<int>(static_cast<unsigned>(V.Integer));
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
    // Null when no entry has the name. If two entries shared a name, the first would win.
    static const Classes::TIdentMapEntry* Named(const std::string& Name, const TTypeInfo& Type) {
        for (const Classes::TIdentMapEntry& E : Type.Values)
            if (SameText(Name, E.Name)) return &E;
        return nullptr;
    }
    // Takes names only; a number in the place of an enumeration value is an error.
    int Enum(const TValue& V, const TTypeInfo& Type) {
        if (V.Kind == TValue::vkIdent)
            if (const Classes::TIdentMapEntry* E = Named(V.Text, Type)) return E->Value;
        Fail(V.Line, Where() + Describe(V) + " is no value of " + Type.Name + " (" + List(Type) + ")");
    }
    unsigned long long Set(const TValue& V, const TTypeInfo& Type) {
        if (V.Kind != TValue::vkSet) Fail(V.Line, Where() + "a set [...] is expected, not " + Describe(V));
        // An empty set gives 0, and naming an element twice does no harm, since bits are only
        // added. Elements of the values 0 and 2 give 1 | 4 = 5.
        unsigned long long Bits = 0;
        for (const std::string& Item : V.Items) {
            const Classes::TIdentMapEntry* E = Named(Item, Type);
            if (!E) Fail(V.Line, Where() + "'" + Item + "' is no element of " + Type.Name + " (" + List(Type) + ")");
            // As Classes::TSet keeps its bits.
            Bits |= 1ull << (static_cast<unsigned>(E->Value) & 63u);
        }
        return Bits;
    }
    int Color(const TValue& V, const TTypeInfo& Type) {
        // Goes through Integer, so a hexadecimal colour with the top bit set is accepted and
        // becomes a negative number.
        if (V.Kind == TValue::vkInteger) return Integer(V);
        if (V.Kind == TValue::vkIdent)
            if (const Classes::TIdentMapEntry* E = Named(V.Text, Type)) return E->Value;
        Fail(V.Line, Where() + Describe(V) + " is no colour: a name such as clBtnFace or a number is expected");
    }
    int Charset(const TValue& V, const TTypeInfo& Type) {
        if (V.Kind == TValue::vkInteger) {
            const int Value = Integer(V);
            if (Value < 0 || Value > 255) Fail(V.Line, Where() + "a character set lies in 0..255");
            return Value;
        }
        if (V.Kind == TValue::vkIdent)
            if (const Classes::TIdentMapEntry* E = Named(V.Text, Type)) return E->Value;
        Fail(V.Line,
             Where() + Describe(V) + " is no character set: a name such as DEFAULT_CHARSET or a number is expected");
    }
    // Finds the handler among the published items by name. A value that is no identifier fails
    // even in an unbound reading.
    Classes::TNotifyEvent Method(const TValue& V) {
        if (V.Kind != TValue::vkIdent) Fail(V.Line, Where() + "a method name is expected, not " + Describe(V));
        // An unbound reading has no items to search; the event is set to an empty one.
        if (Unbound) return {};
        for (const Classes::TPublishedItem* Item : Items)
            if (SameText(V.Text, Item->Name)) {
                if (Item->Kind != Classes::TPublishedItem::ikMethod)
                    Fail(V.Line, Where() + V.Text + " is a published field, not a method");
                return Item->Method;
            }
        Fail(V.Line, Where() + "the form has no published method " + V.Text);
    }

    void Expect(const TValue& V, TValue::TKind Kind) {
        if (V.Kind != Kind)
            Fail(V.Line, Where() + std::string(DescribeKind(Kind)) + " is expected, not " + Describe(V));
    }
    static std::string Describe(const TValue& V) {
        if (V.Kind == TValue::vkIdent) return "'" + V.Text + "'";
        return DescribeKind(V.Kind);
    }
    static std::string List(const TTypeInfo& Type) {
        std::string Out;
        for (const Classes::TIdentMapEntry& E : Type.Values) Out += (Out.empty() ? "" : ", ") + std::string(E.Name);
        return Out;
    }
    // Needs PropertyName, which is null until Apply has set it. The value conversions may
    // therefore be called from Apply only.
    std::string Where() const { return "property " + *PropertyName + " of " + ObjectName + ": "; }

    // Ensures what the later steps rely on: each item has a name, a field has an address and a
    // Bind function, a method has code, and no two names are equal apart from case. Because of the
    // last rule Method and BindField can stop at the first match.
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

    // Reads the root node into the form that exists already, where other nodes get a new
    // component. A class mismatch is reported before the form is marked in any way.
    void ReadRoot(const TObjectNode& Root) {
        const std::string FormClass = Std(Form->ClassName());
        if (!Unbound && !SameText(Root.ClassName, FormClass.c_str()))
            Fail(Root.Line, "the root object is of class " + Root.ClassName + ", but the form is a " + FormClass);
        // Entered before it is marked, so that any failure from here on finds the form in the list
        // and clears its state.
        Loading.push_back(Form);
        Form->SetState(Classes::csLoading | Classes::csReading, true);
        ObjectName = Root.Name;
        SetRootName(Root);
        // The form's own class need not be registered; the failure below is for a form without any
        // registered ancestor either.
        const TClassInfo* Class = ClassRegistry::ClassOf(Form);
        if (!Class) Fail(Root.Line, "the form's class " + FormClass + " derives from no registered class");
        for (const TPropertyNode& P : Root.Properties) Apply(Form, *Class, P, Root.Name);
        ReadChildren(Root, Form, *Class);
        // The reverse of the check in BindField: there an object without a field fails, here a
        // field that no object was bound to. Otherwise the form's code would meet a field that was
        // not filled in.
        for (std::size_t I = 0; I < Items.size(); ++I)
            if (Items[I]->Kind == Classes::TPublishedItem::ikField && !Bound[I])
                Fail(0, std::string("the published field ") + Items[I]->Name + " has no object of that name");
    }

    // Like the form's class, the name is unique among the owner's components:
    // a second instance becomes Form2_1.
    void SetRootName(const TObjectNode& Root) {
        AnsiString Wanted = Ansi(Root.Name);
        if (Classes::TComponent* Owner = Form->Owner) {
            // The first pass tries the plain name, the later ones append a number: Form2, Form2_1,
            // Form2_2. Finding the form itself under the name counts as free.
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
            const TClassInfo* Class = ClassRegistry::FindClass(Child->ClassName);
            // A class that is registered without a Create function is reported like an unknown
            // one, and the message lists those that can be created.
            if (!Class || !Class->Create) {
                std::string Known;
                for (const TClassInfo* C : ClassRegistry::CreatableClasses())
                    Known += (Known.empty() ? "" : ", ") + std::string(C->Name);
                Fail(Child->Line,
                     "unknown class " + Child->ClassName + " of " + Child->Name + " (known: " + Known + ")");
            }
            // The form is passed as owner at every depth; the nesting in the description decides
            // only the parent, set below.
            Classes::TComponent* Component = Class->Create(Form);
            Component->SetState(Classes::csLoading | Classes::csReading, true);
            Loading.push_back(Component);
            const bool Placed = Component->HasParent();
            // Applies only to components that have a parent. Others may stand below any node,
            // since the nesting means nothing to them.
            if (Placed && !(EnclosingClass.Flags & Classes::pcAcceptsControls))
                Fail(Child->Line,
                     Child->Name + ": " + Node.Name + " (" + EnclosingClass.Name + ") cannot hold other controls");
            try {
                // Setting a name or a parent may raise an exception that knows nothing of the
                // description, so it is caught here and given the line.
                Component->Name = Ansi(Child->Name);
                if (Placed) Component->SetParentComponent(Enclosing);
            } catch (const Sysutils::Exception& E) {
                Fail(Child->Line, Child->Name + ": " + Std(E.Message));
            }
            // Before the properties are set, so the form's field already points to the component
            // if setting one of them runs code of the form.
            BindField(*Child, Component, *Class);
            ObjectName = Child->Name;
            for (const TPropertyNode& P : Child->Properties) Apply(Component, *Class, P, Child->Name);
            ReadChildren(*Child, Component, *Class);
        }
    }

    void BindField(const TObjectNode& Node, Classes::TComponent* Component, const TClassInfo& Class) {
        if (Unbound) return;
        for (std::size_t I = 0; I < Items.size(); ++I) {
            const Classes::TPublishedItem* Item = Items[I];
            if (!SameText(Node.Name, Item->Name)) continue;
            if (Item->Kind != Classes::TPublishedItem::ikField)
                Fail(Node.Line, Node.Name + " is a published method of the form, not a field");
            // Bind does the type check: it returns false when the component does not fit the type
            // of the field.
            if (!Item->Bind(Item->FieldAddress, Component))
                Fail(Node.Line, "the published field " + Node.Name + " is a " + ShortTypeName(*Item->FieldType) +
                                    ", but the object is a " + Class.Name);
            Bound[I] = true;
            return;
        }
        // Every object below the root needs a field in a bound reading; one without it is an
        // error, not something to skip.
        Fail(Node.Line, "the form has no published field " + Node.Name + " for the " + Class.Name + " of that name");
    }

    // Follows a dotted name to the object that holds the last part and sets the value there. For
    // "Font.Size" the first round takes "Font" (Start 0, Dot 4), moves Instance to the object it
    // holds and sets Start to 5; the second finds no dot, looks up "Size" and assigns it.
    void Apply(Classes::TPersistent* Instance, const TClassInfo& RootClass, const TPropertyNode& P,
               const std::string& Object) {
        PropertyName = &P.Name;
        ObjectName = Object;
        const TClassInfo* Class = &RootClass;
        std::size_t Start = 0;
        for (;;) {
            const std::size_t Dot = P.Name.find('.', Start);
            const std::string Part = P.Name.substr(Start, Dot == std::string::npos ? std::string::npos : Dot - Start);
            const TPropertyInfo* Info = ClassRegistry::FindProperty(*Class, Part);
            if (!Info) {
                const std::string Owner =
                    Start == 0 ? Object + " (" + RootClass.Name + ")" : P.Name.substr(0, Start - 1);
                Fail(P.Line, "unknown property " + Part + " of " + Owner);
            }
            if (Dot != std::string::npos) {
                const std::string Path = P.Name.substr(0, Dot);
                if (Info->Kind != Classes::tkClass)
                    Fail(P.Line, "property " + Path + " of " + Object + " has no properties of its own");
                Instance = Info->GetObject(Instance);
                if (!Instance) Fail(P.Line, "property " + Path + " of " + Object + " holds no object");
                // Looked up from the object actually held, so properties that only its derived
                // class publishes are found too.
                Class = ClassRegistry::ClassOf(Instance);
                if (!Class)
                    Fail(P.Line, "property " + Path + " of " + Object + " holds a " + ShortTypeName(typeid(*Instance)) +
                                     ", which derives from no registered class");
                Start = Dot + 1;
                continue;
            }
            if (Info->Kind == Classes::tkClass)
                Fail(P.Line, "property " + P.Name + " of " + Object + " is an object: set its properties (" + P.Name +
                                 ".Name = ...)");
            try {
                Info->Set(Instance, Value(*Info, P.Value));
            } catch (const Classes::EReadError&) {
                // Already names the resource, line and property. It must be caught ahead of the
                // general handler, which would put the same details in front a second time.
                throw;
            } catch (const Sysutils::Exception& E) {
                Fail(P.Line, Where() + Std(E.Message));
            }
            return;
        }
    }

    void Finish(Classes::TComponent* Component) {
        // Only csReading is taken off here; csLoading is still set when Loaded is called.
        Component->SetState(Classes::csReading, false);
        Component->Loaded();
    }

    Classes::TComponent* Form;
    std::string Resource;
    // Read for looking at only: a root of any class, nothing bound.
    bool Unbound;
    std::vector<const Classes::TPublishedItem*> Items;
    std::vector<bool> Bound;
    std::vector<Classes::TComponent*> Loading;  // the form first
    // Points into the node being applied, so it is valid only while the parsed tree lives, which
    // is until ReadRoot returns.
    const std::string* PropertyName = nullptr;
    std::string ObjectName;
};

void ReadFormResource(Classes::TComponent* Form, Windows::HMODULE Module, const char* ResourceName,
                      const Classes::TPublishedItem* Items, std::size_t Count) {
    const std::string Name = ResourceName ? ResourceName : "";
    // Checked first, as the search below needs a module, and the message can then name the form's
    // class as the cause.
    if (!Module)
        throw Classes::EResNotFound("Resource " + Ansi(Name) + " not found: the class " + Form->ClassName() +
                                    " lies in no module of the module list");
    const Windows::HRSRC Info = Windows::FindResourceA(Module, Name.c_str(), Windows::RT_RCDATA);
    if (!Info) {
        char File[4096];
        const Windows::DWORD Length = Windows::GetModuleFileNameA(Module, File, sizeof File);
        throw Classes::EResNotFound("Resource " + Ansi(Name) + " not found in " +
                                    AnsiString(File, static_cast<int>(Length)));
    }
    const auto* Data = static_cast<const unsigned char*>(Windows::LockResource(Windows::LoadResource(Module, Info)));
    TFormBinding Binding(Form, Name, Items, Count);
    Binding.Read(Data, Windows::SizeofResource(Module, Info));
}

void ReadUnboundForm(Classes::TComponent* Form, const unsigned char* Data, std::size_t Size, const char* Name) {
    // No items and Unbound set: CheckItems, BindField and the check for unbound fields have
    // nothing to do, and the root's class is not compared.
    TFormBinding Binding(Form, Name ? Name : "", nullptr, 0, true);
    Binding.Read(Data, Size);
}

}  // namespace Vcl::FormReader

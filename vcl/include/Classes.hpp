// Unit Classes: components, their ownership and names, properties, events, and
// what a form hands to the reader of its form description.
#pragma once

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "System.hpp"
#include "Sysutils.hpp"

namespace Vcl::FormReader {
class TFormBinding;
}

namespace Classes {

class TComponent;

// An event handler: Sender is the object whose event it is.
typedef std::function<void(System::TObject* Sender)> TNotifyEvent;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A set of the values of a small enumeration (at most 64 values), built with
// the shift operators: TFontStyles() << fsBold << fsItalic.
template <class E>
class TSet {
public:
    TSet() noexcept = default;
    TSet& operator<<(E Value) noexcept {
        Bits |= Bit(Value);
        return *this;
    }
    TSet& operator>>(E Value) noexcept {
        Bits &= ~Bit(Value);
        return *this;
    }
    bool Contains(E Value) const noexcept { return (Bits & Bit(Value)) != 0; }
    bool Empty() const noexcept { return Bits == 0; }
    unsigned long long ToBits() const noexcept { return Bits; }
    static TSet FromBits(unsigned long long B) noexcept {
        TSet S;
        S.Bits = B;
        return S;
    }
    friend bool operator==(const TSet& L, const TSet& R) noexcept { return L.Bits == R.Bits; }

private:
    static unsigned long long Bit(E Value) noexcept { return 1ull << (static_cast<unsigned>(Value) & 63u); }
    unsigned long long Bits = 0;
};

// Properties: members that read and write like fields but go through the
// owner's getter and setter, so that `Label1->Caption = Text;` updates the
// screen. A read works where a value of the property's type would: in
// comparisons and concatenations, and with the value's own reading members
// (`Edit1->Text.Length()`, `Caption.SubString(1, 3)`); a write is always the
// setter's. Each property holds only its owner's address; a class declares its
// properties after the getters and setters they name:
//   TProperty<int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
namespace PropertyDetail {
template <class M>
struct TOwnerOf;
template <class C, class R, class... A>
struct TOwnerOf<R (C::*)(A...)> {
    using Type = C;
};
template <class C, class R, class... A>
struct TOwnerOf<R (C::*)(A...) const> {
    using Type = C;
};
template <class C, class R, class... A>
struct TOwnerOf<R (C::*)(A...) noexcept> {
    using Type = C;
};
template <class C, class R, class... A>
struct TOwnerOf<R (C::*)(A...) const noexcept> {
    using Type = C;
};

// What a property offers besides its value: the value's own reading members,
// called on the property as on a value of its type (`Caption.Length()`,
// `Font->Style.Contains(fsBold)`). Each reads the property once, through its
// getter. Members that change a value are left out: they would change a copy,
// not the property.
template <class TSelf, class T>
class TValueMembers {};

// c_str() only where the getter hands out the text that the owner keeps (a
// const reference): its characters then stay until the property is written, as
// `printf("%s", Label1->Caption.c_str())` needs. A text that the getter makes
// anew would be gone by then, so such a property has no c_str().
template <class TSelf>
class TValueMembers<TSelf, System::AnsiString> {
public:
    int Length() const { return Value().Length(); }
    bool IsEmpty() const { return Value().IsEmpty(); }
    const char* c_str() const
        requires std::is_reference_v<decltype(std::declval<const TSelf&>().Read())>
    {
        return Value().c_str();
    }
    char operator[](int Index) const { return Value()[Index]; }
    int Pos(const System::AnsiString& SubStr) const { return Value().Pos(SubStr); }
    int Pos(const char* SubStr) const { return Value().Pos(SubStr); }
    System::AnsiString SubString(int Index, int Count) const { return Value().SubString(Index, Count); }
    System::AnsiString Trim() const { return Value().Trim(); }
    System::AnsiString UpperCase() const { return Value().UpperCase(); }

private:
    decltype(auto) Value() const { return static_cast<const TSelf&>(*this).Read(); }
};

template <class TSelf, class E>
class TValueMembers<TSelf, TSet<E>> {
public:
    bool Contains(E Element) const { return Value().Contains(Element); }
    bool Empty() const { return Value().Empty(); }
    unsigned long long ToBits() const { return Value().ToBits(); }

private:
    decltype(auto) Value() const { return static_cast<const TSelf&>(*this).Read(); }
};
}  // namespace PropertyDetail

template <class T, auto Getter, auto Setter>
class TProperty : public PropertyDetail::TValueMembers<TProperty<T, Getter, Setter>, T> {
    using TOwner = typename PropertyDetail::TOwnerOf<decltype(Getter)>::Type;

public:
    explicit TProperty(TOwner* Owner) noexcept : Owner(Owner) {}
    TProperty(const TProperty&) = delete;

    operator T() const { return (Owner->*Getter)(); }
    T operator->() const requires std::is_pointer_v<T> { return (Owner->*Getter)(); }
    TProperty& operator=(const T& Value) {
        (Owner->*Setter)(Value);
        return *this;
    }
    // Copies the value, not the property: `A->Caption = B->Caption;`.
    TProperty& operator=(const TProperty& Other) { return *this = static_cast<T>(Other); }
    TProperty& operator+=(const T& Value) { return *this = static_cast<T>(static_cast<T>(*this) + Value); }
    TProperty& operator-=(const T& Value) requires std::is_arithmetic_v<T> {
        return *this = static_cast<T>(static_cast<T>(*this) - Value);
    }

private:
    friend class PropertyDetail::TValueMembers<TProperty, T>;
    decltype(auto) Read() const { return (Owner->*Getter)(); }
    TOwner* Owner;
};

template <class T, auto Getter>
class TReadOnlyProperty : public PropertyDetail::TValueMembers<TReadOnlyProperty<T, Getter>, T> {
    using TOwner = typename PropertyDetail::TOwnerOf<decltype(Getter)>::Type;

public:
    explicit TReadOnlyProperty(const TOwner* Owner) noexcept : Owner(Owner) {}
    TReadOnlyProperty(const TReadOnlyProperty&) = delete;
    TReadOnlyProperty& operator=(const TReadOnlyProperty&) = delete;

    operator T() const { return (Owner->*Getter)(); }
    T operator->() const requires std::is_pointer_v<T> { return (Owner->*Getter)(); }

private:
    friend class PropertyDetail::TValueMembers<TReadOnlyProperty, T>;
    decltype(auto) Read() const { return (Owner->*Getter)(); }
    const TOwner* Owner;
};

// A read-only array property: `Application->Components[I]`.
template <class T, auto Getter>
class TIndexedProperty {
    using TOwner = typename PropertyDetail::TOwnerOf<decltype(Getter)>::Type;

public:
    explicit TIndexedProperty(const TOwner* Owner) noexcept : Owner(Owner) {}
    TIndexedProperty(const TIndexedProperty&) = delete;
    TIndexedProperty& operator=(const TIndexedProperty&) = delete;

    T operator[](int Index) const { return (Owner->*Getter)(Index); }

private:
    const TOwner* Owner;
};

// A form description could not be read: Message names the resource, the line
// and what is wrong.
class VCL_PACKAGE EReadError : public Sysutils::Exception {
public:
    using Exception::Exception;
    ~EReadError() override;
};

// A resource that is not there.
class VCL_PACKAGE EResNotFound : public Sysutils::Exception {
public:
    using Exception::Exception;
    ~EResNotFound() override;
};

// A component name that is not valid or not unique.
class VCL_PACKAGE EComponentError : public Sysutils::Exception {
public:
    using Exception::Exception;
    ~EComponentError() override;
};

class VCL_PACKAGE TPersistent : public System::TObject {
public:
    TPersistent() noexcept = default;
    ~TPersistent() override;
    // Copies Source's state; raises an Exception when the classes do not fit.
    virtual void Assign(TPersistent* Source);
};

// Flags of TComponent::ComponentState.
enum TComponentStateFlag {
    csLoading = 1,     // its form description is being read
    csReading = 2,     // its own properties are being read
    csDestroying = 4,  // its destructor has begun
};

enum TOperation { opInsert, opRemove };

// A component: owned by its Owner, which frees it, and named uniquely among
// the components of that owner.
class VCL_PACKAGE TComponent : public TPersistent {
private:
    TComponent* GetOwner() const noexcept { return FOwner; }
    const System::AnsiString& GetName() const noexcept { return FName; }
    int GetTag() const noexcept { return FTag; }
    void SetTag(int Value) noexcept { FTag = Value; }
    int GetComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* GetComponent(int Index) const;
    int GetComponentIndex() const noexcept;
    int GetComponentState() const noexcept { return FState; }

protected:
    // Raises EComponentError for a name that is no identifier or that another
    // component of the owner has (names compare without regard to case).
    virtual void SetName(const System::AnsiString& NewName);

public:
    explicit TComponent(TComponent* AOwner);
    // Frees every owned component, the newest first, and leaves the owner.
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // The owned component of this name (without regard to case), or null.
    TComponent* FindComponent(const System::AnsiString& AName) const;
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Frees every owned component, the newest first.
    void DestroyComponents();

    TReadOnlyProperty<TComponent*, &TComponent::GetOwner> Owner{this};
    TProperty<System::AnsiString, &TComponent::GetName, &TComponent::SetName> Name{this};
    TProperty<int, &TComponent::GetTag, &TComponent::SetTag> Tag{this};
    TReadOnlyProperty<int, &TComponent::GetComponentCount> ComponentCount{this};
    TIndexedProperty<TComponent*, &TComponent::GetComponent> Components{this};
    // The position in the owner's list, -1 without owner.
    TReadOnlyProperty<int, &TComponent::GetComponentIndex> ComponentIndex{this};
    // TComponentStateFlag bits.
    TReadOnlyProperty<int, &TComponent::GetComponentState> ComponentState{this};

protected:
    // Called once the form description that made the component has been read.
    virtual void Loaded();
    // A component with a parent (a control) lies inside the object that
    // encloses it in its form description: the reader hands it that object.
    virtual bool HasParent() const;
    virtual void SetParentComponent(TComponent* Value);
    // Called on the owner when a component enters or leaves its list.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    void SetState(int Flags, bool On) noexcept { FState = On ? (FState | Flags) : (FState & ~Flags); }

private:
    friend class Vcl::FormReader::TFormBinding;
    TComponent* FOwner = nullptr;
    System::AnsiString FName;
    int FTag = 0;
    int FState = 0;
    std::vector<TComponent*> FComponents;
};

// What a form hands to the reader of its form description: its published
// fields, which receive the components of the same name, and its published
// methods, which event properties name. Build them with PublishedField and
// PublishedMethod.
struct TPublishedItem {
    enum TKind { ikField, ikMethod };
    const char* Name = nullptr;
    TKind Kind = ikField;
    // A field: its address, its class, and how to store a component in it;
    // Bind returns false, storing nothing, when the component is of another class.
    void* FieldAddress = nullptr;
    const std::type_info* FieldType = nullptr;
    bool (*Bind)(void* FieldAddress, TComponent* Component) = nullptr;
    // A method, bound to its object.
    TNotifyEvent Method;
};

// The field receives the component of this name; its class must fit.
template <class T>
TPublishedItem PublishedField(const char* Name, T*& Field) {
    static_assert(std::is_base_of_v<TComponent, T>, "a published field holds a component");
    TPublishedItem Item;
    Item.Name = Name;
    Item.Kind = TPublishedItem::ikField;
    Item.FieldAddress = static_cast<void*>(&Field);
    Item.FieldType = &typeid(T);
    Item.Bind = [](void* Address, TComponent* Component) -> bool {
        T* Typed = dynamic_cast<T*>(Component);
        if (!Typed) return false;
        *static_cast<T**>(Address) = Typed;
        return true;
    };
    return Item;
}

// An event property that names this method calls it on Self.
template <class C>
TPublishedItem PublishedMethod(const char* Name, C* Self, void (C::*Handler)(System::TObject*)) {
    TPublishedItem Item;
    Item.Name = Name;
    Item.Kind = TPublishedItem::ikMethod;
    Item.Method = [Self, Handler](System::TObject* Sender) { (Self->*Handler)(Sender); };
    return Item;
}

// ------------------------------------------------------- published classes
//
// A class that form descriptions may name declares itself beside its own
// definition, with a TPublishedClass object in its unit's source: its name,
// its parent class, whether a description may create it, and its published
// properties with the kind of value each takes. A class has the properties of
// its parent too. The declaration is entered when the module that holds it is
// loaded and withdrawn when that module is unloaded, so that a package's
// classes go with its code:
//
//   const TPublishedClass<TLabel, TGraphicControl, pcCreatable> LabelClass("TLabel", {
//       Published<&TLabel::Alignment>("Alignment", AlignmentInfo),
//       Published<&TLabel::WordWrap>("WordWrap"),
//   });

// The kinds of value that a published property takes.
enum TTypeKind {
    tkInteger,      // -13, $8000000F; one of the names of an integer type that has them (mrOk)
    tkString,       // 'OK'
    tkBoolean,      // True, False
    tkEnumeration,  // one of the names of its values: alClient
    tkSet,          // a set of the names of its elements: [fsBold, fsItalic]
    tkColor,        // a colour's name or a number: clBtnFace
    tkCharset,      // a character set's name or a number in 0..255: DEFAULT_CHARSET
    tkMethod,       // an event: the name of a published method of the form
    tkClass,        // an object, whose own properties are set: Font.Height = -13
};

struct TIdentMapEntry {
    int Value;
    const char* Name;
};

// A type whose values have names in form descriptions: an enumeration, a set
// (the names of its elements, each with its element's value), an integer
// type with named values (TModalResult, TColor). The unit that declares the
// type declares this beside it, at namespace scope and initialized as an
// aggregate, so that the names in the list live as long as it does.
struct TTypeInfo {
    TTypeKind Kind;
    const char* Name;  // as messages name the type: "TAlign"
    std::initializer_list<TIdentMapEntry> Values;
};

extern VCL_PACKAGE const TTypeInfo AlignmentInfo;

// What a description gives a property, by the property's kind.
struct TPropertyValue {
    long long Ordinal = 0;    // integer, boolean, enumeration, set (its bits), colour, character set
    System::AnsiString Text;  // string
    TNotifyEvent Method;      // event
};

struct TPropertyInfo {
    const char* Name = nullptr;
    TTypeKind Kind = tkInteger;
    const TTypeInfo* Type = nullptr;  // the names of its values, if they have names
    void (*Set)(TPersistent* Instance, const TPropertyValue& Value) = nullptr;
    // An object property's object, whose class is that of a registered class.
    TPersistent* (*GetObject)(TPersistent* Instance) = nullptr;
};

namespace PublishedDetail {
template <class M>
struct TMember;
template <class C, class P>
struct TMember<P C::*> {
    using TClass = C;
    using TField = P;
};
template <class P>
struct TValueOf {
    using Type = P;
};
template <class T, auto Getter, auto Setter>
struct TValueOf<TProperty<T, Getter, Setter>> {
    using Type = T;
};
template <class T>
struct TIsSet : std::false_type {};
template <class E>
struct TIsSet<TSet<E>> : std::true_type {};

template <auto Member>
using TClassOf = typename TMember<decltype(Member)>::TClass;
template <auto Member>
using TValueType = typename TValueOf<typename TMember<decltype(Member)>::TField>::Type;

template <class T>
constexpr bool IsObject = std::is_pointer_v<T>&& std::is_base_of_v<TPersistent, std::remove_pointer_t<T>>;

template <auto Member>
void Set(TPersistent* Instance, const TPropertyValue& Value) {
    using T = TValueType<Member>;
    auto& Target = static_cast<TClassOf<Member>*>(Instance)->*Member;
    if constexpr (std::is_same_v<T, bool>)
        Target = Value.Ordinal != 0;
    else if constexpr (std::is_same_v<T, System::AnsiString>)
        Target = Value.Text;
    else if constexpr (std::is_same_v<T, TNotifyEvent>)
        Target = Value.Method;
    else if constexpr (TIsSet<T>::value)
        Target = T::FromBits(static_cast<unsigned long long>(Value.Ordinal));
    else
        Target = static_cast<T>(Value.Ordinal);
}

template <auto Member>
TPersistent* GetObject(TPersistent* Instance) {
    return static_cast<TValueType<Member>>(static_cast<TClassOf<Member>*>(Instance)->*Member);
}
}  // namespace PublishedDetail

// A property (TProperty) or field of an integer, a boolean, a string, an event
// or an object (Font).
template <auto Member>
TPropertyInfo Published(const char* Name) {
    using T = PublishedDetail::TValueType<Member>;
    TPropertyInfo Info;
    Info.Name = Name;
    if constexpr (PublishedDetail::IsObject<T>) {
        Info.Kind = tkClass;
        Info.GetObject = &PublishedDetail::GetObject<Member>;
        return Info;
    } else {
        static_assert(std::is_same_v<T, int> || std::is_same_v<T, bool> || std::is_same_v<T, System::AnsiString> ||
                          std::is_same_v<T, TNotifyEvent>,
                      "an enumeration, a set, a colour or a character set is published with its TTypeInfo");
        Info.Kind = std::is_same_v<T, int>                  ? tkInteger
                    : std::is_same_v<T, bool>               ? tkBoolean
                    : std::is_same_v<T, System::AnsiString> ? tkString
                                                            : tkMethod;
        Info.Set = &PublishedDetail::Set<Member>;
        return Info;
    }
}

// A property whose values have names: an enumeration, a set, an integer type
// with named values, a colour or a character set.
template <auto Member>
TPropertyInfo Published(const char* Name, const TTypeInfo& Type) {
    using T = PublishedDetail::TValueType<Member>;
    static_assert(
        std::is_enum_v<T> || PublishedDetail::TIsSet<T>::value || (std::is_integral_v<T> && !std::is_same_v<T, bool>),
        "only enumerations, sets and integers have names for their values");
    TPropertyInfo Info;
    Info.Name = Name;
    Info.Kind = Type.Kind;
    Info.Type = &Type;
    Info.Set = &PublishedDetail::Set<Member>;
    return Info;
}

enum TPublishedClassFlag {
    pcCreatable = 1,        // a description may create it: `object Bt_Ok: TButton`
    pcAcceptsControls = 2,  // the controls of a description may lie in it
};

struct TClassInfo {
    const char* Name = nullptr;
    const std::type_info* Type = nullptr;
    const std::type_info* ParentType = nullptr;  // null for a class without a published parent
    int Flags = 0;
    TComponent* (*Create)(TComponent* Owner) = nullptr;  // null unless pcCreatable
    bool (*IsInstance)(const TPersistent* Object) = nullptr;
    std::vector<TPropertyInfo> Properties;
};

// Called by TPublishedClass. A class whose name (without regard to case) or
// C++ class is registered already is refused: the package that declares it
// fails to load (LoadPackage raises EPackageError saying so), a program fails
// to start.
VCL_PACKAGE void RegisterPublishedClass(const TClassInfo* Info) noexcept;
VCL_PACKAGE void UnregisterPublishedClass(const TClassInfo* Info) noexcept;

// The declaration of C, whose published parent is Parent (void for none), for
// as long as the module that holds the object is loaded. Flags are
// TPublishedClassFlag bits, declared for this class alone.
template <class C, class Parent = void, int Flags = 0>
class TPublishedClass {
    static_assert(std::is_base_of_v<TPersistent, C>, "a published class is persistent");
    static_assert(std::is_void_v<Parent> || (std::is_base_of_v<Parent, C> && !std::is_same_v<Parent, C>),
                  "the parent is a base class of the published class");
    static_assert(!(Flags & pcCreatable) ||
                      (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*>),
                  "a creatable class is a component made from its owner");

public:
    TPublishedClass(const char* Name, std::initializer_list<TPropertyInfo> Properties) {
        Info.Name = Name;
        Info.Type = &typeid(C);
        if constexpr (!std::is_void_v<Parent>) Info.ParentType = &typeid(Parent);
        Info.Flags = Flags;
        if constexpr ((Flags & pcCreatable) != 0)
            Info.Create = [](TComponent* Owner) -> TComponent* { return new C(Owner); };
        Info.IsInstance = [](const TPersistent* Object) { return dynamic_cast<const C*>(Object) != nullptr; };
        Info.Properties = Properties;
        RegisterPublishedClass(&Info);
    }
    ~TPublishedClass() { UnregisterPublishedClass(&Info); }
    TPublishedClass(const TPublishedClass&) = delete;
    TPublishedClass& operator=(const TPublishedClass&) = delete;

private:
    TClassInfo Info;
};

// True for a name that may be a component's: a letter or '_', then letters,
// digits and '_' (ASCII).
VCL_PACKAGE bool IsValidIdent(const System::AnsiString& Ident);

}  // namespace Classes

using namespace Classes;

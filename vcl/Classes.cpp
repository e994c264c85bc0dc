/*
 * Ownership, naming and lifetime of components. A TComponent enters its owner's FComponents list
 * while it is constructed, and either side may go first: a dying owner deletes what it still owns,
 * and a dying component takes itself off its owner's list. Names are identifiers, unique within
 * one owner without regard to letter case. The tables and registrations at the end give the form
 * reader the names it may meet in a description.
 */
#include "Classes.hpp"

#include <algorithm>

#include "registry/ClassRegistry.hpp"

namespace Classes {

using System::AnsiString;

EReadError::~EReadError() = default;
EResNotFound::~EResNotFound() = default;
EComponentError::~EComponentError() = default;

TPersistent::~TPersistent() = default;

// Reaching this body means that no override took care of the copy, so it throws even for a null
// Source, which the message calls nil.
void TPersistent::Assign(TPersistent* Source) {
    throw Sysutils::Exception("Cannot assign a " + (Source ? Source->ClassName() : AnsiString("nil")) + " to a " +
                              ClassName());
}

bool IsValidIdent(const AnsiString& Ident) {
    const auto IsAlpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
    const char* P = Ident.c_str();
    if (Ident.IsEmpty() || !IsAlpha(P[0])) return false;
    // Starts at 1 because the first character has passed the stricter test: Edit1 is valid, 1Edit
    // is not. Letters outside ASCII are refused in both places.
    for (int I = 1; I < Ident.Length(); ++I)
        if (!IsAlpha(P[I]) && !(P[I] >= '0' && P[I] <= '9')) return false;
    return true;
}

namespace {

bool SameName(const AnsiString& A, const AnsiString& B) {
    return A.Length() == B.Length() && Sysutils::AnsiUpperCase(A) == Sysutils::AnsiUpperCase(B);
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Set before the owned components go, so that RemoveComponent sends no opRemove notice from an
    // object that is being taken down.
    SetState(csDestroying, true);
    DestroyComponents();
    if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::GetComponent(int Index) const {
    if (Index < 0 || Index >= GetComponentCount())
        throw Sysutils::ERangeError("Component index " + Sysutils::IntToStr(Index) + " out of bounds (" +
                                    Sysutils::IntToStr(GetComponentCount()) + " components)");
    return FComponents[static_cast<std::size_t>(Index)];
}

int TComponent::GetComponentIndex() const noexcept {
    if (!FOwner) return -1;
    const auto& List = FOwner->FComponents;
    const auto Found = std::find(List.begin(), List.end(), this);
    return Found == List.end() ? -1 : static_cast<int>(Found - List.begin());
}

void TComponent::SetName(const AnsiString& NewName) {
    if (NewName == FName) return;
    if (!NewName.IsEmpty() && !IsValidIdent(NewName))
        throw EComponentError("\"" + NewName + "\" is not a valid component name");
    // Unnamed components may share an owner, so an empty name skips the search. The component
    // passes over itself: changing edit1 to Edit1 is no clash.
    if (FOwner && !NewName.IsEmpty())
        for (const TComponent* Other : FOwner->FComponents)
            if (Other != this && SameName(Other->FName, NewName))
                throw EComponentError("A component named " + NewName + " already exists");
    FName = NewName;
}

TComponent* TComponent::FindComponent(const AnsiString& AName) const {
    if (AName.IsEmpty()) return nullptr;
    for (TComponent* C : FComponents)
        if (SameName(C->FName, AName)) return C;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent) return;
    if (AComponent->FOwner == this) return;
    // The clash is looked for before anything changes, so a refused component stays with the owner
    // it has.
    if (!AComponent->FName.IsEmpty())
        for (const TComponent* Other : FComponents)
            if (SameName(Other->FName, AComponent->FName))
                throw EComponentError("A component named " + AComponent->FName + " already exists");
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    const auto Found = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (Found == FComponents.end()) return;
    FComponents.erase(Found);
    AComponent->FOwner = nullptr;
    if (!(FState & csDestroying)) Notification(AComponent, opRemove);
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* Newest = FComponents.back();
        FComponents.pop_back();
        // With the owner cleared, the destructor does not call back into RemoveComponent. The loop
        // reads the list afresh each round because a destructor may delete siblings, which then
        // leave the list by themselves.
        Newest->FOwner = nullptr;
        delete Newest;
    }
}

// Overrides call this first: layout work such as TWinControl::Realign does nothing while the
// component is still loading.
void TComponent::Loaded() { SetState(csLoading, false); }

// The form reader asks this before placing an object: on false it never calls SetParentComponent.
bool TComponent::HasParent() const { return false; }

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::Notification(TComponent*, TOperation) {}

// ------------------------------------------------------- published classes

const TTypeInfo AlignmentInfo{
    tkEnumeration,
    "TAlignment",
    {{taLeftJustify, "taLeftJustify"}, {taRightJustify, "taRightJustify"}, {taCenter, "taCenter"}}};

void RegisterPublishedClass(const TClassInfo* Info) noexcept { Vcl::ClassRegistry::Register(Info); }

void UnregisterPublishedClass(const TClassInfo* Info) noexcept { Vcl::ClassRegistry::Unregister(Info); }

namespace {

// Name is not listed, since the form reader takes it from the object's heading and sets it before
// the properties.
const TPublishedClass<TComponent> ComponentClass("TComponent", {
                                                                   Published<&TComponent::Tag>("Tag"),
                                                               });

}  // namespace

}  // namespace Classes

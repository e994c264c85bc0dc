// The classes that form descriptions may name, as their modules declared them
// (Classes::TPublishedClass): entered when a module is loaded, withdrawn when
// it is unloaded. Names compare without regard to case (ASCII). Nothing here
// keeps a pointer from one declaration to another: a parent class or the class
// of an object property is looked up by its C++ type at each use, so that no
// entry can point into a module that is gone.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "Classes.hpp"

namespace Vcl::ClassRegistry {

// A class whose name or C++ type another registered class has already is kept
// aside, refused, until its module withdraws it; ProblemSince tells of it.
void Register(const Classes::TClassInfo* Info) noexcept;
void Unregister(const Classes::TClassInfo* Info) noexcept;

const Classes::TClassInfo* FindClass(const std::string& Name) noexcept;
const Classes::TClassInfo* FindClassOfType(const std::type_info& Type) noexcept;
// The registered class of the object's own class or of its nearest ancestor
// that is registered; null when there is none.
const Classes::TClassInfo* ClassOf(const Classes::TPersistent* Object);
// Null for a class without a registered parent.
const Classes::TClassInfo* ParentOf(const Classes::TClassInfo& Class) noexcept;
// The property of the class or of its nearest ancestor that has one of that name.
const Classes::TPropertyInfo* FindProperty(const Classes::TClassInfo& Class, const std::string& Name) noexcept;
// Those a description may create, in the order of their names.
std::vector<const Classes::TClassInfo*> CreatableClasses();

// Registrations are numbered as they come: a mark taken before a module is
// loaded tells which registrations its loading made.
std::uint64_t RegistrationMark() noexcept;
// What is wrong with the registrations made after the mark, in words, or an
// empty text: a class refused, or one whose parent class is not registered.
std::string ProblemSince(std::uint64_t Mark);

}  // namespace Vcl::ClassRegistry

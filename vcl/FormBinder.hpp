// Applies a form description to its form: creates the components it names,
// sets their properties and binds them to the form's published fields and
// methods. It knows classes, their properties and the kinds of their values
// only as their units declared them (Classes::TPublishedClass), through the
// class registry.
#pragma once

#include <cstddef>

#include "Classes.hpp"
#include "Windows.hpp"

namespace Vcl::FormReader {

// Reads the RCDATA resource ResourceName of Module into Form, the root of the
// description. Raises Classes::EResNotFound when there is no such resource,
// Classes::EReadError (naming the resource and the line) for anything wrong in it.
void ReadFormResource(Classes::TComponent* Form, Windows::HMODULE Module, const char* ResourceName,
                      const Classes::TPublishedItem* Items, std::size_t Count);

// Reads the description Data, named Name in messages, into Form for looking
// at it, with none of its module's code: the root object may be of any class,
// which Form stands for, no object is bound to a field and no event to a
// handler. Raises EReadError as above.
void ReadUnboundForm(Classes::TComponent* Form, const unsigned char* Data, std::size_t Size, const char* Name);

}  // namespace Vcl::FormReader

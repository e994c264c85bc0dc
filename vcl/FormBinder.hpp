// Applies a form description to its form: creates the components it names,
// sets their properties and binds them to the form's published fields and
// methods. The classes that a description may name are registered here, each
// with its properties, which the classes derived from it inherit.
#pragma once

#include <cstddef>

#include "Classes.hpp"
#include "Windows.hpp"

namespace Forms {
class TCustomForm;
}

namespace Vcl::FormReader {

// Reads the RCDATA resource ResourceName of Module into Form. Raises
// Classes::EResNotFound when there is no such resource, Classes::EReadError
// (naming the resource and the line) for anything wrong in it.
void ReadFormResource(Forms::TCustomForm* Form, Windows::HMODULE Module, const char* ResourceName,
                      const Classes::TPublishedItem* Items, std::size_t Count);

}  // namespace Vcl::FormReader

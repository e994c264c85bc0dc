// What is wrong with an input, in words, or nothing: what the readers of
// untrusted bytes and the checks of a module's file give back. A problem that
// nobody looks at is a bad input taken for a good one, hence [[nodiscard]].
// It names nothing of the class library or of a platform: the internals and
// the platform both use it.
#pragma once

#include <string>
#include <utility>

namespace Vcl {

class [[nodiscard]] TProblem {
public:
    // Nothing is wrong.
    TProblem() = default;
    // Text says what is wrong; an empty text says nothing is.
    TProblem(std::string Text) : FText(std::move(Text)) {}
    TProblem(const char* Text) : FText(Text) {}

    // True when something is wrong.
    explicit operator bool() const noexcept { return !FText.empty(); }
    const std::string& Text() const noexcept { return FText; }

private:
    std::string FText;
};

}  // namespace Vcl

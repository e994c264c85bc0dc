// Preloaded into a Dorvexe whose main window cannot be built: the failure
// that leaves the creation of the main window must be shown once, and the
// program must then end through its normal finalization.
#include <vcl.h>

#include <cstdio>

#include "Fbpl1.h"
#include "ProgramDriver.hpp"

namespace {

const bool Registered = [] {
    Vcl::Testing::DismissMessagesInsideTheProgram([] {
        for (const std::string& Text : Vcl::Testing::ShownMessages())
            std::printf("program-driver: message box: %s\n", Text.c_str());
        std::printf("program-driver: shared text %s at exit\n",
                    PublicString_Dorv.IsEmpty() ? "released" : "NOT released");
        return Vcl::Testing::ShownMessages().size() == 1 && PublicString_Dorv.IsEmpty();
    });
    return true;
}();

}  // namespace

// The refusals of ELF files: what a shared object can hold that makes it no
// package, and what the dynamic loader says of one.
#include "PackageLoadRows.hpp"

namespace PackageLoadRows {

const char* const NotAModule = "not an ELF file";

std::vector<TRefusal> FormatRefusals(const std::string&, const std::string& Bin) {
    return {
        {"Plain.so", {Bin + "Plain.so: not a package: it has no resources"}, "Plain.so"},
        {"vcl_modules_tests", {"not a package: a program, not a shared library"}, ""},
        {"NeedsGhost.bpl", {Bin + "NeedsGhost.bpl requires Ghost.bpl, which is not installed"}, "NeedsGhost.bpl"},
        {"NeedsNewerVcl.bpl",
         {Bin + "NeedsNewerVcl.bpl needs Sysutils::IsLeapYear(unsigned short), which this Vcl50.bpl does not have: it "
                "was built against another version"},
         "NeedsNewerVcl.bpl"},
        {"Unresolved.bpl", {"Unresolved.bpl: the dynamic loader refused it: ", "NoModuleDefinesThis"}, "Unresolved.bpl"},
        {"UniqueSymbol.bpl",
         {"UniqueSymbol.bpl: not a package: it can never be unloaded (it has STB_GNU_UNIQUE symbols"},
         "UniqueSymbol.bpl"},
        {"NoDelete.bpl", {"NoDelete.bpl: not a package: it can never be unloaded (it is marked NODELETE)"}, "NoDelete.bpl"},
    };
}

}  // namespace PackageLoadRows

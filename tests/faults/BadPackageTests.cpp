// Bad files in place of the second package. Each case copies the program's
// directory (the class library, the first package, GoodPkg.bpl and the case's
// host, FaultHost), puts the bad file there as Dorvbpl2.bpl, and runs the host
// twice: once through LEUP_void("FBpl2Show", "Dorvbpl2") and once through
// LEUP_GetFunAdr with the file's full path. Each run must fail with the
// locator's message carrying the loader's reason, leave nothing loaded, and
// let the next good call work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Measures.hpp"
#include "TestSupport.hpp"

namespace {

using Vcl::Testing::CopyFile;
using Vcl::Testing::Escaped;
using Vcl::Testing::ProgramDirectory;
using Vcl::Testing::TTempDirectory;

// Runs a host process against a table of bad package files and compares what it prints with an
// outcome worked out from the table row. A row pairs a placer, which creates the second package in
// a fresh temporary directory, with a kind of failure and the loader's reason. The test copies the
// good files first, then calls the placer, then starts the host twice on that same directory, once
// by name and once by path. The host's "name: value" lines become a map that the assertions read.
// The packages are loaded in the host and not in the test process, so a crash or hang there
// becomes an ordinary test failure.
std::string AsciiUpper(std::string Text) {
    // The cast matters for path bytes of 0x80 and above: where char is signed they are negative,
    // and toupper is undefined for negative values other than EOF.
    for (char& C : Text) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

// Replaces every occurrence, which the loader's messages need because one reason can hold {file}
// twice. From must not be empty: an empty text is found at any position, so the loop would never
// end.
std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    // The search goes on behind the inserted text, so a replacement that itself contains From is
    // not replaced again: "a" by "aa" in "ba" gives "baa" and stops there.
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

// Splits the host's output into values by name. The first ": " of a line divides it, so a value
// may hold more of them: "outcome: Exception: x" gives "outcome" the value "Exception: x". Lines
// without the separator are dropped, and a name printed twice keeps its last value.
std::map<std::string, std::string> Fields(const std::string& Output) {
    std::map<std::string, std::string> Result;
    std::istringstream In(Output);
    // A line ends at a line feed, so a message with a line break inside has to be printed in
    // escaped form to stay one value. The expected text goes through Escaped for the same
    // comparison.
    for (std::string Line; std::getline(In, Line);) {
        const auto Colon = Line.find(": ");
        if (Colon != std::string::npos) Result[Line.substr(0, Colon)] = Line.substr(Colon + 2);
    }
    return Result;
}

// How Dorvbpl2.bpl comes to be in the case's directory.
using TPlace = std::function<void(const std::string& Target)>;

// Places a file from the corpus directory. The copying and the look-up of the program's directory
// happen when the test calls the placer, not while the table of cases is being built. The closure
// keeps the bare pointer, so Name has to outlive it; the rows pass string literals.
TPlace Corpus(const char* Name) {
    return [=](const std::string& Target) { CopyFile(ProgramDirectory() + "corpus/" + Name, Target); };
}

// Like Corpus, but for modules that lie beside the test program itself. The target name is set by
// the test, so Plain.so too arrives as Dorvbpl2.bpl, and its own extension plays no part in the
// outcome.
TPlace Fixture(const char* Name) {
    return [=](const std::string& Target) { CopyFile(ProgramDirectory() + Name, Target); };
}

// Creates nothing, yet is a real callable: the test calls the placer of each row without a check,
// and an empty std::function would throw there.
const TPlace Missing = [](const std::string&) {};
// A directory can be found and even opened under the package's name, so existence alone does not
// tell it from a file. The row expects a refusal, not the message for a file that is not found.
const TPlace Directory = [](const std::string& Target) { std::filesystem::create_directory(Target); };
// Opening a pipe for reading blocks until someone opens it for writing, and nobody does here. A
// loader that opened it before looking at its kind would hang, which the test sees as a timeout.
// The assertion ends only this lambda; the failure is recorded, but the test body goes on.
const TPlace Pipe = [](const std::string& Target) { ASSERT_EQ(mkfifo(Target.c_str(), 0644), 0); };
// The relative target is resolved from the link's own directory, where the test puts no
// Nowhere.bpl. The name is therefore in the directory but leads to no file. Its row differs from
// Missing: the message gives the file's real path in both modes, not the upper-case name that was
// asked for.
const TPlace DanglingLink = [](const std::string& Target) { std::filesystem::create_symlink("Nowhere.bpl", Target); };

// Selects the branch of ExpectedOutcome, and with it the meaning of a row's Reason. Refused puts
// the file's path in front of the reason; Failed takes the reason as the whole message and fills
// in the path where {file} stands. The other three do not read the reason, and their rows leave it
// empty.
enum TExpect {
    Refused,      // LoadPackage refuses: "<file>: " + Reason
    Failed,       // LoadPackage fails: Reason, with {file} for the file's path
    NotFound,     // no file answers the name
    NoProcedure,  // a package without the procedure: loaded, then unloaded again
    PassesInt,    // a failure of another kind, the int 42, passes through
};

// One bad file and what it must lead to. The type is copied into the test framework as the test's
// parameter, so it stays a plain value without references to a particular temporary directory.
struct TBadCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* Name;
    TPlace Place;
    TExpect Expect;
    // Holds no real path, since the directory is not known until the test runs. {file} is replaced
    // for Failed alone; in a Refused row it would stay in the expected text as written.
    std::string Reason;
};

// GoogleTest finds this by argument-dependent lookup when it shows a parameter, so it must stay in
// the namespace of TBadCase. Without it the failure output would show the bytes of the object, as
// a std::function has no printed form.
void PrintTo(const TBadCase& Case, std::ostream* Out) { *Out << Case.Name; }

// These texts and the placers above are objects built at start-up in the order of their
// definitions. They must stay above the table, which copies them. A file cut inside a segment has
// lost its section headers as well, so the rows for such cuts also fix which of the two reasons is
// reported.
const std::string SegmentOutside = "not a package: a segment lies outside the file (truncated?)";
// Expected for a wrong entry size too, not just for a wrong place. The row CutLastByte relies on
// the section headers ending the file: one byte less already cuts the last of them.
const std::string SectionHeadersOutside = "not a package: its section headers lie outside the file (truncated?)";
// Also the expected reason when the entry size is wrong or zero, and when the count is the special
// value that refers to the first section header.
const std::string ProgramHeadersOutside = "not a package: its program headers lie outside the file";
// Applies once the four magic bytes are there. The corpus has cuts at 4, 10 and 40 bytes for it;
// the cut at 3 bytes is reported as no ELF file instead.
const std::string HeaderCut = "not a package: the file ends inside its ELF header";
// Covers two kinds of damage: an address far outside the segments, and a file offset that no
// longer matches an address which is itself still right.
const std::string DynamicOutside = "not a package: its dynamic segment lies outside its loaded segments";
const std::string TableOutside = "not a package: a table of its dynamic section lies outside its loaded segments";
// The path comes twice: once from the package loader's own message and once as the start of the
// dynamic loader's text. Rows append the rest of that text, such as "undefined symbol:
// NoModuleDefinesThis", so they depend on the wording of the system's dynamic loader.
const std::string Refusal = "{file}: the dynamic loader refused it: {file}: ";
// The row FirstSegmentUnreadable expects this as well: its damage is in the flags of the first
// segment, but it is the check of the notes that reports it.
const std::string Notes = "not a package: its notes lie outside their segment or its loaded segments";
// A size that is present but zero counts as not given: RelocationSizeMissing has no size entry,
// while PltRelocationsEmpty has one that says 0.
const std::string NoSize = "not a package: its dynamic section gives no size for one of its tables";
const std::string HashDamaged = "not a package: its symbol hash table is damaged";

// A row names a file by the name that CorpusMaker or the build gave it, and nothing but that text
// ties the two together. A corpus file is tested only if a row here names it, and a new patch
// there needs a row with its reason here. Reasons are compared as whole texts, so a change in the
// loader's wording has to be repeated here.
const std::vector<TBadCase> Cases = {
    // What is no file of a library at all.
    {"Missing", Missing, NotFound, ""},
    {"Directory", Directory, Refused, "a directory, not a package file"},
    {"Pipe", Pipe, Refused, "not a regular file"},
    {"DanglingLink", DanglingLink, Failed, "Package file {file} not found"},
    {"Empty", Corpus("Empty.bpl"), Refused, "not a package: not an ELF file"},
    {"Text", Corpus("Text.bpl"), Refused, "not a package: not an ELF file"},
    {"ObjectFile", Corpus("Object.bpl"), Refused, "not a package: an object file, not a shared library"},
    {"FixedProgram", Corpus("FixedProgram.bpl"), Refused, "not a package: a program, not a shared library"},
    {"PositionIndependentProgram", Corpus("Program.bpl"), Refused, "not a package: a program, not a shared library"},
    {"Library32", Corpus("Library32.bpl"), Refused, "not a package: a 32-bit ELF file"},
    // Cut short.
    {"CutInMagic", Corpus("CutInMagic.bpl"), Refused, "not a package: not an ELF file"},
    {"CutAfterMagic", Corpus("CutAfterMagic.bpl"), Refused, HeaderCut},
    {"CutInIdent", Corpus("CutInIdent.bpl"), Refused, HeaderCut},
    {"CutInHeader", Corpus("CutInHeader.bpl"), Refused, HeaderCut},
    {"CutAtProgramHeaders", Corpus("CutAtProgramHeaders.bpl"), Refused, ProgramHeadersOutside},
    {"CutInProgramHeaders", Corpus("CutInProgramHeaders.bpl"), Refused, ProgramHeadersOutside},
    {"CutInFirstSegment", Corpus("CutInFirstSegment.bpl"), Refused, SegmentOutside},
    {"CutInLastSegment", Corpus("CutInLastSegment.bpl"), Refused, SegmentOutside},
    {"CutBeforeSectionHeaders", Corpus("CutBeforeSectionHeaders.bpl"), Refused, SectionHeadersOutside},
    {"CutInSectionHeaders", Corpus("CutInSectionHeaders.bpl"), Refused, SectionHeadersOutside},
    {"CutLastByte", Corpus("CutLastByte.bpl"), Refused, SectionHeadersOutside},
    // The ELF header changed.
    {"BadMagic", Corpus("BadMagic.bpl"), Refused, "not a package: not an ELF file"},
    {"Class32", Corpus("Class32.bpl"), Refused, "not a package: a 32-bit ELF file"},
    {"ClassUnknown", Corpus("ClassUnknown.bpl"), Refused, "not a package: an ELF file of an unknown class"},
    {"ClassNone", Corpus("ClassNone.bpl"), Refused, "not a package: an ELF file of an unknown class"},
    {"BigEndian", Corpus("BigEndian.bpl"), Refused, "not a package: an ELF file in big-endian byte order"},
    {"NoByteOrder", Corpus("NoByteOrder.bpl"), Refused, "not a package: an ELF file of an unknown byte order"},
    {"IdentVersion", Corpus("IdentVersion.bpl"), Refused, "not a package: an ELF file of an unknown version"},
    {"OtherAbi", Corpus("OtherAbi.bpl"), Failed, Refusal + "ELF file OS ABI invalid"},
    {"FileVersion", Corpus("FileVersion.bpl"), Failed, Refusal + "ELF file version does not match current one"},
    {"OtherMachine", Corpus("OtherMachine.bpl"), Refused, "not a package: built for another machine than x86-64"},
    {"Machine386", Corpus("Machine386.bpl"), Refused, "not a package: built for another machine than x86-64"},
    {"TypeObject", Corpus("TypeObject.bpl"), Refused, "not a package: an object file, not a shared library"},
    {"TypeProgram", Corpus("TypeProgram.bpl"), Refused, "not a package: a program, not a shared library"},
    {"TypeCore", Corpus("TypeCore.bpl"), Refused, "not a package: an ELF file of type 4, not a shared library"},
    {"TypeNone", Corpus("TypeNone.bpl"), Refused, "not a package: an ELF file of type 0, not a shared library"},
    {"TypeOsSpecific", Corpus("TypeOsSpecific.bpl"), Refused,
     "not a package: an ELF file of type 65024, not a shared library"},
    // Program headers and segments.
    {"ProgramHeadersPastEnd", Corpus("ProgramHeadersPastEnd.bpl"), Refused, ProgramHeadersOutside},
    {"ProgramHeadersWrap", Corpus("ProgramHeadersWrap.bpl"), Refused, ProgramHeadersOutside},
    {"ProgramHeaderSizeWrong", Corpus("ProgramHeaderSizeWrong.bpl"), Refused, ProgramHeadersOutside},
    {"ProgramHeaderSizeZero", Corpus("ProgramHeaderSizeZero.bpl"), Refused, ProgramHeadersOutside},
    {"NoProgramHeaders", Corpus("NoProgramHeaders.bpl"), Refused, "not a package: it has no program headers"},
    {"ProgramHeaderCountExtended", Corpus("ProgramHeaderCountExtended.bpl"), Refused, ProgramHeadersOutside},
    {"SegmentPastEnd", Corpus("SegmentPastEnd.bpl"), Refused, SegmentOutside},
    {"SegmentOffsetPastEnd", Corpus("SegmentOffsetPastEnd.bpl"), Refused, SegmentOutside},
    {"SegmentSizeWraps", Corpus("SegmentSizeWraps.bpl"), Refused, SegmentOutside},
    {"SegmentHuge", Corpus("SegmentHuge.bpl"), Refused,
     "not a package: a segment takes more memory than a package may"},
    {"SegmentSmallerInMemory", Corpus("SegmentSmallerInMemory.bpl"), Refused,
     "not a package: a segment is smaller in memory than in the file"},
    {"SegmentsFarApart", Corpus("SegmentsFarApart.bpl"), Refused,
     "not a package: its segments span more memory than a package may"},
    {"SegmentMisaligned", Corpus("SegmentMisaligned.bpl"), Refused,
     "not a package: a segment is not aligned as the loader requires"},
    {"NoLoadableSegments", Corpus("NoLoadableSegments.bpl"), Refused, "not a package: it has no loadable segments"},
    {"NoDynamicSegment", Corpus("NoDynamicSegment.bpl"), Refused, "not a package: it has no dynamic section"},
    {"DynamicSegmentOutside", Corpus("DynamicSegmentOutside.bpl"), Refused, DynamicOutside},
    {"DynamicSegmentShifted", Corpus("DynamicSegmentShifted.bpl"), Refused, DynamicOutside},
    {"StringTableOutside", Corpus("StringTableOutside.bpl"), Refused, TableOutside},
    {"SymbolTableOutside", Corpus("SymbolTableOutside.bpl"), Refused, TableOutside},
    {"RelocationsOutside", Corpus("RelocationsOutside.bpl"), Refused, TableOutside},
    {"NeededNameOutside", Corpus("NeededNameOutside.bpl"), Refused,
     "not a package: a name in its dynamic section lies outside its string table"},
    {"SonameOutside", Corpus("SonameOutside.bpl"), Refused,
     "not a package: a name in its dynamic section lies outside its string table"},
    // What the dynamic loader reads before any code of the package runs.
    {"SegmentsOverlap", Corpus("SegmentsOverlap.bpl"), Refused,
     "not a package: its loadable segments overlap or are out of order"},
    {"FirstSegmentUnreadable", Corpus("FirstSegmentUnreadable.bpl"), Refused, Notes},
    {"ThreadLocalSegmentOutside", Corpus("ThreadLocalSegmentOutside.bpl"), Refused,
     "not a package: its thread-local storage segment lies outside its loaded segments"},
    {"RelroOutsideWritable", Corpus("RelroOutsideWritable.bpl"), Refused,
     "not a package: its read-only-after-relocation segment lies outside its writable segments"},
    {"ProgramHeaderSegmentWrong", Corpus("ProgramHeaderSegmentWrong.bpl"), Refused,
     "not a package: its program header segment is not where its program headers are"},
    {"NoteTooLong", Corpus("NoteTooLong.bpl"), Refused, Notes},
    {"UnwindTableOutside", Corpus("UnwindTableOutside.bpl"), Refused,
     "not a package: its unwinding table lies outside its loaded segments"},
    {"DynamicWithoutEnd", Corpus("DynamicWithoutEnd.bpl"), Refused, "not a package: its dynamic section has no end"},
    {"RelocationSizeMissing", Corpus("RelocationSizeMissing.bpl"), Refused, NoSize},
    {"PltRelocationsEmpty", Corpus("PltRelocationsEmpty.bpl"), Refused, NoSize},
    {"RelocationEntrySizeWrong", Corpus("RelocationEntrySizeWrong.bpl"), Refused,
     "not a package: its dynamic section gives a wrong size for the entries of one of its tables"},
    {"RelocationSizeUneven", Corpus("RelocationSizeUneven.bpl"), Refused,
     "not a package: a table of its dynamic section does not hold a whole number of entries"},
    {"PltRelocationKindRel", Corpus("PltRelocationKindRel.bpl"), Refused,
     "not a package: its dynamic section names relocations of a kind that x86-64 does not use"},
    {"PltRelocationKindMissing", Corpus("PltRelocationKindMissing.bpl"), Refused,
     "not a package: its dynamic section names relocations of its procedure linkage table without their kind, or a "
     "kind without them"},
    {"NoHashTable", Corpus("NoHashTable.bpl"), Refused,
     "not a package: its dynamic section names no symbol table, string table or hash table"},
    {"StringTableUnterminated", Corpus("StringTableUnterminated.bpl"), Refused,
     "not a package: its string table does not end with a zero byte"},
    {"HashBloomNotPowerOfTwo", Corpus("HashBloomNotPowerOfTwo.bpl"), Refused, HashDamaged},
    {"HashNoBuckets", Corpus("HashNoBuckets.bpl"), Refused, HashDamaged},
    {"SymbolNameOutside", Corpus("SymbolNameOutside.bpl"), Refused,
     "not a package: the name of a symbol lies outside its string table"},
    {"UndefinedSymbolHidden", Corpus("UndefinedSymbolHidden.bpl"), Refused,
     "not a package: an undefined symbol is bound to the module itself"},
    {"SymbolOutside", Corpus("SymbolOutside.bpl"), Refused, "not a package: a symbol lies outside its loaded segments"},
    {"IndirectFunctionInData", Corpus("IndirectFunctionInData.bpl"), Refused,
     "not a package: an indirect function lies outside its code"},
    {"ThreadLocalSymbolWithoutStorage", Corpus("ThreadLocalSymbolWithoutStorage.bpl"), Refused,
     "not a package: a thread-local symbol lies outside its thread-local storage"},
    {"SymbolVersionUnknown", Corpus("SymbolVersionUnknown.bpl"), Refused,
     "not a package: its symbols have versions that no version table gives"},
    {"VersionsWithoutSymbolVersions", Corpus("VersionsWithoutSymbolVersions.bpl"), Refused,
     "not a package: its version tables give versions to no symbols"},
    {"VersionNeedOfModuleNotRequired", Corpus("VersionNeedOfModuleNotRequired.bpl"), Refused,
     "not a package: a version need names a module that it does not require"},
    {"VersionNeedChainOutside", Corpus("VersionNeedChainOutside.bpl"), Refused,
     "not a package: its version needs are damaged"},
    {"RelocationTypeUnknown", Corpus("RelocationTypeUnknown.bpl"), Refused,
     "not a package: a relocation is of a type that the loader does not know on x86-64"},
    {"CopyRelocation", Corpus("CopyRelocation.bpl"), Refused,
     "not a package: a copy relocation, which only programs have"},
    {"RelocationInReadOnlyMemory", Corpus("RelocationInReadOnlyMemory.bpl"), Refused,
     "not a package: a relocation patches memory outside its writable segments"},
    {"RelocationSymbolOutside", Corpus("RelocationSymbolOutside.bpl"), Refused,
     "not a package: a relocation names a symbol outside its symbol table"},
    {"SymbolicRelocationWithoutSymbol", Corpus("SymbolicRelocationWithoutSymbol.bpl"), Refused,
     "not a package: a relocation names no symbol"},
    {"RelativeRelocationOutside", Corpus("RelativeRelocationOutside.bpl"), Refused,
     "not a package: a relocation points outside its loaded segments"},
    {"RelativeCountTooHigh", Corpus("RelativeCountTooHigh.bpl"), Refused,
     "not a package: its count of relative relocations is wrong"},
    {"RelocationsOverlap", Corpus("RelocationsOverlap.bpl"), Refused,
     "not a package: two relocations patch the same memory"},
    {"ThreadLocalRelocationOfAddress", Corpus("ThreadLocalRelocationOfAddress.bpl"), Refused,
     "not a package: a thread-local relocation names a symbol that is not thread-local"},
    {"PltRelocationNone", Corpus("PltRelocationNone.bpl"), Refused,
     "not a package: a relocation of its procedure linkage table is of a type that the table does not use"},
    {"PltRelocationOfData", Corpus("PltRelocationOfData.bpl"), Refused,
     "not a package: a relocation of its procedure linkage table names a symbol that is no function"},
    {"PltRelocationOfMarker", Corpus("PltRelocationOfMarker.bpl"), Refused,
     "not a package: a relocation of its procedure linkage table names a symbol that is no function"},
    {"GlobalOffsetUnaligned", Corpus("GlobalOffsetUnaligned.bpl"), Refused,
     "not a package: a relocation of its global offset table is not aligned"},
    {"SizeOfMissingSymbol", Corpus("SizeOfMissingSymbol.bpl"), Refused,
     "not a package: a relocation takes the size of a symbol that may be missing"},
    {"PltRelocationOffSlot", Corpus("PltRelocationOffSlot.bpl"), Refused,
     "not a package: a relocation of its procedure linkage table patches another place than a slot of the table"},
    {"InitializerInData", Corpus("InitializerInData.bpl"), Refused,
     "not a package: an initializer lies outside its code"},
    {"InitInData", Corpus("InitInData.bpl"), Refused, "not a package: an initializer lies outside its code"},
    {"InitInsideFunction", Corpus("InitInsideFunction.bpl"), Refused,
     "not a package: its initializer lies in the middle of a function"},
    {"VersionNeedsInDynamicSection", Corpus("VersionNeedsInDynamicSection.bpl"), Refused,
     "not a package: its version needs are damaged"},
    {"ThreadLocalNumberAsAddress", Corpus("ThreadLocalNumberAsAddress.bpl"), Refused,
     "not a package: it asks for thread-local storage, but no relocation gives the number of a module"},
    {"FiniInData", Corpus("FiniInData.bpl"), Refused, "not a package: a finalizer lies outside its code"},
    {"CodeNotInFile", Corpus("CodeNotInFile.bpl"), Refused, "not a package: its code is not all in the file"},
    {"RelocationOfDynamicSection", Corpus("RelocationOfDynamicSection.bpl"), Refused,
     "not a package: a relocation patches its dynamic section"},
    {"PointerIntoFunction", Corpus("PointerIntoFunction.bpl"), Refused,
     "not a package: a relocation points into the middle of a function"},
    {"ExportNameOutsideFile", Corpus("ExportNameOutsideFile.bpl"), Refused,
     "not a package: its table of exported names is damaged"},
    {"ImportOfFunctionNamesData", Corpus("ImportOfFunctionNamesData.bpl"), Refused,
     "it imports System::UnitTableObserver as a function, but Vcl50.bpl defines it as a data object of 8 bytes"},
    {"CannotBeUnloadedImportNamesData", Corpus("CannotBeUnloadedImportNamesData.bpl"), Refused,
     "not a package: it can never be unloaded (it is marked NODELETE)"},
    // Section headers and sections.
    {"SectionHeadersPastEnd", Corpus("SectionHeadersPastEnd.bpl"), Refused, SectionHeadersOutside},
    {"SectionHeadersWrap", Corpus("SectionHeadersWrap.bpl"), Refused, SectionHeadersOutside},
    {"SectionHeaderSizeWrong", Corpus("SectionHeaderSizeWrong.bpl"), Refused, SectionHeadersOutside},
    {"SectionCountHigh", Corpus("SectionCountHigh.bpl"), Refused, SectionHeadersOutside},
    {"SectionNamesMissing", Corpus("SectionNamesMissing.bpl"), Refused,
     "not a package: the names of its sections cannot be read"},
    {"NoSectionHeaders", Corpus("NoSectionHeaders.bpl"), Refused, "not a package: it has no resources"},
    // A library that is no package, or a package that is damaged.
    {"PlainLibrary", Fixture("Plain.so"), Refused, "not a package: it has no resources"},
    {"NoResources", Fixture("NoResources.bpl"), Refused, "not a package: it has no resources"},
    {"ResourcesRenamed", Corpus("ResourcesRenamed.bpl"), Refused, "not a package: it has no resources"},
    {"ResourcesDamaged", Corpus("ResourcesDamaged.bpl"), Refused,
     "not a package: the resource section has no resource directory"},
    {"ResourcesPastEnd", Corpus("ResourcesPastEnd.bpl"), Refused,
     "not a package: a section lies outside the file (truncated?)"},
    {"ResourceCountHigh", Corpus("ResourceCountHigh.bpl"), Refused,
     "not a package: the resource directory is longer than its section"},
    {"NoPackageInfo", Fixture("NoPackageInfo.bpl"), Refused, "not a package: it has no PACKAGEINFO resource"},
    {"NotPackageModule", Corpus("NotPackageModule.bpl"), Refused,
     "not a package: its PACKAGEINFO describes no package module"},
    {"PackageInfoDamaged", Corpus("PackageInfoDamaged.bpl"), Refused,
     "not a package: PACKAGEINFO lists more required packages than it holds"},
    // What only the dynamic loader finds out.
    {"NeedsMissing", Corpus("NeedsMissing.bpl"), Failed, "{file} requires Dorvbpl9.bpl, which is not installed"},
    {"NeedsGhost", Fixture("NeedsGhost.bpl"), Failed, "{file} requires Ghost.bpl, which is not installed"},
    {"Unresolved", Fixture("Unresolved.bpl"), Failed, Refusal + "undefined symbol: NoModuleDefinesThis"},
    // Packages that load but fail to start, or lack what is asked for.
    {"NoInitialize", Corpus("NoInitialize.bpl"), Refused, "not a package: it does not export \"Initialize\""},
    {"CannotBeUnloaded", Corpus("CannotBeUnloaded.bpl"), Refused,
     "not a package: it can never be unloaded (it is marked NODELETE)"},
    {"ThreadExitDestructors", Fixture("ThreadExit.bpl"), Refused,
     "not a package: it could not be unloaded before the program ends (it has destructors of thread-local objects, "
     "registered through __cxa_thread_atexit)"},
    {"NeedsANewerClassLibrary", Fixture("NeedsNewerVcl.bpl"), Failed,
     "{file} needs Sysutils::IsLeapYear(unsigned short), which this Vcl50.bpl does not have: it was built against "
     "another version"},
    {"NoFinalize", Fixture("NoFinalize.bpl"), Refused, "not a package: it does not export \"Finalize\""},
    {"InitializationRaises", Fixture("InitRaises.bpl"), Failed,
     "Initialization of {file} failed: the fixture refuses to start"},
    {"InitializationThrowsOwnClass", Fixture("InitThrowsOwn.bpl"), Failed,
     "Initialization of {file} failed: a failure of the fixture's own class"},
    {"InitializationThrowsInt", Fixture("InitThrows.bpl"), PassesInt, ""},
    {"WithoutTheProcedure", Fixture("GoodPkg.bpl"), NoProcedure, ""},
    {"WithoutTheProcedureFinalizationRaises", Fixture("FiniRaises.bpl"), NoProcedure, ""},
};

// The outcome the host must print in each mode.
std::string ExpectedOutcome(const TBadCase& Case, const std::string& Dir, bool ByPath) {
    // Names are appended to Dir without a separator, so Dir must end with a slash. Messages that
    // speak of the file found give this path unchanged, even when the host asked for the package
    // by its bare name.
    const std::string File = Dir + "Dorvbpl2.bpl";
    // The request as the messages repeat it, in upper case. For the directory /tmp/x/ this is
    // /TMP/X/DORVBPL2.BPL by path and DORVBPL2.BPL by name.
    const std::string Shown = ByPath ? AsciiUpper(File) : "DORVBPL2.BPL";
    // Heads the message of a load that failed. NoProcedure leaves it out because there the load
    // itself succeeded.
    const std::string Load = "LoadPackage (" + Shown + ")\r\n";
    std::string Message;
    // There is no default branch: a new kind without a case here would leave the message empty and
    // expect just the prefix of the last line.
    switch (Case.Expect) {
    // For an empty file asked for by name in /tmp/x/, the message is "LoadPackage (DORVBPL2.BPL)",
    // a line break, then "/tmp/x/Dorvbpl2.bpl: not a package: not an ELF file".
    case Refused: Message = Load + File + ": " + Case.Reason; break;
    case Failed: Message = Load + Replaced(Case.Reason, "{file}", File); break;
    case NotFound:
        // A bare name is looked for in a directory, which the message then gives; a full path
        // already says where, so nothing is added. Both forms show the upper-case request, as
        // there is no file whose real path could be shown.
        Message = Load + "Package file " + (ByPath ? Shown + " not found" : Shown + " not found in " + Dir);
        break;
    case NoProcedure: Message = "Function FBpl2Show not found in module " + Shown; break;
    // An int carries no message, so this returns before the prefix and the escaping are added, and
    // the result is the same in both modes.
    case PassesInt: return "int 42";
    }
    // The escaping turns the expected message into the form in which the host prints it on one
    // line.
    return "Exception: " + Escaped(Message);
}

class BadSecondPackage : public testing::TestWithParam<TBadCase> {};

// The same assertions hold for each kind of failure, including those where the package was already
// mapped, or its initialization had begun, before the failure.
TEST_P(BadSecondPackage, FailsClearlyAndLeavesNothingLoaded) {
    const TBadCase& Case = GetParam();
    TTempDirectory Dir;
    const std::string Bin = ProgramDirectory();
    // The host is copied as well and started from the copy, so that it and the packages it needs
    // lie in one directory with the bad file and the program's own directory stays untouched.
    for (const char* File : {"FaultHost", "Vcl50.bpl", "Dorvbpl1.bpl", "GoodPkg.bpl"})
        CopyFile(Bin + File, Dir.Path() + File);
    // Done once, before both runs: the two modes have to judge the very same file, and a failed
    // run must not have changed it for the next.
    Case.Place(Dir.Path() + "Dorvbpl2.bpl");

    // Each mode gets a new process, so nothing loaded in the first can help or harm the second. A
    // fatal assertion in the first mode ends the test, and the second is then not run.
    for (const bool ByPath : {false, true}) {
        SCOPED_TRACE(ByPath ? "LEUP_GetFunAdr with the full path" : "LEUP_void");
        // The offscreen platform lets Qt start without a display. Qt warns on the error stream
        // when XDG_RUNTIME_DIR is not set, and that stream must be empty at the end.
        const auto Run =
            Vcl::Testing::RunProgramFile(Dir.Path() + "FaultHost", {ByPath ? "path" : "invoke"},
                                         {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + Dir.Path()}, 60000);
        // These three are fatal because a host that did not finish has not printed all its fields;
        // comparing them would only bury the cause under mismatches. The exit code must be 0
        // although the load failed, since the host has to catch the failure and report it.
        ASSERT_FALSE(Run.TimedOut) << "the host hung; it printed:\n" << Run.Output << Run.Errors;
        ASSERT_EQ(Run.Signal, 0) << "the host was killed by signal " << Run.Signal << "; it printed:\n"
                                 << Run.Output << Run.Errors;
        ASSERT_EQ(Run.ExitCode, 0) << Run.Output << Run.Errors;
        // Not const, because operator[] adds an empty value for a field the host did not print. No
        // expected value below is empty, so such a field shows up as a mismatch.
        auto Seen = Fields(Run.Output);
        const std::string Outcome = ExpectedOutcome(Case, Dir.Path(), ByPath);
        // A good call before the bad one: if this fails, the directory or the host is at fault and
        // not the bad file.
        EXPECT_EQ(Seen["before"], "returned, touched 1");
        EXPECT_EQ(Seen["outcome"], Outcome);
        // The handle is compared in the path mode alone, where it must be 0 after the failure.
        if (ByPath) {
            EXPECT_EQ(Seen["handle"], "0");
        }
        // The growth must be zero, not merely small. The list of grown regions is printed just to
        // help find what stayed behind.
        EXPECT_EQ(Seen["file-regions"], "0") << "grown: " << Seen["grown"];
        // The count that takes in anonymous memory is compared only where the constant says it is
        // steady; the count of file regions above is compared in any case.
        if (Faults::AnonymousRegionsAreSteady) {
            EXPECT_EQ(Seen["regions"], "0") << "grown: " << Seen["grown"];
        }
        EXPECT_EQ(Seen["mapped"], "0");
        EXPECT_EQ(Seen["modules"], "0");
        EXPECT_EQ(Seen["text"], "unchanged");
        EXPECT_EQ(Seen["fbpl1"], "one initialization");
        EXPECT_EQ(Seen["application"], "there");
        // The second attempt at the same bad file must give the same text. A module left half
        // registered by the first attempt could change it, for instance by being taken as already
        // loaded.
        EXPECT_EQ(Seen["again"], Outcome);
        // The good package must still load, run and be unmapped after two failures.
        EXPECT_EQ(Seen["good"], "returned, touched 1, mapped 0");
        // Even a harmless warning from a library or the dynamic loader fails the test here, though
        // the outcome was right.
        EXPECT_EQ(Run.Errors, "");
    }
}

// The case's name replaces the default index, so one case can be selected as
// Corpus/BadSecondPackage.FailsClearlyAndLeavesNothingLoaded/Empty, and inserting a row does not
// rename the others.
INSTANTIATE_TEST_SUITE_P(Corpus, BadSecondPackage, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TBadCase>& Info) { return std::string(Info.param.Name); });

}  // namespace

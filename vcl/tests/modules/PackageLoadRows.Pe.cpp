// The refusals of PE files: modules cut short or with damaged headers,
// programs, and what the Windows loader would refuse without saying why.
#include "PackageLoadRows.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "TestSupport.hpp"

namespace PackageLoadRows {

namespace {

// A file that cannot be opened reads as an empty string, so the size test reports both a missing
// and a tiny fixture. The minimum of 0x400 bytes also lets PeHeader read the four bytes at 0x3C
// without a check of its own.
std::string FileBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (Bytes.size() < 0x400) throw std::runtime_error("cannot read " + Path);
    return Bytes;
}

// The offset of the "PE\0\0" signature, from the DOS header.
std::size_t PeHeader(const std::string& Bytes) {
    std::size_t At = 0;
    // Little-endian: the bytes F0 00 00 00 give 0xF0, or 240. Without the cast to unsigned char, a
    // byte from 0x80 up could be sign-extended and spoil the higher bits.
    for (int B = 0; B < 4; ++B) At |= std::size_t{static_cast<unsigned char>(Bytes[0x3C + B])} << (8 * B);
    // The 24 bytes are the signature (4) and the file header (20), so the caller may write at Pe +
    // 6 and Pe + 7. The size is tested first because compare throws when At lies past the end. The
    // explicit length 4 keeps the two zero bytes in the string.
    if (At + 24 > Bytes.size() || Bytes.compare(At, 4, std::string("PE\0\0", 4)) != 0)
        throw std::runtime_error("the fixture is no PE module");
    return At;
}

}  // namespace

const char* const NotAModule = "it is not a Windows module (no MZ header)";

std::vector<TRefusal> FormatRefusals(const std::string& Dir, const std::string& Bin) {
    // Damaged copies of a good package.
    const std::string Good = FileBytes(Bin + "GoodPkg.bpl");
    const std::size_t Pe = PeHeader(Good);
    Vcl::Testing::WriteFile(Dir + "Truncated.bpl", Good.substr(0, Good.size() / 2));
    std::string NoSignature = Good;
    // The MZ header stays whole, so the refusal has to come from the later look for the PE
    // signature.
    NoSignature[Pe] = 'X';
    Vcl::Testing::WriteFile(Dir + "NoSignature.bpl", NoSignature);
    std::string ManySections = Good;
    // 0xFFFF is 65535 sections; at 40 bytes a row the table would take 2,621,400 bytes, more than
    // a small fixture holds.
    ManySections[Pe + 6] = ManySections[Pe + 7] = '\xFF';  // the number of sections
    Vcl::Testing::WriteFile(Dir + "ManySections.bpl", ManySections);
    return {
        {"Plain.dll", {Bin + "Plain.dll: not a package: it has no resources"}, "Plain.dll"},
        {Vcl::Testing::ProgramFile("vcl_modules_tests"), {"not a package: it is a program, not a library"}, ""},
        {Dir + "Truncated.bpl", {"Truncated.bpl: not a package: a section lies outside the file"}, "Truncated.bpl"},
        {Dir + "NoSignature.bpl",
         {"NoSignature.bpl: not a package: it is not a Windows module (no PE header)"},
         "NoSignature.bpl"},
        {Dir + "ManySections.bpl",
         {"ManySections.bpl: not a package: its section table lies outside the file"},
         "ManySections.bpl"},
        {"NeedsGhost.bpl", {Bin + "NeedsGhost.bpl requires Ghost.bpl, which is not installed"}, "NeedsGhost.bpl"},
        {"NeedsNewerVcl.bpl",
         {Bin + "NeedsNewerVcl.bpl needs Sysutils::IsLeapYear(unsigned short), which this Vcl50.bpl does not have: it "
                "was built against another version"},
         "NeedsNewerVcl.bpl"},
    };
}

}  // namespace PackageLoadRows

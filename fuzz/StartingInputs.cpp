// Writes the fuzz targets' starting inputs from the real resources: form
// descriptions as they are, and the resource sections that vclres compiled
// from the real manifests, whole and split into their resources by kind.
//
//   StartingInputs OUTPUT_DIRECTORY FILE...
//
// A FILE ending in ".resources.cpp" is vclres's output (the section as a C
// array); any other FILE is a form description.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/ResourceDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<unsigned char>;

constexpr int RtIcon = 3, RtRcdata = 10, RtGroupIcon = 14, RtVersion = 16;

std::string ReadText(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path.string());
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void Write(const fs::path& Directory, const std::string& Name, const TBytes& Content) {
    fs::create_directories(Directory);
    std::ofstream Out(Directory / Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
    if (!Out) throw std::runtime_error("cannot write " + (Directory / Name).string());
}

// The bytes of the array in vclres's output: the numbers between "{" and "}".
TBytes SectionOf(const std::string& Source, const fs::path& Path) {
    const auto Open = Source.find('{'), Close = Source.rfind('}');
    if (Open == std::string::npos || Close == std::string::npos || Close < Open)
        throw std::runtime_error(Path.string() + " holds no resource section");
    TBytes Section;
    unsigned Value = 0;
    bool InNumber = false;
    for (std::size_t I = Open + 1; I < Close; ++I) {
        const char C = Source[I];
        if (std::isdigit(static_cast<unsigned char>(C))) {
            Value = Value * 10 + static_cast<unsigned>(C - '0');
            InNumber = true;
        } else if (InNumber) {
            if (Value > 255) throw std::runtime_error(Path.string() + " holds a number that is no byte");
            Section.push_back(static_cast<unsigned char>(Value));
            Value = 0;
            InNumber = false;
        }
    }
    return Section;
}

void SplitSection(const fs::path& Out, const std::string& Module, const TBytes& Section) {
    Write(Out / "resource_directory", Module, Section);
    std::vector<Vcl::TResourceEntry> Entries;
    if (const Vcl::TProblem Problem = Vcl::ReadResourceDirectory(Section.data(), Section.size(), Entries))
        throw std::runtime_error(Module + ": " + Problem.Text());
    for (const Vcl::TResourceEntry& E : Entries) {
        const TBytes Data(E.Data, E.Data + E.Size);
        const std::string Name = Module + "-" + E.Name;
        if (E.Type == RtVersion) {
            Write(Out / "version_info", Name, Data);
        } else if (E.Type == RtIcon || E.Type == RtGroupIcon) {
            Write(Out / "icon", Name, Data);
        } else if (E.Type == RtRcdata && E.Name == "PACKAGEINFO") {
            Write(Out / "package_info", Name, Data);
        } else if (E.Type == RtRcdata && E.Name == "DESCRIPTION") {
            Write(Out / "utf16_text", Name, Data);
        } else if (E.Type == RtRcdata && E.Name != "PACKAGEOPTIONS") {
            // The other texts of these modules are form descriptions, good and bad.
            Write(Out / "form_lexer", Name, Data);
            Write(Out / "form_parser", Name, Data);
        }
    }
}

}  // namespace

int main(int ArgC, char** ArgV) {
    if (ArgC < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY FILE...\n", ArgV[0]);
        return 2;
    }
    try {
        const fs::path Out = ArgV[1];
        for (int I = 2; I < ArgC; ++I) {
            const fs::path Path = ArgV[I];
            const std::string Text = ReadText(Path);
            const std::string Name = Path.filename().string();
            const std::string Suffix = ".resources.cpp";
            if (Name.size() > Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0) {
                SplitSection(Out, Name.substr(0, Name.size() - Suffix.size()), SectionOf(Text, Path));
            } else {
                const TBytes Bytes(Text.begin(), Text.end());
                Write(Out / "form_lexer", Name, Bytes);
                Write(Out / "form_parser", Name, Bytes);
            }
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", ArgV[0], E.what());
        return 1;
    }
    return 0;
}

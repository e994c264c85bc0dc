// vclres: the resource compiler. Reads a module's resource manifest (JSON) and
// writes what puts the module's resources into it: for an ELF module a C++
// source that places its resource section into it; for a Windows module
// (OUTPUT.rc) a resource script, with a file of each resource's bytes beside
// it, that the platform's resource compiler makes PE resources of.
//
//   vclres MANIFEST OUTPUT.cpp|OUTPUT.rc [--depfile OUTPUT.d] [--requires NAME,...]
//
// The manifest's format is described in docs/resources.md. --requires gives
// the required packages of the manifest's PACKAGEINFO: the build knows which
// packages a module links, so it alone names them, and a manifest that lists
// them too is refused.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Encoders.hpp"
#include "formreader/FormParser.hpp"
#include "resources/PackageInfo.hpp"
#include "resources/ResourceDirectory.hpp"
#include "resources/VersionInfo.hpp"

namespace {

using nlohmann::json;
using Bytes = std::vector<unsigned char>;

template <class TValue, class TNamed, std::size_t Count, class TMember>
std::map<std::string, TValue> ByName(const TNamed (&Names)[Count], TMember Member) {
    std::map<std::string, TValue> Map;
    for (const TNamed& Named : Names) Map.emplace(Named.Name, Named.*Member);
    return Map;
}

const std::map<std::string, int> ResourceTypes = ByName<int>(Vcl::ResourceTypeNames, &Vcl::TNamedResourceType::Type);
const std::map<std::string, std::uint32_t> PackageFlags =
    ByName<std::uint32_t>(Vcl::PackageFlagNames, &Vcl::TNamedFlag::Bit);

std::string Directory;                // of the manifest; file names are relative to it
std::vector<std::string> InputFiles;  // for the depfile
bool RequiresGiven = false;           // --requires: the build names the required packages
std::vector<std::string> GivenRequires;

const char* const ContentKeys[] = {"file", "form", "text", "utf16", "uint32", "packageinfo", "icon", "version"};

[[noreturn]] void Refuse(const std::string& Why) { throw std::runtime_error(Why); }

std::string TextOf(const json& Value, const std::string& What) {
    if (!Value.is_string()) Refuse(What + " is not a text: " + Value.dump());
    return Value.get<std::string>();
}

// A whole number from 0 to Largest; the parser keeps those in either kind of integer.
bool WholeNumber(const json& Value, std::uint64_t Largest, std::uint64_t& Number) {
    if (Value.is_number_unsigned())
        Number = Value.get<std::uint64_t>();
    else if (Value.is_number_integer() && Value.get<std::int64_t>() >= 0)
        Number = static_cast<std::uint64_t>(Value.get<std::int64_t>());
    else
        return false;
    return Number <= Largest;
}

const json& ArrayOf(const json& Given, const char* Key) {
    static const json Empty = json::array();
    if (!Given.contains(Key)) return Empty;
    if (!Given[Key].is_array()) Refuse(std::string("the package's \"") + Key + "\" is not a list");
    return Given[Key];
}

Bytes ReadFile(const std::string& Name) {
    const std::string Path = Name.rfind('/', 0) == 0 ? Name : Directory + Name;
    std::ifstream In(Path, std::ios::binary);
    if (!In) Refuse("cannot read " + Path);
    InputFiles.push_back(Path);
    Bytes Content((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (In.bad()) Refuse("cannot read " + Path);
    return Content;
}

void PutU32(Bytes& Out, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<unsigned char>(V >> (8 * I)));
}

Bytes PackageInfoFrom(const json& Given) {
    if (!Given.is_object()) Refuse("the package is not an object");
    for (const auto& [Key, Value] : Given.items())
        if (Key != "flags" && Key != "requires" && Key != "contains")
            Refuse("the package has the unknown key \"" + Key + "\"");
    Vcl::TPackageInfo Info;
    for (const auto& Flag : ArrayOf(Given, "flags")) {
        const auto Found = PackageFlags.find(TextOf(Flag, "a package flag"));
        if (Found == PackageFlags.end()) Refuse("unknown package flag " + Flag.dump());
        Info.Flags |= Found->second;
    }
    if (RequiresGiven && Given.contains("requires"))
        Refuse("the package lists \"requires\", which the build gives (the REQUIRES of vcl_add_package): remove it");
    for (const auto& Name : ArrayOf(Given, "requires")) Info.Requires.push_back(TextOf(Name, "a required package"));
    if (RequiresGiven) Info.Requires = GivenRequires;
    for (const auto& Unit : ArrayOf(Given, "contains")) {
        if (!Unit.is_object() || !Unit.contains("name"))
            Refuse("a unit is not given as {\"name\": ..., \"flags\": ...}");
        const json Flags = Unit.value("flags", json(0));
        std::uint64_t Number = 0;
        if (!WholeNumber(Flags, 0xFF, Number))
            Refuse("the flags of unit " + Unit["name"].dump() + " are not a number from 0 to 255: " + Flags.dump());
        Info.Contains.push_back({static_cast<std::uint8_t>(Number), TextOf(Unit["name"], "a unit name")});
    }
    return Vcl::WritePackageInfo(Info);
}

// A form description, parsed as the class library parses it, so that one it
// would refuse is refused here with its line; stored as written. Its resource
// is named after the class of its root object, as ReadForm looks for it.
Bytes FormFrom(const std::string& File, std::string& ClassName) {
    Bytes Content = ReadFile(File);
    try {
        ClassName = Vcl::FormReader::ParseForm(Content.data(), Content.size())->ClassName;
    } catch (const Vcl::FormReader::TParseError& E) {
        Refuse("line " + std::to_string(E.Line) + ": " + E.what());
    }
    return Content;
}

// ClassName receives the class of a form description's root object.
Bytes ContentOf(const json& Resource, std::string& ClassName) {
    const char* Key = nullptr;
    for (const char* Candidate : ContentKeys) {
        if (!Resource.contains(Candidate)) continue;
        if (Key) Refuse(std::string("it has two contents, \"") + Key + "\" and \"" + Candidate + "\"");
        Key = Candidate;
    }
    if (!Key) Refuse("it has no content");
    const json& Value = Resource[Key];
    const std::string What = std::string("its \"") + Key + "\"";
    if (Key == std::string("file")) return ReadFile(TextOf(Value, What));
    if (Key == std::string("form")) return FormFrom(TextOf(Value, What), ClassName);
    if (Key == std::string("text")) {
        const std::string Text = TextOf(Value, What);
        return Bytes(Text.begin(), Text.end());
    }
    if (Key == std::string("utf16")) return Vcl::Tools::Utf16Text(TextOf(Value, What));
    if (Key == std::string("uint32")) {
        std::uint64_t Number = 0;
        if (!WholeNumber(Value, 0xFFFFFFFFu, Number))
            Refuse(What + " is not a number from 0 to 4294967295: " + Value.dump());
        Bytes Out;
        PutU32(Out, static_cast<std::uint32_t>(Number));
        return Out;
    }
    if (Key == std::string("packageinfo")) return PackageInfoFrom(Value);
    if (Key == std::string("icon")) return Vcl::Tools::IconFromXpm(ReadFile(TextOf(Value, What)));
    return Vcl::Tools::VersionRecord(Value);
}

std::string SourceOf(const Bytes& Section, const std::string& Manifest) {
    std::ostringstream Out;
    Out << "// The resource section of a module, compiled by vclres from\n// " << Manifest << ". Do not edit.\n\n"
        << "[[gnu::used, gnu::section(\"vcl_resources\"), gnu::aligned(16)]]\n"
        << "static const unsigned char ResourceSection[" << Section.size() << "] = {";
    for (std::size_t I = 0; I < Section.size(); ++I) {
        if (I % 16 == 0) Out << "\n   ";
        Out << ' ' << static_cast<unsigned>(Section[I]) << ',';
    }
    Out << "\n};\n";
    return Out.str();
}

void WriteIfChanged(const std::string& Path, const std::string& Text);

// A text of a resource script, quoted: the script's paths and names are ASCII.
std::string ScriptText(const std::string& Text) {
    std::string Quoted = "\"";
    for (const char C : Text) {
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) > 0x7E)
            Refuse("a resource script cannot name " + Text + ": it holds characters other than printable ASCII");
        if (C == '"') Quoted += '"';  // a quote is doubled
        Quoted += C;
    }
    return Quoted + "\"";
}

std::string VersionText(const std::array<std::uint16_t, 4>& Version, const char* Separator) {
    std::string Text;
    for (std::size_t I = 0; I < Version.size(); ++I)
        Text += (I ? Separator : "") + std::to_string(Version[I]);
    return Text;
}

// The version record as Windows keeps it: a VERSIONINFO statement.
std::string VersionStatement(const std::string& Name, const Bytes& Record) {
    Vcl::TVersionInfo Info;
    if (const Vcl::TProblem Problem = Vcl::ReadVersionInfo(Record.data(), Record.size(), Info))
        Refuse("its version record: " + Problem.Text());
    char Translation[16];
    std::snprintf(Translation, sizeof Translation, "%04X%04X", Info.Language, Info.CodePage);
    std::ostringstream Out;
    Out << Name << " VERSIONINFO\nFILEVERSION " << VersionText(Info.FileVersion, ",") << "\nPRODUCTVERSION "
        << VersionText(Info.ProductVersion, ",") << "\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \""
        << Translation << "\"\n    BEGIN\n      VALUE \"FileVersion\", \"" << VersionText(Info.FileVersion, ".")
        << "\"\n      VALUE \"ProductVersion\", \"" << VersionText(Info.ProductVersion, ".")
        << "\"\n    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", " << Info.Language << ", "
        << Info.CodePage << "\n  END\nEND\n";
    return Out.str();
}

// The resource script of a Windows module: each resource's bytes in a file
// of their own in Output's folder of data, named in the script; an icon as an
// ICON statement (the compiler makes the group and its image of it), the
// version record as a VERSIONINFO statement.
std::string ScriptOf(const std::vector<Vcl::TResourceInput>& Inputs, const std::string& Manifest,
                     const std::string& Output) {
    const std::string Folder = Output + ".data";
    std::filesystem::create_directories(Folder);
    std::ostringstream Out;
    Out << "// The resources of a module, compiled by vclres from\n// " << Manifest << ". Do not edit.\n\n";
    int Index = 0;
    for (const Vcl::TResourceInput& Input : Inputs) {
        const std::string& Name = Input.Name;
        // A resource script knows a name as a word or a number; a quoted name
        // would run into the text before it.
        const bool Word = !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) {
            return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
        });
        if (!Word) Refuse("a Windows module's resource name is made of letters, digits and '_', not " + Name);
        if (Input.Type == 16 && Input.Data.size() >= 4 && std::equal(Input.Data.begin(), Input.Data.begin() + 4,
                                                                       "VVER")) {
            Out << VersionStatement(Input.Name, Input.Data) << '\n';
            continue;
        }
        const std::string File = Folder + "/" + std::to_string(++Index) + ".bin";
        WriteIfChanged(File, std::string(Input.Data.begin(), Input.Data.end()));
        const std::string Kind = Input.Type == 14 ? "ICON" : Input.Type == 10 ? "RCDATA" : std::to_string(Input.Type);
        Out << Name << ' ' << Kind << ' ' << ScriptText(std::filesystem::absolute(File).string()) << '\n';
    }
    return Out.str();
}

// Writes beside the file and renames, so that a failed write never leaves a
// half-written output behind.
void WriteIfChanged(const std::string& Path, const std::string& Text) {
    {
        std::ifstream In(Path, std::ios::binary);
        const std::string Old((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        if (In && Old == Text) return;
    }
    const std::string Temporary = Path + ".tmp";
    {
        std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
        Out << Text;
        Out.close();
        if (!Out) {
            std::remove(Temporary.c_str());
            Refuse("cannot write " + Path);
        }
    }
    if (std::rename(Temporary.c_str(), Path.c_str()) != 0) {
        std::remove(Temporary.c_str());
        Refuse("cannot write " + Path);
    }
}

// Make's syntax: spaces in names are escaped.
std::string DepfileName(const std::string& Name) {
    std::string Escaped;
    for (const char C : Name) {
        if (C == ' ' || C == '#') Escaped += '\\';
        if (C == '$') Escaped += '$';
        Escaped += C;
    }
    return Escaped;
}

// The names of a comma-separated list; an empty list names none.
std::vector<std::string> ListOf(const std::string& Text) {
    std::vector<std::string> Names;
    if (Text.empty()) return Names;
    std::istringstream In(Text);
    for (std::string Name; std::getline(In, Name, ',');) Names.push_back(Name);
    if (Text.back() == ',') Names.emplace_back();
    return Names;
}

}  // namespace

int main(int ArgC, char** ArgV) {
    std::string Depfile;
    bool Usable = ArgC >= 3 && ArgC % 2 == 1;
    for (int I = 3; Usable && I < ArgC; I += 2) {
        const std::string Option = ArgV[I];
        if (Option == "--depfile" && Depfile.empty())
            Depfile = ArgV[I + 1];
        else if (Option == "--requires" && !RequiresGiven) {
            RequiresGiven = true;
            GivenRequires = ListOf(ArgV[I + 1]);
        } else
            Usable = false;
    }
    if (!Usable) {
        std::fprintf(stderr, "usage: vclres MANIFEST OUTPUT.cpp|OUTPUT.rc [--depfile OUTPUT.d] [--requires NAME,...]\n");
        return 2;
    }
    const std::string Manifest = ArgV[1];
    const std::string Output = ArgV[2];
    try {
        Directory = Manifest.substr(0, Manifest.rfind('/') + 1);
        std::ifstream In(Manifest);
        if (!In) throw std::runtime_error("cannot read " + Manifest);
        const json Given = json::parse(In);
        if (!Given.is_object() || !Given.contains("resources") || !Given["resources"].is_array())
            Refuse("the manifest is not an object with a list \"resources\"");
        std::vector<Vcl::TResourceInput> Inputs;
        for (const auto& Resource : Given["resources"]) {
            // A form description names itself.
            const bool Form = Resource.is_object() && Resource.contains("form");
            if (!Resource.is_object() || (!Resource.contains("name") && !Form))
                Refuse("a resource is not an object with a \"name\": " + Resource.dump());
            std::string Name = Resource.contains("name") ? TextOf(Resource["name"], "a resource name") : "";
            try {
                for (const auto& [Key, Value] : Resource.items())
                    if (Key != "name" && Key != "type" &&
                        std::find(std::begin(ContentKeys), std::end(ContentKeys), Key) == std::end(ContentKeys))
                        Refuse("it has the unknown key \"" + Key + "\"");
                const std::string Type = Resource.contains("type") ? TextOf(Resource["type"], "its type") : "RCDATA";
                const auto Found = ResourceTypes.find(Type);
                if (Found == ResourceTypes.end()) Refuse("unknown resource type " + Type);
                std::string ClassName;
                Bytes Content = ContentOf(Resource, ClassName);
                if (Name.empty()) Name = ClassName;
                Inputs.push_back({Found->second, Name, std::move(Content)});
            } catch (const std::exception& E) {
                std::string Which = Name.empty() ? "" : "resource " + Name + ": ";
                if (Form && Resource["form"].is_string()) Which += "form " + Resource["form"].get<std::string>() + ": ";
                Refuse(Which + E.what());
            }
        }
        const bool Script = Output.size() > 3 && Output.compare(Output.size() - 3, 3, ".rc") == 0;
        if (Script) {
            // The same checks of names as for a section.
            Vcl::WriteResourceDirectory(Inputs);
            WriteIfChanged(Output, ScriptOf(Inputs, Manifest, Output));
        } else {
            WriteIfChanged(Output, SourceOf(Vcl::WriteResourceDirectory(std::move(Inputs)), Manifest));
        }
        if (!Depfile.empty()) {
            std::string Deps = DepfileName(Output) + ":";
            for (const auto& File : InputFiles) Deps += " " + DepfileName(File);
            WriteIfChanged(Depfile, Deps + "\n");
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "vclres: %s: %s\n", Manifest.c_str(), E.what());
        return 1;
    }
    return 0;
}

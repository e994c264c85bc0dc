// vclres: the resource compiler. Reads a module's resource manifest (JSON) and
// writes a C++ source that places the module's resource section into it.
//
//   vclres MANIFEST OUTPUT.cpp [--depfile OUTPUT.d]
//
// The manifest's format is described in docs/resources.md.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Encoders.hpp"
#include "resources/PackageInfo.hpp"
#include "resources/ResourceDirectory.hpp"

namespace {

using nlohmann::json;
using Bytes = std::vector<unsigned char>;

const std::map<std::string, int> ResourceTypes = {
    {"ICON", 3}, {"RCDATA", 10}, {"GROUP_ICON", 14}, {"VERSION", 16}};

const std::map<std::string, std::uint32_t> PackageFlags = {
    {"NeverBuild", Vcl::pfNeverBuild},
    {"RunOnly", Vcl::pfRunOnly},
    {"ProducerCpp", Vcl::pfProducerCpp},
    {"PackageModule", Vcl::pfPackageModule}};

std::string Directory;               // of the manifest; file names are relative to it
std::vector<std::string> InputFiles;  // for the depfile

Bytes ReadFile(const std::string& Name) {
    const std::string Path = Name.rfind('/', 0) == 0 ? Name : Directory + Name;
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    InputFiles.push_back(Path);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void PutU32(Bytes& Out, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<unsigned char>(V >> (8 * I)));
}

Bytes PackageInfoFrom(const json& Spec) {
    Vcl::TPackageInfo Info;
    for (const auto& Flag : Spec.value("flags", json::array())) {
        const auto Found = PackageFlags.find(Flag.get<std::string>());
        if (Found == PackageFlags.end()) throw std::runtime_error("unknown package flag " + Flag.dump());
        Info.Flags |= Found->second;
    }
    for (const auto& Name : Spec.value("requires", json::array())) Info.Requires.push_back(Name.get<std::string>());
    for (const auto& Unit : Spec.value("contains", json::array()))
        Info.Contains.push_back({static_cast<std::uint8_t>(Unit.value("flags", 0)), Unit.at("name").get<std::string>()});
    return Vcl::WritePackageInfo(Info);
}

Bytes ContentOf(const json& Resource) {
    if (Resource.contains("file")) return ReadFile(Resource["file"].get<std::string>());
    if (Resource.contains("text")) {
        const std::string Text = Resource["text"].get<std::string>();
        return Bytes(Text.begin(), Text.end());
    }
    if (Resource.contains("utf16")) return Vcl::Tools::Utf16Text(Resource["utf16"].get<std::string>());
    if (Resource.contains("uint32")) {
        Bytes Out;
        PutU32(Out, Resource["uint32"].get<std::uint32_t>());
        return Out;
    }
    if (Resource.contains("packageinfo")) return PackageInfoFrom(Resource["packageinfo"]);
    if (Resource.contains("icon")) return Vcl::Tools::IconFromXpm(ReadFile(Resource["icon"].get<std::string>()));
    if (Resource.contains("version")) return Vcl::Tools::VersionRecord(Resource["version"]);
    throw std::runtime_error("resource " + Resource.value("name", std::string("?")) + " has no content");
}

std::string SourceOf(const Bytes& Section, const std::string& Manifest) {
    std::ostringstream Out;
    Out << "// The resource section of a module, compiled by vclres from\n// " << Manifest
        << ". Do not edit.\n\n"
        << "[[gnu::used, gnu::section(\"vcl_resources\"), gnu::aligned(16)]]\n"
        << "static const unsigned char ResourceSection[" << Section.size() << "] = {";
    for (std::size_t I = 0; I < Section.size(); ++I) {
        if (I % 16 == 0) Out << "\n   ";
        Out << ' ' << static_cast<unsigned>(Section[I]) << ',';
    }
    Out << "\n};\n";
    return Out.str();
}

void WriteIfChanged(const std::string& Path, const std::string& Text) {
    std::ifstream In(Path, std::ios::binary);
    const std::string Old((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (In && Old == Text) return;
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

}  // namespace

int main(int ArgC, char** ArgV) {
    if (ArgC != 3 && !(ArgC == 5 && std::string(ArgV[3]) == "--depfile")) {
        std::fprintf(stderr, "usage: vclres MANIFEST OUTPUT.cpp [--depfile OUTPUT.d]\n");
        return 2;
    }
    const std::string Manifest = ArgV[1];
    const std::string Output = ArgV[2];
    try {
        Directory = Manifest.substr(0, Manifest.rfind('/') + 1);
        std::ifstream In(Manifest);
        if (!In) throw std::runtime_error("cannot read " + Manifest);
        const json Spec = json::parse(In);
        std::vector<Vcl::TResourceInput> Inputs;
        for (const auto& Resource : Spec.at("resources")) {
            const std::string Type = Resource.value("type", std::string("RCDATA"));
            const auto Found = ResourceTypes.find(Type);
            if (Found == ResourceTypes.end()) throw std::runtime_error("unknown resource type " + Type);
            Inputs.push_back({Found->second, Resource.at("name").get<std::string>(), ContentOf(Resource)});
        }
        WriteIfChanged(Output, SourceOf(Vcl::WriteResourceDirectory(std::move(Inputs)), Manifest));
        if (ArgC == 5) {
            std::string Deps = Output + ":";
            for (const auto& File : InputFiles) Deps += " " + File;
            WriteIfChanged(ArgV[4], Deps + "\n");
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "vclres: %s: %s\n", Manifest.c_str(), E.what());
        return 1;
    }
    return 0;
}

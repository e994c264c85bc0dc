/*
 * Turns one run of the checking program into a TUnloadCheck. CheckUnload starts the child with the
 * package's absolute path, throws EReadError when the child hangs, crashes or fails, and otherwise
 * parses the JSON document from its standard output. The entry offsets in that document are looked
 * up in the modules' own files, which gives each row of the unit table the name of its unit. The
 * causes for staying mapped come from the static report that the caller passes in, not from the
 * child.
 */
#include "UnloadCheck.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/ChildProcess.hpp"

namespace Bplinfo {

namespace {

using nlohmann::json;

// A package's load and unload take milliseconds; one that takes this long hangs.
constexpr auto ChildTimeLimit = std::chrono::seconds(60);

// The child needs no display: it sees Qt's offscreen platform.
Vcl::Platform::TChildRun RunCheckProgram(const std::vector<std::string>& Arguments) {
    try {
        return Vcl::Platform::RunChild(
            Arguments.front(), std::vector<std::string>(Arguments.begin() + 1, Arguments.end()),
            {"QT_QPA_PLATFORM=offscreen"}, static_cast<int>(std::chrono::milliseconds(ChildTimeLimit).count()));
    } catch (const std::runtime_error& E) {
        // Only a child that could not be run ends here; one that ran and went wrong comes back as
        // a TChildRun, which CheckUnload judges.
        throw EReadError(std::string("cannot run the check: ") + E.what());
    }
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string BaseName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// "Fbpl2::Initialize()" names the unit Fbpl2, as does "@@Fbpl2@Initialize".
std::string UnitOf(const std::string& Entry) {
    for (const char* Suffix : {"::Initialize()", "::Finalize()", "@Initialize", "@Finalize"}) {
        const std::size_t Length = std::strlen(Suffix);
        // The strict comparison leaves an entry that is nothing but a suffix uncut, so a unit name
        // cut out here has at least one character.
        if (Entry.size() > Length && Entry.compare(Entry.size() - Length, Length, Suffix) == 0) {
            std::string Unit = Entry.substr(0, Entry.size() - Length);
            return Unit.rfind("@@", 0) == 0 ? Unit.substr(2) : Unit;
        }
    }
    return Entry;
}

std::string Tail(const std::string& Text) {
    return Text.size() > 2000 ? "..." + Text.substr(Text.size() - 2000) : Text;
}

}  // namespace

TUnloadCheck CheckUnload(const TModuleReport& Report, const std::string& CheckProgram) {
    if (!Report.IsPackage())
        throw EReadError(Report.FileName + ": not a package: only a package can be loaded by LoadPackage");
    // A bare name would be looked up beside the checking program.
    std::vector<std::string> Arguments = {CheckProgram, std::filesystem::absolute(Report.FileName).lexically_normal()};
    // Asked for only when the static verdict is that the package stays. If LoadPackage then
    // refuses it, the child opens it with the loader alone, and Stayed() still has something to go
    // by.
    if (!Report.WillUnload()) Arguments.emplace_back("--loader-too");
    const Vcl::Platform::TChildRun Child = RunCheckProgram(Arguments);
    const std::string Errors = Child.Errors.empty() ? std::string() : "; it said: " + Tail(Child.Errors);
    // Tested before the signal, so a child stopped at the limit is reported as hanging even if a
    // signal is what ended it.
    if (Child.TimedOut)
        throw EReadError(Report.FileName + ": the check did not end within " + std::to_string(ChildTimeLimit.count()) +
                         " seconds and was stopped" + Errors);
    if (Child.Signal)
        throw EReadError(Report.FileName + ": the check crashed (" + strsignal(Child.Signal) +
                         ") while loading or unloading the package" + Errors);
    // A package that fails to load or unload still gives exit code 0; the child returns 1 for a
    // file it cannot stat and 2 for wrong usage.
    if (Child.ExitCode != 0)
        throw EReadError(Report.FileName + ": the check failed (exit code " + std::to_string(Child.ExitCode) + ")" +
                         Errors);

    TUnloadCheck Check;
    Check.FileName = Report.FileName;
    try {
        const json Json = json::parse(Child.Output);
        Check.Loaded = Json.at("load").at("ok").get<bool>();
        Check.LoadMessage = Json.at("load").value("message", "");
        // Present only when LoadPackage failed and "--loader-too" was passed.
        if (Json.contains("loader_alone")) {
            Check.LoaderAlone = Json["loader_alone"].at("ok").get<bool>();
            Check.LoaderAloneMessage = Json["loader_alone"].value("message", "");
        }
        if (Json.contains("unload")) {
            Check.Unloaded = Json["unload"].at("ok").get<bool>();
            Check.UnloadMessage = Json["unload"].value("message", "");
        }
        // Absent when neither LoadPackage nor the loader opened the file; it then counts as 0.
        Check.RegionsLoaded = Json.value("regions_loaded", 0);
        Check.RegionsAfter = Json.at("regions_after").get<int>();
        Check.InModuleListAfter = Json.at("in_module_list_after").get<bool>();
        Check.LoaderHoldsAfter = Json.at("loader_holds_after").get<bool>();

        // Each module's file is read once to name the entries it holds.
        std::map<std::string, std::optional<TModuleReport>> Modules;
        for (const json& Row : Json.at("rows")) {
            TRowRun Run;
            Run.Row = Row.at("row").get<int>();
            Run.Initialization = Row.at("initialization").get<bool>();
            Run.Failed = Row.value("failed", false);
            for (const json& Counter : Row.at("counters"))
                Run.Counters.emplace_back(Counter.at(0).get<int>(), Counter.at(1).get<int>());
            if (Row.contains("module")) {
                const std::string Module = Row["module"].get<std::string>();
                Run.Module = BaseName(Module);
                auto [Found, New] = Modules.try_emplace(Module);
                // A module that cannot be read keeps its empty optional, so later rows do not try
                // it again and their Unit stays empty.
                if (New) {
                    try {
                        Found->second = ReadModuleReport(Module);
                    } catch (const EReadError&) {
                    }
                }
                if (Found->second) Run.Unit = UnitOf(FunctionAt(*Found->second, Row.at("offset").get<std::uint64_t>()));
            }
            Check.Rows.push_back(std::move(Run));
        }
    } catch (const json::exception& E) {
        // Covers malformed JSON as well as a missing or wrongly typed member, since at() and get()
        // throw from the same base class.
        throw EReadError(Report.FileName + ": the check's report cannot be read: " + E.what() + Errors);
    }
    for (const Vcl::Platform::TUnloadFinding& Finding : Report.UnloadFindings)
        if (Finding.KeepsMapped) Check.Causes.push_back(Finding);
    return Check;
}

}  // namespace Bplinfo

/*
 * Tries the load and unload of a package in a separate checking program, so that a crash or a hang
 * in the package's own code ends the child and not this process. The child writes JSON lines as it
 * goes; ProgressOf keeps the last stage and the answers so far, and Placed turns them into words
 * when the child dies. If it ends well, CheckUnload copies its report into a TUnloadCheck, reads
 * the files of the modules involved to name their units, and adds the causes already known from
 * the static report. Failures come out as EReadError.
 */
#include "UnloadCheck.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "platform/ChildProcess.hpp"

namespace Bplinfo {

namespace {

using nlohmann::json;

// A package's load and unload take milliseconds; one that takes this long hangs.
constexpr auto ChildTimeLimit = std::chrono::seconds(60);

// The child needs no display: it sees Qt's offscreen platform.
Vcl::Platform::TChildRun RunCheckProgram(const std::vector<std::string>& Arguments) {
    // The first argument is the program itself, so the list must not be empty. The 60 seconds are
    // passed as 60000 milliseconds. A failure to start is rethrown as EReadError, the type that
    // callers already handle for unreadable modules.
    try {
        return Vcl::Platform::RunChild(
            Arguments.front(), std::vector<std::string>(Arguments.begin() + 1, Arguments.end()),
            {"QT_QPA_PLATFORM=offscreen"}, static_cast<int>(std::chrono::milliseconds(ChildTimeLimit).count()));
    } catch (const std::runtime_error& E) {
        throw EReadError(std::string("cannot run the check: ") + E.what());
    }
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
std::string BaseName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// "Fbpl2::Initialize()" names the unit Fbpl2, as does "@@Fbpl2@Initialize".
std::string UnitOf(const std::string& Entry) {
    // Both spellings of an entry are tried: "@@Fbpl2@Initialize" loses "@Initialize", then the
    // leading "@@", which leaves "Fbpl2". An entry that is nothing but a suffix is not cut, and a
    // name that matches none, even an empty one, comes back unchanged.
    for (const char* Suffix : {"::Initialize()", "::Finalize()", "@Initialize", "@Finalize"}) {
        const std::size_t Length = std::strlen(Suffix);
        if (Entry.size() > Length && Entry.compare(Entry.size() - Length, Length, Suffix) == 0) {
            std::string Unit = Entry.substr(0, Entry.size() - Length);
            return Unit.rfind("@@", 0) == 0 ? Unit.substr(2) : Unit;
        }
    }
    return Entry;
}

// Keeps the end, where the last words before a failure stand, and marks the cut with dots.
std::string Tail(const std::string& Text) {
    return Text.size() > 2000 ? "..." + Text.substr(Text.size() - 2000) : Text;
}

// What the child said as it went, line by line: the last thing it was about
// to do, what LoadPackage and UnloadPackage had said by then, and its report
// once it wrote one. A line cut short by a death is left out.
struct TProgress {
    std::string Stage;
    // Null until the child has reported the call; Said takes anything but an object as "no answer
    // yet".
    json Load, Unload;
    std::optional<json> Report;
};

TProgress ProgressOf(const std::string& Output) {
    TProgress Progress;
    std::size_t Start = 0;
    for (std::size_t End; (End = Output.find('\n', Start)) != std::string::npos; Start = End + 1) {
        // Parsing without exceptions gives a discarded value for text that is not JSON, so
        // whatever else gets printed on the same stream is skipped. Later lines overwrite earlier
        // ones: "loading", then "unloading" with a load answer, leaves the stage "unloading" and
        // that answer in Load.
        const json Line = json::parse(Output.substr(Start, End - Start), nullptr, false);
        if (!Line.is_object()) continue;
        // Each key is tested first, since reading a missing key of a const JSON object with [] is
        // undefined.
        if (Line.contains("report")) Progress.Report = Line["report"];
        if (!Line.contains("stage") || !Line["stage"].is_string()) continue;
        Progress.Stage = Line["stage"].get<std::string>();
        if (Line.contains("load")) Progress.Load = Line["load"];
        if (Line.contains("unload")) Progress.Unload = Line["unload"];
    }
    return Progress;
}

// Where the child was when it died, in words.
std::string Where(const std::string& Stage) {
    static const std::map<std::string, std::string> Places = {
        {"loading", "while LoadPackage was loading it"},
        {"unloading", "while UnloadPackage was unloading it"},
        {"opening alone", "while the dynamic loader alone was opening it"},
        {"module list alone", "while walking the module list, the file opened by the dynamic loader alone"},
        {"initializing alone", "while its \"Initialize\" ran, the file opened by the dynamic loader alone"},
        {"finalizing alone", "while its \"Finalize\" ran, the file opened by the dynamic loader alone"},
        {"closing alone", "while the dynamic loader alone was closing it"},
        {"regions", "after the unload, while looking for regions of the file still mapped"},
        {"module list", "after the unload, while walking the module list"},
        {"loader", "after the unload, while asking the dynamic loader whether it still holds the file"},
        {"exiting", "at the exit of the checking program, after its report"},
    };
    // An empty stage, when the child died before its first line, ends up here as does an unknown
    // one.
    const auto Found = Places.find(Stage);
    return Found != Places.end() ? Found->second : "before it began to load the package";
}

// What a call had said, or that it had not returned.
std::string Said(const char* Call, const json& Outcome, const char* Done, const char* Failed) {
    // An empty result tells Placed to leave the call out.
    if (!Outcome.is_object()) return std::string();
    if (Outcome.value("ok", false)) return std::string(Call) + " had " + Done;
    return std::string(Call) + " had " + Failed + ": " + Outcome.value("message", "");
}

// Where the child died, and what the calls had said by then.
std::string Placed(const TProgress& Progress) {
    // With the stage "regions" and both calls successful, the text ends in "; LoadPackage had
    // loaded it, UnloadPackage had returned". A call that is still running is named by the stage,
    // as no answer from it can exist yet.
    std::string Text = Where(Progress.Stage);
    std::vector<std::string> Calls;
    if (Progress.Stage == "loading")
        Calls.push_back("LoadPackage had not returned");
    else if (std::string Load = Said("LoadPackage", Progress.Load, "loaded it", "refused it"); !Load.empty())
        Calls.push_back(std::move(Load));
    if (Progress.Stage == "unloading")
        Calls.push_back("UnloadPackage had not returned");
    else if (std::string Unload = Said("UnloadPackage", Progress.Unload, "returned", "failed"); !Unload.empty())
        Calls.push_back(std::move(Unload));
    for (std::size_t I = 0; I < Calls.size(); ++I) Text += (I == 0 ? "; " : ", ") + Calls[I];
    return Text;
}

}  // namespace

TUnloadCheck CheckUnload(const TModuleReport& Report, const std::string& CheckProgram) {
    if (!Report.IsPackage())
        throw EReadError(Report.FileName + ": not a package: only a package can be loaded by LoadPackage");
    // A bare name would be looked up beside the checking program.
    std::vector<std::string> Arguments = {CheckProgram, std::filesystem::absolute(Report.FileName).lexically_normal()};
    if (!Report.WillUnload()) Arguments.emplace_back("--loader-too");
    const Vcl::Platform::TChildRun Child = RunCheckProgram(Arguments);
    const std::string Errors = Child.Errors.empty() ? std::string() : "; it said: " + Tail(Child.Errors);
    // Read before the outcome is judged, because the messages below need to tell how far the child
    // came.
    const TProgress Progress = ProgressOf(Child.Output);
    // Tested before the signal, so that a child stopped for taking too long is told as a hang and
    // not as a crash.
    if (Child.TimedOut)
        throw EReadError(Report.FileName + ": the check did not end within " + std::to_string(ChildTimeLimit.count()) +
                         " seconds and was stopped " + Placed(Progress) + Errors);
    // A report already written does not help here: a child that dies while exiting has sent one,
    // and the check still fails.
    if (Child.Signal)
        throw EReadError(Report.FileName + ": the check crashed (" + strsignal(Child.Signal) + ") " + Placed(Progress) +
                         Errors);
    if (Child.ExitCode != 0)
        throw EReadError(Report.FileName + ": the check failed (exit code " + std::to_string(Child.ExitCode) + ") " +
                         Placed(Progress) + Errors);
    if (!Progress.Report) throw EReadError(Report.FileName + ": the check ended without its report" + Errors);

    TUnloadCheck Check;
    Check.FileName = Report.FileName;
    // Entries read with at() are required and throw when missing; those read with value() or after
    // contains() are optional and keep a default. Either kind of damage ends in the handler below
    // as an EReadError.
    try {
        const json& Json = *Progress.Report;
        Check.Loaded = Json.at("load").at("ok").get<bool>();
        Check.LoadMessage = Json.at("load").value("message", "");
        if (Json.contains("loader_alone")) {
            Check.LoaderAlone = Json["loader_alone"].at("ok").get<bool>();
            Check.LoaderAloneMessage = Json["loader_alone"].value("message", "");
        }
        Check.NotAloneBecause = Json.value("not_alone", "");
        if (Json.contains("unload")) {
            Check.Unloaded = Json["unload"].at("ok").get<bool>();
            Check.UnloadMessage = Json["unload"].value("message", "");
        }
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
                // A module that cannot be read stays in the map without a report, so it is not
                // tried again for its other rows. Their units stay empty and the text shows "?".
                // The key is the full path, which keeps files of the same name in different
                // directories apart.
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
        throw EReadError(Report.FileName + ": the check's report cannot be read: " + E.what() + Errors);
    }
    // Taken from the static report whatever the child found; the output shows them only if the
    // file stayed.
    for (const Vcl::Platform::TUnloadFinding& Finding : Report.UnloadFindings)
        if (Finding.KeepsMapped) Check.Causes.push_back(Finding);
    return Check;
}

}  // namespace Bplinfo

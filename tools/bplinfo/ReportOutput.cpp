/*
 * Renders two results, the static reading of a module and the outcome of trying its unload, each
 * once as text and once as JSON. In the module's text, Field and More share one label width, so
 * the first line of a list carries the label and the others line up under its value. The JSON
 * builders keep their keys in the order of assignment and mark what is absent with null or an
 * empty array, where the text says "none" or drops the line. The functions keep no state between
 * calls.
 */
#include "ReportOutput.hpp"

#include <iomanip>
#include <string>

#include "text/Cp1251.hpp"

namespace Bplinfo {

namespace {

using nlohmann::ordered_json;

std::string Version(const std::array<std::uint16_t, 4>& Numbers) {
    return std::to_string(Numbers[0]) + "." + std::to_string(Numbers[1]) + "." + std::to_string(Numbers[2]) + "." +
           std::to_string(Numbers[3]);
}

// An empty Out stands for "nothing joined yet", so the separator goes only between names: {"A",
// "B"} with ", " gives "A, B", and an empty list gives an empty string.
std::string Spaced(const std::vector<std::string>& Names, const char* Between) {
    std::string Out;
    for (const std::string& Name : Names) Out += (Out.empty() ? "" : Between) + Name;
    return Out;
}

// Each line after the first of a field starts under its value.
constexpr int LabelWidth = 13;

// setw holds for the next output only, so it pads the label and leaves the value alone, while
// std::left stays set on the caller's stream. "Flags" gets 8 spaces to reach 13; a label of more
// than 13 letters would push its value out of line with what More writes.
void Field(std::ostream& Out, const char* Label, const std::string& Value) {
    Out << std::left << std::setw(LabelWidth) << Label << Value << '\n';
}

void More(std::ostream& Out, const std::string& Value) { Out << std::string(LabelWidth, ' ') << Value << '\n'; }

// The test for a program comes first, so package flags in a program do not turn it into a package.
// ToJson picks "kind" in the same order; change both together.
std::string WhatItIs(const TModuleReport& Report) {
    if (Report.IsProgram) return "a program";
    if (Report.IsPackage()) return "a package";
    return "a library of the class library, no package";
}

// Imported wins over Code. Each of the three words has 8 letters, which is what the 9-wide column
// in WriteText relies on.
std::string ExportKind(const TExport& Export) {
    if (Export.Imported) return "imported";
    return Export.Code ? "function" : "variable";
}

// At least one space follows the text, so columns never run together: "abc" at width 5 gets two
// spaces, while "abcdef" at width 5 overflows its column and still gets one.
std::string Padded(const std::string& Text, std::size_t Width) {
    return Text.size() >= Width ? Text + " " : Text + std::string(Width - Text.size(), ' ');
}

// Value is evaluated by the caller before Has is looked at, so callers must pass value_or with a
// fallback instead of dereferencing an empty optional. The fallback never reaches the output: null
// means absent, while an empty description stays "".
ordered_json Nullable(bool Has, ordered_json Value) { return Has ? std::move(Value) : ordered_json(nullptr); }

}  // namespace

// The order of the sections is fixed, and most of them print a line even when there is nothing to
// show, so that a reader can tell "none" from a section left out.
void WriteText(std::ostream& Out, const TModuleReport& Report) {
    Out << Report.FileName << ": " << WhatItIs(Report) << '\n';
    Field(Out, "Description", Report.Description ? "\"" + *Report.Description + "\"" : "none");
    if (Report.PackageInfo) {
        const Vcl::TPackageInfo& Info = *Report.PackageInfo;
        Field(Out, "Flags", Hex(Info.Flags, 8) + " " + Spaced(PackageFlagNames(Info.Flags), " "));
        Field(Out, "Requires", Info.Requires.empty() ? "nothing" : Spaced(Info.Requires, ", "));
        // The widest name is needed before the first line can be written, hence a pass of its own
        // over the units.
        std::size_t Width = 0;
        for (const Vcl::TPackageUnit& Unit : Info.Contains) Width = std::max(Width, Unit.Name.size());
        for (std::size_t I = 0; I < Info.Contains.size(); ++I) {
            const Vcl::TPackageUnit& Unit = Info.Contains[I];
            // A unit without flags shows a plain "0"; otherwise the hex value is followed by the
            // names of the flags.
            const std::string Flags =
                Unit.Flags ? Hex(Unit.Flags, 2) + " " + Spaced(UnitFlagNames(Unit.Flags), " ") : "0";
            const std::string Number = std::to_string(I + 1) + ".";
            // The digits of the highest number plus one for the dot. With 12 units the width is 3,
            // so "1." gets one leading space and "12." none. I + 1 never exceeds the size, so the
            // subtraction below cannot wrap around.
            const std::size_t NumberWidth = std::to_string(Info.Contains.size()).size() + 1;
            const std::string Line =
                std::string(NumberWidth - Number.size(), ' ') + Number + " " + Padded(Unit.Name, Width + 1) + Flags;
            // Only the first unit carries the label; the others are indented to stand under it.
            I == 0 ? Field(Out, "Contains", Line) : More(Out, Line);
        }
        // The loop prints the label with its first unit, so without units the label has to be
        // written here.
        if (Info.Contains.empty()) Field(Out, "Contains", "no units");
    } else {
        Field(Out, "PACKAGEINFO", "none");
    }
    // Shown in decimal and in hex, as 12 would be "12 (0x0000000C)". A value of 0 is still a value
    // and is not reported as "none".
    Field(Out, "Options",
          Report.Options ? std::to_string(*Report.Options) + " (" + Hex(*Report.Options, 8) + ")" : "none");
    if (Report.Version)
        Field(Out, "Version",
              "file " + Version(Report.Version->FileVersion) + ", product " + Version(Report.Version->ProductVersion) +
                  ", language " + Hex(Report.Version->Language, 4) + ", code page " +
                  std::to_string(Report.Version->CodePage));
    else
        Field(Out, "Version", "none");
    // Unlike the fields above, this one is left out when it is empty.
    if (!Report.Needed.empty()) Field(Out, "Needs", Spaced(Report.Needed, ", "));

    for (std::size_t I = 0; I < Report.Resources.size(); ++I) {
        const TResource& Resource = Report.Resources[I];
        const std::string Line = Padded(ResourceTypeName(Resource.Type), 11) + Padded(Resource.Name, 16) +
                                 std::to_string(Resource.Data.size()) + " bytes" +
                                 (Resource.IsForm ? ", form description" : "");
        // The widths 11 and 16 are fixed, not measured: a longer type or resource name moves the
        // rest of its own line to the right and leaves the other lines alone.
        I == 0 ? Field(Out, "Resources", Line) : More(Out, Line);
    }
    if (Report.Resources.empty()) Field(Out, "Resources", "none");

    std::size_t Width = 0;
    for (const TExport& Export : Report.Exports) Width = std::max(Width, Export.Name.size());
    for (std::size_t I = 0; I < Report.Exports.size(); ++I) {
        const TExport& Export = Report.Exports[I];
        const std::string Line =
            Padded(Vcl::Cp1251ToUtf8(Export.Name), Width + 1) + Padded(ExportKind(Export), 9) + Export.Symbol;
        // Names are converted to UTF-8 for display, while Symbol is written as it is and may be
        // empty, which leaves the line ending after the kind.
        I == 0 ? Field(Out, "Exports", Line) : More(Out, Line);
    }
    if (Report.Exports.empty()) Field(Out, "Exports", "none");
    // Continues the export list under the same label, so it has to stay directly after it.
    if (Report.ShadowedExports)
        More(Out, Report.ShadowedExports == 1
                      ? "1 more row repeats the name of an earlier row; GetProcAddress never answers with it"
                      : std::to_string(Report.ShadowedExports) +
                            " more rows repeat names of earlier rows; GetProcAddress never answers with them");

    // A program gets no verdict from WillUnload, since it is not something that another process
    // unloads.
    if (Report.IsProgram)
        Field(Out, "Unload", "a program: it stays until it ends");
    else
        Field(Out, "Unload",
              Report.WillUnload() ? "will unload: nothing in the file keeps it mapped"
                                  : "will NOT unload: it stays mapped after it is unloaded");
    // Harmless findings are listed as well, so a module that will unload can still have lines
    // here. They follow the Unload field because More gives them no label of their own.
    for (const Vcl::Platform::TUnloadFinding& Finding : Report.UnloadFindings)
        More(Out, std::string(Finding.KeepsMapped ? "keeps it: " : "harmless: ") + FindingDetail(Finding));
    // Only a fault is shown: a sound table needs no line.
    for (std::size_t I = 0; I < Report.UnitFaults.size(); ++I)
        I == 0 ? Field(Out, "Unit table", FaultText(Report.UnitFaults[I])) : More(Out, FaultText(Report.UnitFaults[I]));
}

// Keys are always present, with null or an empty array for what is absent, so a script can read
// them without testing first. The exception is "unit_table_faults", which must be tested for.
ordered_json ToJson(const TModuleReport& Report) {
    ordered_json Json;
    Json["file"] = Report.FileName;
    Json["kind"] = Report.IsProgram ? "program" : Report.IsPackage() ? "package" : "library";
    Json["description"] = Nullable(Report.Description.has_value(), Report.Description.value_or(""));
    if (Report.PackageInfo) {
        ordered_json Info;
        Info["flags"] = Report.PackageInfo->Flags;
        Info["flag_names"] = PackageFlagNames(Report.PackageInfo->Flags);
        Info["requires"] = Report.PackageInfo->Requires;
        // Set to an array before the loop: without this a package that has no units would not get
        // the key at all, where a script expects an empty list.
        Info["contains"] = ordered_json::array();
        for (const Vcl::TPackageUnit& Unit : Report.PackageInfo->Contains)
            Info["contains"].push_back(
                {{"name", Unit.Name}, {"flags", Unit.Flags}, {"flag_names", UnitFlagNames(Unit.Flags)}});
        Json["packageinfo"] = std::move(Info);
    } else {
        Json["packageinfo"] = nullptr;
    }
    // Null and 0 differ here: null means that the module has no options, 0 that it has them with
    // no bit set.
    Json["options"] = Nullable(Report.Options.has_value(), Report.Options.value_or(0));
    if (Report.Version)
        Json["version"] = {{"file", Version(Report.Version->FileVersion)},
                           {"product", Version(Report.Version->ProductVersion)},
                           {"language", Report.Version->Language},
                           {"code_page", Report.Version->CodePage}};
    else
        Json["version"] = nullptr;
    Json["needs"] = Report.Needed;
    Json["resources"] = ordered_json::array();
    // An object keyed by resource name, so a script can fetch one form directly; a later form of
    // the same name replaces an earlier one.
    Json["forms"] = ordered_json::object();
    for (const TResource& Resource : Report.Resources) {
        // Only the size of the data goes out. The content is given for forms alone, under "forms".
        Json["resources"].push_back({{"type", Resource.Type},
                                     {"kind", ResourceTypeName(Resource.Type)},
                                     {"name", Resource.Name},
                                     {"size", Resource.Data.size()},
                                     {"form", Resource.IsForm}});
        // Form descriptions are 8-bit text in the module's code page.
        if (Resource.IsForm)
            Json["forms"][Resource.Name] = Vcl::Cp1251ToUtf8(
                std::string_view(reinterpret_cast<const char*>(Resource.Data.data()), Resource.Data.size()));
    }
    // An imported row gets a null address, so that the default 0 in TExport is not taken for a
    // place in this module. The name is converted because the JSON library refuses by default to
    // write out a string that is not valid UTF-8.
    Json["exports"] = ordered_json::array();
    for (const TExport& Export : Report.Exports)
        Json["exports"].push_back(
            {{"name", Vcl::Cp1251ToUtf8(Export.Name)},
             {"kind", ExportKind(Export)},
             {"symbol", Export.Symbol},
             {"address", Export.Imported ? ordered_json(nullptr) : ordered_json(Export.Address)}});
    Json["shadowed_exports"] = Report.ShadowedExports;
    ordered_json Unload;
    Unload["will_unload"] = Report.WillUnload();
    Unload["findings"] = ordered_json::array();
    for (const Vcl::Platform::TUnloadFinding& Finding : Report.UnloadFindings) {
        // The findings hold mangled names; scripts get the readable form.
        ordered_json Names = ordered_json::array();
        for (const std::string& Name : Finding.Names) Names.push_back(Demangled(Name));
        Unload["findings"].push_back({{"what", FindingName(Finding.What)},
                                      {"keeps_mapped", Finding.KeepsMapped},
                                      {"names", std::move(Names)},
                                      {"detail", FindingDetail(Finding)}});
    }
    Json["unload"] = std::move(Unload);
    // As in the text, only when there is one.
    if (!Report.UnitFaults.empty()) {
        Json["unit_table_faults"] = ordered_json::array();
        for (const TUnitFault& Fault : Report.UnitFaults)
            Json["unit_table_faults"].push_back(
                {{"package", Fault.Package}, {"units", Fault.Units}, {"detail", FaultText(Fault)}});
    }
    return Json;
}

}  // namespace Bplinfo

namespace Bplinfo {

namespace {

// One pair for each change seen: {(0, 1), (1, 2)} gives "0 -> 1, 1 -> 2".
std::string Counter(const TRowRun& Run) {
    if (Run.Counters.empty()) return "no counter";
    std::string Out;
    for (const auto& [Before, After] : Run.Counters)
        Out += (Out.empty() ? "" : ", ") + std::to_string(Before) + " -> " + std::to_string(After);
    return Out;
}

// The count of regions while loaded is given with "gone" to show that there was something to lose.
// When the file stayed, the region count is always named and the two other traces only where they
// were found.
std::string Aftermath(const TUnloadCheck& Check) {
    if (Check.Gone())
        return "gone: no region of the file is mapped (" + std::to_string(Check.RegionsLoaded) +
               " were while it was loaded), it has no module-list entry, the dynamic loader no longer holds it";
    std::string Out = "STAYED: " + std::to_string(Check.RegionsAfter) + " regions of the file are still mapped";
    if (Check.InModuleListAfter) Out += ", it is still in the module list";
    if (Check.LoaderHoldsAfter) Out += ", the dynamic loader still holds it";
    return Out;
}

}  // namespace

// Writes the verdict on the load, then the table of rows that ran, then what the dynamic loader
// alone did if LoadPackage refused the file, and last what was left after the unload.
void WriteText(std::ostream& Out, const TUnloadCheck& Check) {
    Out << Check.FileName << ": ";
    if (Check.Loaded)
        Out << "loaded by LoadPackage, "
            << (Check.Unloaded ? "unloaded by UnloadPackage" : "UnloadPackage failed: " + Check.UnloadMessage) << '\n';
    else
        Out << "LoadPackage refused it: " << Check.LoadMessage << '\n';
    if (!Check.Rows.empty()) {
        // The starting widths are the lengths of the headings "Unit" and "Entry of", so short
        // names cannot make a column narrower than its heading.
        std::size_t UnitWidth = 4, ModuleWidth = 8;
        for (const TRowRun& Run : Check.Rows) {
            UnitWidth = std::max(UnitWidth, Run.Unit.size());
            ModuleWidth = std::max(ModuleWidth, Run.Module.size());
        }
        Out << "Unit table as it ran:\n";
        // "initialization" has 14 letters, so 15 leaves one space after it. The rows below must
        // use the same widths as this heading.
        Out << "  " << Padded("", 15) << Padded("Row", 5) << Padded("Unit", UnitWidth + 2)
            << Padded("Entry of", ModuleWidth + 2) << "Counter\n";
        for (const TRowRun& Run : Check.Rows) {
            std::string Row = std::to_string(Run.Row);
            // An empty unit or module is shown as "?", so that the columns keep their places; the
            // JSON keeps the empty string.
            Out << "  " << Padded(Run.Initialization ? "initialization" : "finalization", 15) << Padded(Row, 5)
                << Padded(Run.Unit.empty() ? "?" : Run.Unit, UnitWidth + 2)
                << Padded(Run.Module.empty() ? "?" : Run.Module, ModuleWidth + 2) << Counter(Run)
                << (Run.Failed ? ", FAILED" : "") << '\n';
        }
    }
    // At most one of these lines appears, and only after a refused load: the loader opened the
    // file, refused it too, or was not tried for the reason given.
    if (!Check.Loaded && Check.LoaderAlone)
        Out << "Opened by the dynamic loader alone, initialized, finalized and closed, to see what a load would have "
               "left behind:\n";
    else if (!Check.Loaded && !Check.LoaderAloneMessage.empty())
        Out << "The dynamic loader refused it too: " << Check.LoaderAloneMessage << '\n';
    else if (!Check.Loaded && !Check.NotAloneBecause.empty())
        Out << "Not opened by the dynamic loader alone: " << Check.NotAloneBecause << '\n';
    // If the file was opened neither way, there was no unload whose result could be told.
    if (Check.Loaded || Check.LoaderAlone) {
        Out << "After the unload: " << Aftermath(Check) << '\n';
        if (Check.Stayed()) {
            if (Check.Causes.empty()) Out << "What kept it: nothing that the file shows (another module may hold it)\n";
            for (const Vcl::Platform::TUnloadFinding& Cause : Check.Causes)
                Out << "What kept it: " << FindingDetail(Cause) << '\n';
        }
    }
}

// The messages are null where they do not apply, so an empty string can only mean that a failed
// call gave no text.
ordered_json ToJson(const TUnloadCheck& Check) {
    ordered_json Json;
    Json["file"] = Check.FileName;
    Json["loaded"] = Check.Loaded;
    Json["load_message"] = Check.Loaded ? ordered_json(nullptr) : ordered_json(Check.LoadMessage);
    Json["loader_alone"] = Check.LoaderAlone;
    Json["not_alone_because"] =
        Check.NotAloneBecause.empty() ? ordered_json(nullptr) : ordered_json(Check.NotAloneBecause);
    Json["unloaded"] = Check.Unloaded;
    // Null also when the load was refused, because UnloadPackage then had nothing to unload.
    Json["unload_message"] =
        Check.Unloaded || !Check.Loaded ? ordered_json(nullptr) : ordered_json(Check.UnloadMessage);
    Json["rows"] = ordered_json::array();
    for (const TRowRun& Run : Check.Rows) {
        ordered_json Counters = ordered_json::array();
        // Each pair becomes an object with named members, so a script need not know which number
        // comes first.
        for (const auto& [Before, After] : Run.Counters) Counters.push_back({{"before", Before}, {"after", After}});
        Json["rows"].push_back({{"phase", Run.Initialization ? "initialization" : "finalization"},
                                {"row", Run.Row},
                                {"unit", Run.Unit},
                                {"module", Run.Module},
                                {"counters", std::move(Counters)},
                                {"failed", Run.Failed}});
    }
    Json["regions_loaded"] = Check.RegionsLoaded;
    Json["regions_after"] = Check.RegionsAfter;
    Json["in_module_list_after"] = Check.InModuleListAfter;
    Json["loader_holds_after"] = Check.LoaderHoldsAfter;
    Json["gone"] = Check.Gone();
    Json["kept_by"] = ordered_json::array();
    // CheckUnload fills Causes from the file whatever the outcome was. Without this test a package
    // that is gone would be listed with reasons for staying.
    if (Check.Stayed())
        for (const Vcl::Platform::TUnloadFinding& Cause : Check.Causes)
            Json["kept_by"].push_back({{"what", FindingName(Cause.What)}, {"detail", FindingDetail(Cause)}});
    return Json;
}

}  // namespace Bplinfo

// DorvBench: the in-process pairs, in a program made of the host's units with
// the host's unit table and resources, so that the module list holds what it
// holds in Dorvexe. Ends with the table of the pairs and their ratio lines.
#include <benchmark/benchmark.h>
#include <vcl.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Fbpl1.h"
#include "Fmain.h"
#include "Leupfun.h"
#include "Ratios.hpp"

// The host's units, whose entries only count: the program's unit table library has them.
DECLARE_UNIT(Leupfun)
DECLARE_UNIT(Fmain)

namespace {
const PackageUnitEntry UnitRows[] = {
    CLASS_LIBRARY_UNITS,
    UNIT_ENTRIES(Fbpl1),
    UNIT_ENTRIES(Leupfun),
    UNIT_ENTRIES(Fmain),
};
}  // namespace

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

namespace {

// Keeps the medians of every pair's counters over its repetitions (the only
// run's counters when it ran once), and passes everything on to the console.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    TMedianReporter() : ConsoleReporter(OO_None) {}

    struct TResult {
        double OursNs = NAN, FloorNs = NAN, Ratio = NAN;
    };

    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) {
            if (R.error_occurred) continue;
            const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
            const bool Only = R.run_type == Run::RT_Iteration && R.repetitions <= 1;
            if (!Median && !Only) continue;
            TResult& Result = Results[R.run_name.function_name];
            const auto Value = [&R](const char* Name) {
                const auto Found = R.counters.find(Name);
                return Found == R.counters.end() ? NAN : static_cast<double>(Found->second.value);
            };
            Result.OursNs = Value("ours_ns");
            Result.FloorNs = Value("floor_ns");
            Result.Ratio = Value("ratio");
        }
        ConsoleReporter::ReportRuns(Runs);
    }

    TResult Result(const std::string& Name) const {
        const auto Found = Results.find(Name);
        return Found == Results.end() ? TResult() : Found->second;
    }

private:
    std::map<std::string, TResult> Results;
};

std::vector<Bench::TRatioRow> RowsOf(const TMedianReporter& Reporter, Bench::TGroup Group) {
    std::vector<Bench::TRatioRow> Rows;
    for (const Bench::TPairInfo& Pair : Bench::Pairs()) {
        if (Pair.Group != Group) continue;
        const TMedianReporter::TResult R = Reporter.Result(Pair.Name);
        const double Scale = R.FloorNs >= 10000 ? 1000 : 1;
        Bench::TRatioRow Row;
        Row.Name = Pair.Name;
        Row.Ours = Pair.Ours;
        Row.Floor = Pair.Floor;
        Row.OursValue = R.OursNs / Scale;
        Row.FloorValue = R.FloorNs / Scale;
        Row.Ratio = R.Ratio;
        Row.Unit = Scale > 1 ? "us" : "ns";
        Row.Goal = Pair.Goal;
        Rows.push_back(Row);
    }
    return Rows;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::vector<std::string> Arguments;
    for (int I = 0; I <= ParamCount(); ++I) Arguments.emplace_back(ParamStr(I).c_str());
    std::vector<char*> ArgV;
    for (std::string& A : Arguments) ArgV.push_back(A.data());
    int ArgC = static_cast<int>(ArgV.size());
    benchmark::Initialize(&ArgC, ArgV.data());
    if (benchmark::ReportUnrecognizedArguments(ArgC, ArgV.data())) return 1;

    // The runs themselves go to standard error; standard output gets the table.
    TMedianReporter Reporter;
    Reporter.SetOutputStream(&std::cerr);
    Reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    std::vector<Bench::TRatioRow> All;
    const auto Print = [&All](const char* Title, const std::vector<Bench::TRatioRow>& Rows) {
        Bench::PrintTable(Title, Rows);
        All.insert(All.end(), Rows.begin(), Rows.end());
    };
    Print("Packages and the module list (ours and floor: medians of the repetitions; ratio: the median ratio)",
          RowsOf(Reporter, Bench::TGroup::Modules));
    // The walk passes the packages and stops at the program.
    const TMedianReporter::TResult Walk = Reporter.Result("module-list-1000");
    std::printf(
        "  the module list walk over 1000 packages: %.2f ns a step, where a step whose lookup does nothing "
        "takes %.2f ns\n\n",
        Walk.OursNs / 1001, Walk.FloorNs / 1001);
    Print("AnsiString against std::string (short: \"i = 12\", filename: 40 characters, kib: 1024 characters)",
          RowsOf(Reporter, Bench::TGroup::Texts));
    Print("Building the host's main window, not shown", RowsOf(Reporter, Bench::TGroup::Forms));
    Bench::PrintRatioLines(All);
    // A pair without a result failed to run: that is the one thing a run
    // with a tiny time can tell.
    int Failed = 0;
    for (const Bench::TRatioRow& Row : All)
        if (std::isnan(Row.Ratio)) {
            std::fprintf(stderr, "DorvBench: the pair %s gave no result\n", Row.Name.c_str());
            ++Failed;
        }
    return Failed ? 1 : 0;
}

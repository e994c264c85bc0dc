// What the in-process benchmarks share: where the modules lie, failures
// reported to Google Benchmark instead of thrown through it, and pairs.
//
// A pair times our side and its floor in the same benchmark run, taking turns
// batch by batch (in both orders), so that a noisy shared machine slows both
// alike; each repetition reports both sides and their ratio as counters.
#pragma once

#include <benchmark/benchmark.h>
#include <vcl.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

// The directory of the bench program, with a trailing '/': every module is
// built beside it.
std::string ModuleDirectory();

// Runs Body; an exception ends the benchmark with its text.
template <class F>
bool Guard(benchmark::State& State, F&& Body) {
    try {
        Body();
        return true;
    } catch (const Exception& E) {
        State.SkipWithError(E.Message.c_str());
    } catch (const std::exception& E) {
        State.SkipWithError(E.what());
    }
    return false;
}

enum class TGroup { Modules, Texts, Forms };

struct TPairInfo {
    TGroup Group;
    std::string Name;
    std::string Ours;   // what our side is
    std::string Floor;  // what the floor is made of
    double Goal;        // 0: reported only
};

// Every pair, in the order of registration.
std::vector<TPairInfo>& Pairs();

// Times Batch calls of Ours, then Batch calls of Floor (the other way round
// every second iteration), and reports the time of one call of each, in
// nanoseconds, and their ratio.
template <class TOurs, class TFloor>
void RunPair(benchmark::State& State, int Batch, TOurs&& Ours, TFloor&& Floor) {
    using TClock = std::chrono::steady_clock;
    double OursNs = 0, FloorNs = 0;
    long long Calls = 0;
    bool OursFirst = true;
    const auto Time = [Batch](auto& Body) {
        const auto Start = TClock::now();
        for (int I = 0; I < Batch; ++I) Body();
        return std::chrono::duration<double, std::nano>(TClock::now() - Start).count();
    };
    for (auto _ : State) {
        if (OursFirst) {
            OursNs += Time(Ours);
            FloorNs += Time(Floor);
        } else {
            FloorNs += Time(Floor);
            OursNs += Time(Ours);
        }
        OursFirst = !OursFirst;
        Calls += Batch;
    }
    if (Calls == 0 || FloorNs <= 0) return;
    State.counters["ours_ns"] = OursNs / static_cast<double>(Calls);
    State.counters["floor_ns"] = FloorNs / static_cast<double>(Calls);
    State.counters["ratio"] = OursNs / FloorNs;
}

// Registers a pair; Body sets up, calls RunPair and cleans up.
void AddPair(TGroup Group, const std::string& Name, const std::string& Ours, const std::string& Floor, double Goal,
             std::function<void(benchmark::State&)> Body);

}  // namespace Bench

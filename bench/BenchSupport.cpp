/*
 * Keeps a list of pairs and registers each one's body with Google Benchmark under the same name,
 * which links the two.
 */
#include "BenchSupport.hpp"

#include "platform/ProcessImage.hpp"

namespace Bench {

std::string ModuleDirectory() { return Vcl::Platform::ExecutableDirectory(); }

std::vector<TPairInfo>& Pairs() {
    // Built on first call, so static initializers in other files can already add pairs; never
    // deleted, so no exit-time destructor runs.
    static std::vector<TPairInfo>* const List = new std::vector<TPairInfo>;
    return *List;
}

void AddPair(TGroup Group, const std::string& Name, const std::string& Ours, const std::string& Floor, double Goal,
             std::function<void(benchmark::State&)> Body) {
    Pairs().push_back({Group, Name, Ours, Floor, Goal});
    benchmark::RegisterBenchmark(Name.c_str(), [Body](benchmark::State& State) { Body(State); });
}

}  // namespace Bench

#include "BenchSupport.hpp"

#include <unistd.h>

#include <climits>

namespace Bench {

std::string ModuleDirectory() {
    char Path[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path - 1);
    if (Length <= 0) return "./";
    const std::string Self(Path, static_cast<std::size_t>(Length));
    return Self.substr(0, Self.rfind('/') + 1);
}

std::vector<TPairInfo>& Pairs() {
    static std::vector<TPairInfo>* const List = new std::vector<TPairInfo>;
    return *List;
}

void AddPair(TGroup Group, const std::string& Name, const std::string& Ours, const std::string& Floor, double Goal,
             std::function<void(benchmark::State&)> Body) {
    Pairs().push_back({Group, Name, Ours, Floor, Goal});
    benchmark::RegisterBenchmark(Name.c_str(), [Body](benchmark::State& State) { Body(State); });
}

}  // namespace Bench

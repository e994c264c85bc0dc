// The PACKAGEINFO resource: what a package is, which packages it requires and
// which units it contains. The layout is described in docs/resources.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "problem/Problem.hpp"

namespace Vcl {

// Package flags.
constexpr std::uint32_t pfNeverBuild = 1u << 0;      // never rebuilt implicitly
constexpr std::uint32_t pfRunOnly = 1u << 2;         // a run-time package
constexpr std::uint32_t pfProducerCpp = 1u << 27;    // produced from C++ sources
constexpr std::uint32_t pfPackageModule = 1u << 30;  // the module is a package
// Unit flags.
constexpr std::uint8_t ufWeakUnit = 0x04;
constexpr std::uint8_t ufOrgWeakUnit = 0x08;

// The names under which manifests and tools show the flags.
struct TNamedFlag {
    const char* Name;
    std::uint32_t Bit;
};
inline constexpr TNamedFlag PackageFlagNames[] = {{"NeverBuild", pfNeverBuild},
                                                  {"RunOnly", pfRunOnly},
                                                  {"ProducerCpp", pfProducerCpp},
                                                  {"PackageModule", pfPackageModule}};
inline constexpr TNamedFlag UnitFlagNames[] = {{"WeakUnit", ufWeakUnit}, {"OrgWeakUnit", ufOrgWeakUnit}};

struct TPackageUnit {
    std::uint8_t Flags;
    std::string Name;
};

struct TPackageInfo {
    std::uint32_t Flags = 0;
    std::vector<std::string> Requires;
    std::vector<TPackageUnit> Contains;
};

// On malformed input says what is wrong with it.
TProblem ReadPackageInfo(const unsigned char* Data, std::size_t Size, TPackageInfo& Info);
// Throws std::invalid_argument for a name that is empty, longer than 255
// characters or not printable ASCII.
std::vector<unsigned char> WritePackageInfo(const TPackageInfo& Info);

}  // namespace Vcl

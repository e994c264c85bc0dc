// The load fuzzer's mutations: where in a good package the dynamic loader
// reads before any code of the package runs (program headers, the dynamic
// section, relocations, symbols, hash tables, version tables, initializer
// arrays, notes), and damaged copies of it, changed there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace LoadFuzz {

using TBytes = std::vector<unsigned char>;

TBytes ReadBytes(const std::string& Path);
void WriteBytes(const std::string& Path, const TBytes& Bytes);

// A field of a table: where it lies in the file and how wide it is.
struct TField {
    std::size_t At;
    unsigned Size;
};

struct TTable {
    std::string Name;
    std::size_t At = 0, Size = 0;
    std::vector<TField> Fields;
};

// The tables of the good file that the loader reads, found by its section
// headers (the good file is sound; the mutants' are never trusted).
std::vector<TTable> TablesOf(const TBytes& File);

// Damaged copies of one good file: each changes one to four fields (set to 0,
// 1, all ones, a neighbour's value, an address or size that the file holds, a
// nearby or random value) or bytes of its tables. The same First makes the
// same copies.
class TMutator {
public:
    TMutator(const TBytes& Good, std::uint64_t First);

    // A copy that differs from the good file; What says what was changed.
    TBytes Next(std::string& What);

private:
    std::uint64_t Pick(std::uint64_t Below);
    void Mutate(TBytes& Copy, std::string& What);

    const TBytes& Good;
    std::vector<TTable> Tables;
    std::vector<std::uint64_t> Values;  // addresses and sizes that the file holds
    std::mt19937_64 Random;
};

}  // namespace LoadFuzz

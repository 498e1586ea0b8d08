// Writes the seed corpus of every fuzz target: fuzz_seeds FOLDER makes
// FOLDER/<target>/seed-N for each.
#include "tests/fuzz/targets/FuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    // Nothing is written unless exactly one folder is given.
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    for (const FuzzTarget& target : FuzzTargets()) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target.name;
        // Existing folders are accepted, so the program can be run again over the same place.
        std::filesystem::create_directories(folder);
        int n = 0;
        for (const std::vector<uint8_t>& seed : FuzzSeeds(target.name)) {
            // Numbering starts at 1 for each target. A rerun replaces files of the same number but
            // leaves higher ones from a longer earlier set.
            std::ofstream out(folder / ("seed-" + std::to_string(++n)), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        }
        std::cout << target.name << ": " << n << " seeds\n";
    }
    return 0;
}

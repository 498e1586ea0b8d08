// Entry points that take one input of any bytes and run it through the
// program's readers of stored data: each record kind's reader and the
// 'misc' items, the engine on a whole file, and the whole open of a
// project. libFuzzer drives them (./run fuzz); the normal test run replays
// their corpus through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Selector byte, then a record image (or a 'misc' item).
int FuzzRecords(const uint8_t* data, size_t size);
// A whole project file, opened by the engine: every table and record read,
// messages, logins, edit locks, then recovered into a new file.
int FuzzEngine(const uint8_t* data, size_t size);
// A whole project file, opened as a project (login "admin" with an empty
// password), refreshed and closed.
int FuzzOpen(const uint8_t* data, size_t size);

// A Pellmar report file, or (first byte 'P') the tool's settings block.
int FuzzPellmar(const uint8_t* data, size_t size);

const std::vector<FuzzTarget>& FuzzTargets();

// Inputs written by the program itself: the image of every record kind in
// several shapes, the 'misc' items, and small projects of both kinds. A
// reader added later gets its seeds here, and so gets fuzzed.
std::vector<std::vector<uint8_t>> FuzzSeeds(const std::string& target);
std::vector<std::vector<uint8_t>> PellmarFuzzSeeds();

// The surroundings of every fuzz run: no window and none of the user's
// files (the XDG folders point into a scratch folder), a manual clock, and
// every question answered Cancel, except that a record that cannot be read
// is deleted and an older file upgraded when offered (so those paths are
// taken too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Made once per process; the scratch folder goes with it.
void EnsureFuzzEnvironment();
// A scratch file holding the bytes (replaced at every call).
std::string WriteFuzzFile(const uint8_t* data, size_t size, const std::string& name = "input.ovr");
std::string FuzzScratchPath(const std::string& name);

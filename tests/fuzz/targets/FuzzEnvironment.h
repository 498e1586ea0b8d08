// The surroundings of every fuzz run: no window and none of the user's
// files (the XDG folders point into a scratch folder), a manual clock, and
// every question answered Cancel, except that a record that cannot be read
// is deleted and an older file upgraded when offered (so those paths are
// taken too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CDBDoc;

// Made once per process; the scratch folder goes with it.
void EnsureFuzzEnvironment();
// A scratch file holding the bytes (replaced at every call).
std::string WriteFuzzFile(const uint8_t* data, size_t size, const std::string& name = "input.ovr");
std::string FuzzScratchPath(const std::string& name);
// A new project (one customer, ann@example.org; two defects, one assigned
// to her, commented and fixed; the mailbox bugs@example.com), opened afresh
// for each input so that every run starts from the same file.
std::unique_ptr<CDBDoc> OpenFuzzProject();
// A document without a project, for the readers of single records.
CDBDoc& FuzzDocument();

// Release notes: the notes of the release-notes events of a project's
// defects, grouped by released version, as plain text with CR LF line
// ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KeyComparator.h"

class CDBDocBase;
class CDBRecord;
class CFile;
class CReleaseNotesEvent;

// One set for the whole run of the program.
struct ReleaseNotesSettings {
    static constexpr size_t kTextMax = 31;

    std::string fromVersion;     // empty: no lower bound
    std::string throughVersion;  // empty: no upper bound
    std::string prefix = "- ";
    bool onlySelected = false;
    bool blankLine = false;
    uint32_t filterId = 0;
    bool newestFirst = false;
    uint32_t productId = 0;
    // The project the filter and product ids name records of; another
    // project clears them.
    std::string projectPath;

    void UseForProject(const std::string& path);
};

ReleaseNotesSettings& ReleaseNotesSettingsOfRun();

// Orders two release-notes events by their version texts, ignoring case;
// newest first sorts by descending version text.
class CVersionCompare : public CKeyComparator {
public:
    explicit CVersionCompare(bool newestFirst) : m_newestFirst(newestFirst ? 1 : 0) {}
    int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
    int CompareEvents(const CReleaseNotesEvent& a, const CReleaseNotesEvent& b) const;

private:
    uint8_t m_newestFirst;
};

// Writes the notes of the defects the user may see into the file: the
// selected ones when given (only selected), else every defect of the
// project. A file error goes on to the caller.
void GenerateReleaseNotes(CDBDocBase& doc, const ReleaseNotesSettings& settings, CFile& file, uint32_t userId,
                          const std::vector<CDBRecord*>* selected);

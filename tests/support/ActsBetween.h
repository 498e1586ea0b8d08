// What a user may do to a project between a killed import and the next
// one: edit or delete every defect, compact it, put a backup of it back,
// or add a defect by hand (which takes the next id), delete it and compact.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Compaction.h"
#include "app/DBDoc.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "store/DBEngine.h"
#include "tests/support/CrashFileSystem.h"

enum class ActBetween { nothing, edit, remove, compact, restore, addDeleteCompact };
constexpr ActBetween kActsBetween[] = {ActBetween::nothing, ActBetween::edit,    ActBetween::remove,
                                       ActBetween::compact, ActBetween::restore, ActBetween::addDeleteCompact};

inline const char* ActName(ActBetween act)
{
    static const char* const kNames[] = {"nothing",           "an edit", "a delete", "Compact Project",
                                         "a backup put back", "a defect added by hand, deleted and compacted"};
    return kNames[int(act)];
}

// The rows of the tests of an import ended at each write: killed there,
// then each act; and that one write lost to a power loss that kept the
// rest of its flush interval.
inline std::vector<std::pair<CCrashFileSystem::Mode, ActBetween>> KilledRows()
{
    std::vector<std::pair<CCrashFileSystem::Mode, ActBetween>> rows;
    for (const ActBetween between : kActsBetween)
        rows.emplace_back(CCrashFileSystem::Mode::stop, between);
    rows.emplace_back(CCrashFileSystem::Mode::dropThenStop, ActBetween::nothing);
    return rows;
}

// The act on the project at path, closed; the summaries of the defects a
// delete removed.
inline std::set<std::string> Act(ActBetween act, const std::string& path)
{
    std::set<std::string> deleted;
    if (act == ActBetween::edit || act == ActBetween::remove) {
        CDBDoc d;
        EXPECT_TRUE(d.OpenProject(path, "admin", ""));
        CDefectTable* defects = d.GetDefectTable();
        for (uint32_t i = defects ? defects->GetCount() : 0; i >= 1; --i) {
            auto* defect = static_cast<CDefect*>(defects->RecordAt(i));
            if (act == ActBetween::edit) {
                defect->SetReference("edited");
                EXPECT_EQ(defects->UpdateRecord(defect), dbOK);
            } else {
                deleted.insert(defect->GetSummary());
                EXPECT_EQ(defects->DeleteRecord(defect, false), dbOK);
                delete defect;
            }
        }
        EXPECT_TRUE(d.CloseProject());
    } else if (act == ActBetween::addDeleteCompact) {
        CDBDoc d;
        EXPECT_TRUE(d.OpenProject(path, "admin", ""));
        CDefectTable* defects = d.GetDefectTable();
        auto* defect = static_cast<CDefect*>(defects->NewRecord());
        defect->SetSummary("Added by hand");
        EXPECT_EQ(defects->AddRecord(defect), dbOK);
        // As the Delete command does: marked, purged by the compaction.
        EXPECT_EQ(defects->DeleteRecord(defect, true), dbOK);
        EXPECT_EQ(CompactProject(d), 0u);
        EXPECT_TRUE(d.CloseProject());
    } else if (act == ActBetween::compact || act == ActBetween::restore) {
        CDBEngine e;
        EXPECT_EQ(e.Open(path), dbOK);
        const std::string backup = path + ".bak";
        if (act == ActBetween::compact) {
            EXPECT_EQ(e.CompactProjectFile(), dbOK);
        } else {
            std::filesystem::remove(backup);
            EXPECT_EQ(e.BackupProjectFile(backup), dbOK);
        }
        e.Close();
        if (act == ActBetween::restore)
            std::filesystem::copy_file(backup, path, std::filesystem::copy_options::overwrite_existing);
    }
    return deleted;
}

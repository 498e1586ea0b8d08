// What a user may do to a project between a killed import and the next
// one: edit or delete every defect, compact it, or put a backup of it back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/DBDoc.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "store/DBEngine.h"

enum class ActBetween { nothing, edit, remove, compact, restore };
constexpr ActBetween kActsBetween[] = {ActBetween::nothing, ActBetween::edit, ActBetween::remove,
                                       ActBetween::compact, ActBetween::restore};

inline const char* ActName(ActBetween act)
{
    static const char* const kNames[] = {"nothing", "an edit", "a delete", "Compact Project", "a backup put back"};
    return kNames[int(act)];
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

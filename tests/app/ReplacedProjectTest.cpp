// A single-user project whose file another program renamed over, renamed
// or deleted while it was open: the editor's Add is refused with the
// message a shared project gives, and nothing reaches either file.
#include "app/DefectEditorModel.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/support/FileBytes.h"

#include <filesystem>

namespace {

const char kReplacedText[] =
    "The project file was moved or replaced by another program. Nothing more can be saved in it: please close the "
    "project and open it again.";

}  // namespace

TEST_F(ProjectTest, ASingleUserFileMovedOrReplacedRefusesEveryAdd)
{
    enum class What { renamedOver, renamedAway, unlinked };
    for (What what : {What::renamedOver, What::renamedAway, What::unlinked}) {
        SCOPED_TRACE(int(what));
        const std::string path = dir.File("single.ovr");
        const std::string moved = dir.File("moved.ovr");
        std::filesystem::remove(path);
        std::filesystem::remove(moved);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 0));
        const uint32_t bug = doc->AddListValue(kKindType, "Bug");
        ASSERT_NE(bug, 0u);
        auto add = [&](const std::string& summary) {
            CDefectEditorModel editor(*doc);
            editor.Init(kEditorModeAddClose, nullptr, 0);
            editor.InitNewRecord();
            editor.Values().summary = summary;
            editor.Values().type = bug;
            return editor.OnAdd(false);
        };
        ASSERT_TRUE(add("before"));
        const auto before = ReadFileBytes(path);
        switch (what) {
        case What::renamedOver:
            // Another copy takes the path; the open file is the old one.
            std::filesystem::copy_file(path, moved);
            std::filesystem::rename(moved, path);
            break;
        case What::renamedAway: std::filesystem::rename(path, moved); break;
        case What::unlinked: std::filesystem::remove(path); break;
        }
        const uint32_t count = doc->GetDefectTable()->GetCount();
        ui.Clear();
        EXPECT_FALSE(add("lost"));
        EXPECT_TRUE(ui.Saw(kReplacedText));
        EXPECT_FALSE(add("lost again"));
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), count);
        // Neither the file at the path nor the one that was moved took it.
        for (const std::string& p : {path, moved})
            if (std::filesystem::exists(p)) {
                EXPECT_EQ(ReadFileBytes(p), before) << p;
            }
        (void)doc->CloseProject();  // the close has nothing left to store
        doc.reset();
    }
}

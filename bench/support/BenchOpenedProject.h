// A project file as the program makes it, with whole defects added straight
// to it (no flush per defect), then opened through the document as a user
// opens it: the defects measured are the ones the open loaded, lying in
// memory as loaded defects lie.
#pragma once

#include "app/DBDoc.h"
#include "bench/support/BenchDefects.h"
#include "bench/support/BenchDoc.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchStats.h"
#include "model/DefectTable.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "store/DBEngine.h"
#include "tests/support/MemoryStores.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace bench {

// A new project as the program makes it, then count whole defects added
// straight to its file; each stored image is handed to onImage (id, bytes).
// words scales the defects' texts (MakeDefect).
template <typename F>
void MakeProjectFile(const std::string& path, uint32_t count, uint32_t seed, F onImage, double words = 1.0)
{
    {
        CDBDoc doc;
        BenchCheck(doc.NewProject(path, 0), "new project");
        BenchCheck(doc.CloseProject(), "close the new project");
    }
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    {
        CBenchDoc doc;
        CDBEngine engine;
        BenchCheck(engine.Open(path) == 0 && engine.Lock(true) == 0, "open");
        std::mt19937 random(seed);
        std::vector<uint8_t> image;
        for (uint32_t i = 1; i <= count; ++i) {
            BenchCheck(MakeDefect(&doc, i, random, words)->SaveToBuffer(image), "image");
            uint32_t id = 0;
            BenchCheck(engine.AddRecord(kKindDefect, image, id) == 0, "add");
            onImage(id, image);
        }
        BenchCheck(engine.Unlock(true) == 0, "unlock");
        engine.Close();
    }
    SetFileSystem(nullptr);
    ::sync();  // written back before anything is timed
}

class COpenedProject {
public:
    explicit COpenedProject(uint32_t count, uint32_t seed = 11)
    {
        SetSettingsStore(&m_settings);
        SetSecretStore(&m_secrets);
        char pattern[] = "/tmp/orv-bench-opened-XXXXXX";
        BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
        m_dir = pattern;
        m_path = (m_dir / "bench.ovr").string();
        MakeProjectFile(m_path, count, seed, [](uint32_t, const std::vector<uint8_t>&) {});
        m_doc = std::make_unique<CDBDoc>();
        BenchCheck(m_doc->OpenProject(m_path, nullptr, nullptr), "open the project");
        BenchCheck(m_doc->GetDefectTable()->GetCount() == count, "every defect loaded");
    }
    ~COpenedProject()
    {
        if (m_doc)
            (void)m_doc->CloseProject();  // nothing is edited: nothing to settle
        m_doc.reset();
        std::filesystem::remove_all(m_dir);
        SetSecretStore(nullptr);
        SetSettingsStore(nullptr);
    }
    COpenedProject(const COpenedProject&) = delete;
    COpenedProject& operator=(const COpenedProject&) = delete;

    CDBDoc& Doc() { return *m_doc; }
    CDefectTable& Defects() { return *m_doc->GetDefectTable(); }

private:
    CMemorySettingsStore m_settings;
    CMemorySecretStore m_secrets;
    std::filesystem::path m_dir;
    std::string m_path;
    std::unique_ptr<CDBDoc> m_doc;
};

}  // namespace bench

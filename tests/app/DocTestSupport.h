// A project file on a scratch folder with a document on it, for the
// document's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/DBDoc.h"
#include "foundation/Streams.h"
#include "model/DocBase.h"
#include "platform/File.h"
#include "platform/SecretStore.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

// The stored bytes of a written field sequence.
class CBytes {
public:
    // Each writer returns the object itself, so a whole image is built in one chained expression
    // that ends with Get.
    CBytes& U8(uint8_t v) { WriteByte(m_file, v, false); return *this; }
    CBytes& U16(uint16_t v) { WriteShort(m_file, v, false); return *this; }
    CBytes& U32(uint32_t v) { WriteLong(m_file, v, false); return *this; }
    CBytes& P(const std::string& s) { WritePString(m_file, s, false); return *this; }
    CBytes& Sort(uint32_t value, uint16_t primary, uint16_t secondary, uint16_t direction)
    {
        return U32(value).U16(primary).U16(secondary).U16(direction);
    }
    std::vector<uint8_t> Get() const { return m_file.Bytes(); }

private:
    CMemFile m_file;
};

// A person's stored image with another text in its password slot (the
// fourth length-prefixed string, after the version and the deleted byte).
inline std::vector<uint8_t> WithPasswordSlot(std::vector<uint8_t> image, const std::string& slot)
{
    // Skips the version and the deleted byte, then steps over three strings, each a length byte
    // plus that many characters. With lengths 2, 0 and 3 the offset goes 3, 6, 7, 11.
    size_t at = 3;
    for (int i = 0; i < 3; ++i)
        at += 1 + image[at];
    // The old length byte is still needed here to size the cut, so the erase comes before the
    // inserts.
    image.erase(image.begin() + long(at), image.begin() + long(at + 1 + image[at]));
    // The length is stored in one byte, so the slot text may have at most 255 characters.
    image.insert(image.begin() + long(at), uint8_t(slot.size()));
    image.insert(image.begin() + long(at + 1), slot.begin(), slot.end());
    return image;
}

inline const uint32_t kAllTables[] = {
    kKindMisc, kKindDefect, kKindTestConfig, kKindUser, kKindUserGroup, kKindFilter, kKindReport,
    kKindType, kKindResolution, kKindPriority, kKindProduct, kKindStateName, kKindComponent,
    kKindReproducible, kKindAttachment, kKindTask, kKindSeverity, kKindDisposition,
};

class DocTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Members are destroyed in reverse order, which would end the guards before the document.
        // Releasing it here lets it close while the recording services are still installed.
        doc.reset();
    }

    // A new project file with every table (locking = multi-user file).
    std::string MakeFile(uint16_t locking = 1, const std::string& name = "p.ovr")
    {
        const std::string path = dir.File(name);
        CDBEngine e;
        // EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(e.Create(path, locking), 0u);
        for (uint32_t kind : kAllTables)
            EXPECT_EQ(e.AddTable(kind), 0u);
        e.Close();
        return path;
    }

    // A document on the file.
    void OpenDoc(const std::string& path)
    {
        doc = std::make_unique<CDBDoc>();
        auto engine = std::make_unique<CDBEngine>();
        // A failed ASSERT leaves only this helper; the calling test runs on with a document that
        // has no engine.
        ASSERT_EQ(engine->Open(path), 0u);
        doc->SetEngine(std::move(engine));
        ASSERT_TRUE(doc->SetProjectPath(path));
    }

    void PutMisc(uint32_t id, const std::vector<uint8_t>& bytes)
    {
        // Writes through the engine directly, so OpenDoc must have run first.
        ASSERT_EQ(doc->GetEngine()->WriteRecord(kKindMisc, bytes.data(), uint32_t(bytes.size()), id, dbWriteReplace), 0u);
    }
    std::vector<uint8_t> GetMisc(uint32_t id)
    {
        std::vector<uint8_t> data;
        EXPECT_EQ(doc->GetEngine()->ReadRecord(kKindMisc, id, data), 0u);
        return data;
    }

    CTempDir dir;
    CRecordingUserInterface ui;
    CMemorySecretStore secrets;
    CScriptedDocumentDialogs dialogs;
    CRecordingChildFrames frames;
    std::unique_ptr<CDBDoc> doc;
    // The guards are declared after the objects they point to and are therefore destroyed before
    // them.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<ISecretStore> secretsGuard{SetSecretStore, &secrets};
    CServiceGuard<IDocumentDialogs> dialogsGuard{SetDocumentDialogs, &dialogs};
    CServiceGuard<IChildFrameService> framesGuard{SetChildFrameService, &frames};
};

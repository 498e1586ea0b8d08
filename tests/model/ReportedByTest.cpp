/*
 * Checks a defect's report entry by writing it to a memory file, reading it into a fresh entry and
 * comparing the bytes of a second write. The entry holds one of three kinds of configuration, and
 * the tests follow what each kind stores, what a change of kind discards and who owns the custom
 * configuration. Old and shortened images are made by editing the bytes of a freshly written one.
 */
#include "model/ReportedBy.h"

#include "model/Attachment.h"
#include "model/DocBase.h"
#include "model/SystemConfig.h"
#include "platform/File.h"
#include "tests/model/FakeDoc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Written(const CReportedBy& entry)
{
    CMemFile file;
    entry.Write(file);
    return file.Bytes();
}

TEST(ReportedBy, RoundTripsEveryKindByteForByte)
{
    CFakeDoc doc;
    for (uint16_t kind : {kConfigOwnComputer, kConfigStandard, kConfigCustom}) {
        CReportedBy entry;
        entry.SetReporterId(4);
        entry.SetDateFound(1234);
        // Both this text and the version are longer than their fields, so the setters cut them,
        // 100 characters to 63 and 40 to 32, before anything is stored.
        entry.SetContact(std::string(100, 'c'));
        entry.SetVersion(std::string(40, 'v'));
        entry.SetComments("comments\rtwo");
        entry.SetSteps("steps");
        entry.SetOtherHardware("hw");
        entry.SetReproducedId(2);
        entry.SetConfigKind(kind);
        if (kind == kConfigStandard)
            entry.SetStandardConfig(9);
        if (kind == kConfigCustom) {
            auto config = std::make_unique<CSystemConfig>(&doc);
            config->SetName("lab box");
            entry.SetCustomConfig(std::move(config));
        }
        auto attachment = std::make_unique<CAttachment>();
        attachment->SetFileName("log.txt");
        entry.AddAttachment(std::move(attachment));
        EXPECT_EQ(entry.GetContact().size(), 63u);
        EXPECT_EQ(entry.GetVersion().size(), 32u);

        const std::vector<uint8_t> image = Written(entry);
        CMemFile file(image);
        CReportedBy copy;
        copy.Read(file);
        // Writing the copy again compares the stored fields at once, without a getter for each.
        EXPECT_EQ(Written(copy), image) << kind;
        EXPECT_EQ(copy.GetConfigKind(), kind);
        EXPECT_EQ(copy.GetAttachmentCount(), 1u);
        EXPECT_NE(copy.GetSerial(), entry.GetSerial());  // the serial is not stored
        if (kind == kConfigCustom) {
            std::string name;
            ASSERT_TRUE(copy.GetConfiguration());
            copy.GetConfiguration()->CopyName(name);
            EXPECT_EQ(name, "lab box");
        }
    }
}

TEST(ReportedBy, VersionOneHasNoOtherHardwareAndShortImagesAreRefused)
{
    CReportedBy entry;
    entry.SetOtherHardware("hw");
    std::vector<uint8_t> image = Written(entry);
    // The version is the first two bytes, high byte first, so changing the low byte is enough to
    // make this a version 1 image.
    image[1] = 1;
    image.resize(image.size() - 4);  // field 13: "hw" with its length
    CMemFile file(image);
    CReportedBy old;
    // Preset so that an empty result proves Read cleared the field rather than skipped it.
    old.SetOtherHardware("stale");
    old.Read(file);
    EXPECT_EQ(old.GetOtherHardware().GetLength(), 0u);

    const std::vector<uint8_t> whole = Written(entry);
    // Each length from 0 to one byte less than the whole must throw, wherever the cut falls.
    for (size_t n = 0; n < whole.size(); ++n) {
        CMemFile part(whole.data(), n);
        CReportedBy damaged;
        EXPECT_ANY_THROW(damaged.Read(part)) << n;
    }
}

TEST(ReportedBy, KindsDropWhatTheyDoNotUseAndClonesOwnTheirCopies)
{
    CFakeDoc doc;
    CReportedBy entry;
    entry.SetConfigKind(kConfigCustom);
    entry.SetCustomConfig(std::make_unique<CSystemConfig>(&doc));
    entry.GetCustomConfig()->SetName("mine");
    std::unique_ptr<CReportedBy> clone = entry.Clone();
    // A clone keeps the serial, unlike a copy made through Write and Read.
    EXPECT_EQ(clone->GetSerial(), entry.GetSerial());
    ASSERT_NE(clone->GetCustomConfig(), entry.GetCustomConfig());
    clone->GetCustomConfig()->SetName("changed");
    std::string name;
    entry.GetCustomConfig()->CopyName(name);
    EXPECT_EQ(name, "mine");

    entry.SetConfigKind(kConfigOwnComputer);
    EXPECT_EQ(entry.GetCustomConfig(), nullptr);
    entry.SetConfigKind(kConfigStandard);
    entry.SetStandardConfig(5);
    // Leaving the standard kind resets its id to 0, and returning to custom does not bring back
    // the configuration dropped earlier.
    entry.SetConfigKind(kConfigCustom);
    EXPECT_EQ(entry.GetStandardConfigId(), 0u);
    EXPECT_EQ(entry.GetConfiguration(), nullptr);  // no configuration held

    CAttachment stranger;
    EXPECT_EQ(entry.RemoveAttachment(&stranger), nullptr);
    EXPECT_EQ(entry.GetAttachment(0), nullptr);
    EXPECT_EQ(entry.GetAttachment(1), nullptr);
    entry.GetReproducedName(name);
    EXPECT_EQ(name, "<not set>");
}

}  // namespace

// The stored forms of the 'misc' items, byte for byte, older forms included.
#include "tests/app/DocTestSupport.h"

#include "app/ProjectInfo.h"
#include "app/Security.h"
#include "platform/PasswordVerifier.h"
#include "tests/support/FileBytes.h"


// Checks each misc item by putting a hand-built byte image into an open project, loading it
// through the document, and comparing both the fields read and the image that a save writes back.
// PutMisc and GetMisc reach the stored item directly, so a put does not show in the document until
// the matching Load call runs. Numbers in the images are high byte first and strings carry a
// one-byte length. Within a test the steps build on each other, since the document keeps its
// working copies from one load to the next.
TEST_F(DocTest, SecurityItemAsTypedBecomesVerifier)
{
    const std::string path = MakeFile(0);
    OpenDoc(path);
    // Put twice so that the file holds a dead image as well as the live one; the load has to clear
    // the text of both.
    PutMisc(1, CBytes().U16(0x100).U16(0).P("Older").Get());
    PutMisc(1, CBytes().U16(0x100).U16(0).P("Secret").Get());
    doc->LoadSecurity();
    // Neither the image replaced nor an older dead one keeps it readable.
    const std::string whole = ReadFileText(path);
    EXPECT_EQ(whole.find("ecret"), std::string::npos);
    EXPECT_EQ(whole.find("Older"), std::string::npos);

    // Rewritten at once: the typed password does not stay in the file.
    const std::vector<uint8_t> item = GetMisc(1);
    // Two bytes of version, two of mode and one of length come before the text, so a shorter item
    // would make the indexing below run past its end.
    ASSERT_GE(item.size(), 5u);
    EXPECT_EQ(item[0], 0x01);
    EXPECT_EQ(item[1], 0x01);
    EXPECT_EQ(item[2] << 8 | item[3], 0);
    const std::string stored(item.begin() + 5, item.end());
    EXPECT_EQ(size_t(item[4]), stored.size());
    EXPECT_TRUE(IsPasswordVerifier(stored));
    EXPECT_EQ(stored, doc->GetSecurity()->GetPasswordVerifier());
    EXPECT_EQ(std::string(item.begin(), item.end()).find("ecret"), std::string::npos);

    // The password opens the project in any capitals.
    dialogs.typed = {"wrong", "sECRET"};
    // One prompt covers both answers: "wrong" brings the retry message, then "sECRET" matches and
    // LogIn returns 0. With "nope" as the sole answer it returns -1.
    EXPECT_EQ(doc->GetSecurity()->LogIn(nullptr, nullptr), 0);
    EXPECT_EQ(dialogs.passwordPrompts, 1);
    EXPECT_TRUE(ui.Saw("Password incorrect -- please try again."));
    dialogs.typed = {"nope"};
    EXPECT_EQ(doc->GetSecurity()->LogIn(nullptr, nullptr), -1);

    PutMisc(1, CBytes().U16(0x102).U16(0).P("").Get());
    // EXPECT_THROW looks at the type alone, so the inner catch checks that the value is 1 and
    // throws it on.
    EXPECT_THROW(
        {
            try {
                doc->LoadSecurity();
            } catch (uint32_t v) {
                EXPECT_EQ(v, 1u);
                throw;
            }
        },
        uint32_t);
}

TEST_F(DocTest, SecurityItemWritten)
{
    OpenDoc(MakeFile(1));
    PutMisc(1, CBytes().U16(0x101).U16(0).P("").Get());
    // There is no load after the put, so the mode 1 saved has to come from the document's own
    // state and not from the item, which says 0.
    doc->GetSecurity()->SetSecurityMode(1);
    doc->SaveSecurity();
    EXPECT_EQ(GetMisc(1), CBytes().U16(0x101).U16(1).P("").Get());
}

TEST_F(DocTest, ProjectInfoItemForms)
{
    OpenDoc(MakeFile());
    // Schema 256: the fields it lacks get their defaults, the time of reading.
    PutMisc(2, CBytes().U16(256).P("Old").P("First\rSecond").Get());
    doc->LoadProjectInfo();
    // Fetched once and read after every later load, which relies on LoadProjectInfo filling the
    // same object rather than making a new one.
    CProjectInfo* info = doc->GetProjectInfo();
    EXPECT_EQ(info->GetName(), "Old");
    EXPECT_EQ(info->GetDescription(), "First\rSecond");
    EXPECT_NE(info->m_created, 0u);
    EXPECT_EQ(info->m_projectValue, 0u);
    EXPECT_EQ(info->m_storeInProjectFile, 1);
    EXPECT_EQ(info->GetAttachmentFolder(), "");
    EXPECT_EQ(info->m_formatLevel, 256);

    // Schema 341 has the attachment fields; written back it is 355.
    PutMisc(2, CBytes().U16(341).P("N").P("D").U32(1234).U32(77).U8(0).P("Files").Get());
    doc->LoadProjectInfo();
    EXPECT_EQ(doc->GetProjectValue(), 77u);
    EXPECT_FALSE(doc->GetAttachmentsInProjectFile());
    doc->SaveProjectInfo();
    // The image gains the 13 bytes that schema 341 lacks, two U16, two U32 and one U8, all zero;
    // the fields before them come back unchanged.
    EXPECT_EQ(GetMisc(2), CBytes().U16(355).P("N").P("D").U32(1234).U32(77).U8(0).P("Files")
                              .U16(0).U16(0).U32(0).U32(0).U8(0).Get());

    // Schema 355 reads every field.
    PutMisc(2, CBytes().U16(355).P("N").P("D").U32(5).U32(6).U8(1).P("F").U16(2).U16(3).U32(8).U32(9).U8(4).Get());
    doc->LoadProjectInfo();
    EXPECT_EQ(info->m_newDefectRule, 2);
    EXPECT_EQ(info->m_afterEventRule, 3);
    EXPECT_EQ(info->m_newDefectAssignee, 8u);
    EXPECT_EQ(info->m_afterEventAssignee, 9u);
    EXPECT_EQ(info->m_flagByte, 4);

    // One below the oldest schema read here, 256, and one above the newest, 355.
    for (uint16_t schema : {uint16_t(255), uint16_t(356)}) {
        SCOPED_TRACE(testing::Message() << "schema " << schema);
        PutMisc(2, CBytes().U16(schema).P("N").P("D").Get());
        EXPECT_THROW(doc->LoadProjectInfo(), uint32_t);
    }
    // A longer stored name than the field is cut.
    PutMisc(2, CBytes().U16(256).P(std::string(80, 'n')).P("").Get());
    doc->LoadProjectInfo();
    EXPECT_EQ(info->GetName(), std::string(63, 'n'));
}

TEST_F(DocTest, ListSettingsItemForms)
{
    OpenDoc(MakeFile(0));
    CBytes expected;
    // Entry 1 is followed by entries 3 to 8; entry 2 goes at the very end, so version 258 is the
    // 257 layout with one entry appended. Entry n is sortEntries[n - 1].
    expected.U16(258).U32(0).Sort(0, 2, 0xFFFF, 1);
    for (int i = 3; i <= 8; ++i)
        expected.Sort(0, 1, 0xFFFF, 1);
    expected.U8(1).U8(0).U8(0).P("Arial").P("Arial").P("Arial").U16(9).U16(9).U16(9).U16(1).U16(1)
        .Sort(0, 1, 0xFFFF, 1);
    doc->SaveSettings();
    EXPECT_EQ(GetMisc(3), expected.Get());

    // Version 257: sort entry 2 keeps its default.
    CBytes v257;
    v257.U16(257).U32(5).Sort(9, 3, 4, 2);
    for (uint32_t i = 3; i <= 8; ++i)
        v257.Sort(i, 1, 0xFFFF, 1);
    v257.U8(0).U8(1).U8(0).P("A").P("B").P("C").U16(8).U16(9).U16(10).U16(0).U16(0);
    PutMisc(3, v257.Get());
    doc->LoadSettings();
    const ListSettings& block = doc->GetListSettings();
    EXPECT_EQ(block.defectListFilter, 5u);
    EXPECT_EQ(block.sortEntries[0], (ListSortEntry{9, 3, 4, 2}));
    EXPECT_EQ(block.sortEntries[1], (ListSortEntry{0, 1, 0xFFFF, 1}));
    EXPECT_EQ(block.sortEntries[7], (ListSortEntry{8, 1, 0xFFFF, 1}));
    EXPECT_EQ(doc->GetLastNameFirst(), 0);
    EXPECT_FALSE(doc->GetDoubleClickEdits());
    std::string f1, f2, f3;
    uint16_t s1, s2, s3;
    doc->GetReportFonts(f1, s1, f2, s2, f3, s3);
    // Joined, the three names also prove their order: two fonts swapped would give "BAC" or the
    // like.
    EXPECT_EQ(f1 + f2 + f3, "ABC");
    EXPECT_EQ(s3, 10);

    // Version 258 reads sort entry 2 from the end.
    CBytes v258;
    v258.U16(258).U32(5).Sort(9, 3, 4, 2);
    for (uint32_t i = 3; i <= 8; ++i)
        v258.Sort(i, 1, 0xFFFF, 1);
    v258.U8(0).U8(1).U8(0).P("A").P("B").P("C").U16(8).U16(9).U16(10).U16(1).U16(1).Sort(42, 5, 6, 2);
    PutMisc(3, v258.Get());
    doc->LoadSettings();
    EXPECT_EQ(doc->GetListSettings().sortEntries[1], (ListSortEntry{42, 5, 6, 2}));
    EXPECT_EQ(doc->GetLastNameFirst(), 1);

    // The old form: a person's 76-byte settings image.
    CBytes old;
    old.U32(7).Sort(1, 2, 3, 1);
    // Ten zero bytes, the size of one sort entry, fill the place of entry 2.
    for (int i = 0; i < 10; ++i)
        old.U8(0);
    for (uint32_t i = 3; i <= 7; ++i)
        old.Sort(i, 1, 0xFFFF, 1);
    // The image ends two bytes into entry 8. They are the high half of its 32-bit value, so 0x1234
    // reads as 0x12340000.
    old.U16(0x1234);
    // 4 for the filter, 10 for entry 1, 10 zeros, 5 * 10 for entries 3 to 7, and 2 for the cut
    // entry.
    ASSERT_EQ(old.Get().size(), 76u);
    PutMisc(3, old.Get());
    // The 258 load left this at 1. Cleared first, the 1 expected below can only come from loading
    // the old form, which has no such field.
    doc->SetLastNameFirst(0);
    doc->LoadSettings();
    EXPECT_EQ(doc->GetListSettings().defectListFilter, 7u);
    EXPECT_EQ(doc->GetListSettings().sortEntries[0], (ListSortEntry{1, 2, 3, 1}));
    EXPECT_EQ(doc->GetListSettings().sortEntries[7].value, 0x12340000u);
    EXPECT_EQ(doc->GetLastNameFirst(), 1);
    EXPECT_TRUE(doc->GetDoubleClickEdits());

    // An unknown version is refused and the working copies stay.
    std::vector<uint8_t> v259 = v258.Get();
    // The low byte of the version: 0x0102 becomes 0x0103, which is 259. The body still carries
    // filter 5, so a filter of 7 after the throw shows that nothing was taken over.
    v259[1] = 3;
    PutMisc(3, v259);
    EXPECT_THROW(doc->LoadSettings(), uint32_t);
    EXPECT_EQ(doc->GetListSettings().defectListFilter, 7u);

    // The same filter again writes nothing.
    const std::vector<uint8_t> before = GetMisc(3);
    // The stored item is still the refused 259 image, so a save of any kind would change its
    // version and be seen.
    doc->SetDefectListFilter(7);
    EXPECT_EQ(GetMisc(3), before);
    doc->SetDefectListFilter(8);
    EXPECT_NE(GetMisc(3), before);
}

TEST_F(DocTest, MailImportItemMovesPasswordToSecretStore)
{
    const std::string path = MakeFile();
    OpenDoc(path);
    // Missing item: the defaults stay.
    doc->LoadSettings2();
    EXPECT_EQ(doc->GetMailImport(), MailImportSettings());
    // A literal, because the comparison above holds whatever the defaults are.
    EXPECT_EQ(doc->GetMailImport().intervalIndex, 10);

    PutMisc(4, CBytes().U16(256).P("pop.example").P("me").P("hunter2").U16(1).U16(3).U16(0).Get());
    doc->LoadSettings2();
    EXPECT_EQ(doc->GetMailImport().server, "pop.example");
    EXPECT_EQ(doc->GetMailImport().password, "hunter2");
    EXPECT_EQ(doc->GetMailImport().sequenceIntoReference, 1);
    // The key includes the project's path, so each project file has a secret of its own.
    EXPECT_EQ(secrets.m_secrets["POP3Password:" + path], "hunter2");
    const std::vector<uint8_t> rewritten =
        CBytes().U16(257).P("pop.example").P("me").P("").U16(1).U16(3).U16(0).U16(1).Get();
    EXPECT_EQ(GetMisc(4), rewritten);

    // The next open takes the password from the secret store.
    doc->SetPrefString3("other");
    // "other" was set without a save, so it is lost with the reopen and the stored secret wins.
    OpenDoc(path);
    doc->LoadSettings2();
    EXPECT_EQ(doc->GetMailImport().password, "hunter2");

    doc->SetPrefString3("changed");
    EXPECT_EQ(doc->SaveSettings2(), 0u);
    // A changed password alters the secret only; the item's bytes stay the same.
    EXPECT_EQ(GetMisc(4), rewritten);
    EXPECT_EQ(secrets.m_secrets["POP3Password:" + path], "changed");
    secrets.m_failWrites = true;
    doc->SetPrefString3("again");
    // A secret that cannot be written makes the save return nonzero instead of passing silently.
    EXPECT_NE(doc->SaveSettings2(), 0u);
}

TEST_F(DocTest, NumberingItem)
{
    NumberingOptions options;
    EXPECT_EQ(WriteNumberingOptions(options), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
    options.bytes[1] = 0;
    // Two leading bytes come before the options, so bytes[1] lands at offset 3.
    EXPECT_EQ(WriteNumberingOptions(options), (std::vector<uint8_t>{0, 1, 1, 0, 1, 1}));
    NumberingOptions read;
    EXPECT_TRUE(ReadNumberingOptions({0, 1, 0, 1, 0, 7}, read));
    EXPECT_EQ(read.bytes[0], 0);
    // Option bytes are kept as read; 7 is not reduced to 1.
    EXPECT_EQ(read.bytes[3], 7);
    // One byte short of the six needed: refused, and the last option keeps the 7 from the read
    // before.
    EXPECT_FALSE(ReadNumberingOptions({0, 1, 0, 1, 0}, read));
    EXPECT_EQ(read.bytes[3], 7);
}

#include "tests/filters/FilterTestSupport.h"

#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "platform/File.h"

#include <algorithm>

namespace {

// A filter image written field by field, as a program of the schema
// wrote it.
class CImage {
public:
    CImage& U8(uint8_t v) { WriteByte(m_file, v, false); return *this; }
    CImage& U16(uint16_t v) { WriteShort(m_file, v, false); return *this; }
    CImage& U32(uint32_t v) { WriteLong(m_file, v, false); return *this; }
    CImage& P(const std::string& s) { WritePString(m_file, s, false); return *this; }
    CImage& R(int32_t from, int32_t through) { return U16(1).U32(uint32_t(from)).U32(uint32_t(through)); }
    CImage& T(const std::string& s) { return U16(1).P(s); }
    CImage& L(std::vector<uint32_t> ids)
    {
        U16(1).U32(4).U32(uint32_t(ids.size()));
        for (uint32_t id : ids)
            U32(id);
        return *this;
    }
    CImage& V(const std::string& from, const std::string& through) { return U16(1).P(from).P(through); }
    CImage& D(uint32_t from, uint32_t through) { return U16(1).U32(from).U32(through); }
    CImage& Per(uint16_t period, uint16_t count, uint16_t unit) { return U16(period).U16(count).U16(unit); }
    std::vector<uint8_t> Bytes() const { return m_file.Bytes(); }

private:
    CMemFile m_file;
};

// Every group of the schema on, with values that tell the groups apart.
std::vector<uint8_t> ImageOfSchema(uint16_t schema)
{
    CImage i;
    i.U16(schema);
    if (schema >= 0x101)
        i.U8(1);
    i.U16(1).P("Mine").P("My open crashes").U32(9).U16(3);
    i.R(2, 8).T("crash").L({11}).L({1, 6}).L({12}).L({13}).L({14}).T("save");
    i.D(100, 200).L({5}).D(110, 210).L({0xFFFFFFFF, 5}).D(120, 220).L({6});
    i.U16(1).U16(2);
    if (schema >= 0x102)
        i.L({31});
    else
        i.U16(2);  // the old single code: level 4
    i.U16(2).L({21}).D(130, 230).L({7}).V("1.0", "2.0");
    if (schema < 0x103) {
        i.V("1.1", "1.9");
        return i.Bytes();
    }
    i.T("REF").L({41}).V("1.1", "1.9").D(140, 240).L({8}).D(150, 250).L({9});
    if (schema >= 0x104)
        i.L({51});
    if (schema >= 0x105)
        for (uint16_t n = 1; n <= 6; ++n)
            i.Per(n, uint16_t(n + 1), 2);
    if (schema >= 0x106)
        i.D(160, 260);
    if (schema >= 0x107)
        i.U16(1);
    if (schema >= 0x108)
        i.U16(2).D(170, 270).Per(8, 3, 4).L({5});
    if (schema >= 0x109)
        i.L({70}).L({61}).U16(1).D(180, 280).Per(9, 4, 3).V("3.0", "").R(0, 10).R(-1, 4);
    return i.Bytes();
}

std::unique_ptr<CFilter> Read(const std::vector<uint8_t>& image)
{
    return std::make_unique<CFilter>(image.data(), uint32_t(image.size()), nullptr);
}

// The image with its schema word one past the newest and nothing else changed.
std::vector<uint8_t> Newer(std::vector<uint8_t> image)
{
    const uint16_t schema = CFilter::kSchema + 1;
    image[0] = uint8_t(schema >> 8);
    image[1] = uint8_t(schema);
    return image;
}

}  // namespace

TEST_F(FilterTest, EverySchemaReadsWithTheDefaultsOfWhatItLacks)
{
    for (uint16_t schema = CFilter::kOldestSchema; schema <= CFilter::kSchema; ++schema) {
        SCOPED_TRACE(schema);
        const auto f = Read(ImageOfSchema(schema));
        const FilterRestrictions& r = f->Restrictions();
        const auto& d = r.dates;
        EXPECT_EQ(f->IsDeleted(), schema >= 0x101);
        EXPECT_EQ(f->GetName(), "Mine");
        EXPECT_EQ(f->GetDescription(), "My open crashes");
        EXPECT_EQ(f->GetOwnerId(), 9u);
        EXPECT_EQ(f->GetShareMode(), kSharePrivate);
        // Present in every schema.
        EXPECT_EQ(r.number.from, 2);
        EXPECT_EQ(r.status.ids, (std::vector<uint32_t>{1, 6}));
        EXPECT_EQ(r.assignedTo.ids, (std::vector<uint32_t>{kFilterCurrentUser, 5}));
        EXPECT_EQ(d[kFilterDateVerified].through, 230u);
        EXPECT_EQ(r.duplicate, 2u);
        EXPECT_EQ(r.reproducible.ids, schema >= 0x102 ? std::vector<uint32_t>{31} : std::vector<uint32_t>{4});
        EXPECT_EQ(r.versionFixed.through, "1.9");
        // Groups a schema lacks read as cleared.
        EXPECT_EQ(r.reference.on, schema >= 0x103 ? 1 : 0);
        EXPECT_EQ(r.enteredBy.ids, schema >= 0x103 ? std::vector<uint32_t>{8} : std::vector<uint32_t>{});
        EXPECT_EQ(d[kFilterDateEstimated].mode, schema >= 0x103 ? 1 : 0);
        EXPECT_EQ(r.severity.on, schema >= 0x104 ? 1 : 0);
        EXPECT_EQ(d[kFilterDateFound].count, schema >= 0x105 ? 2 : 1);
        EXPECT_EQ(d[kFilterDateEstimated].period, schema >= 0x105 ? 6 : 1);
        EXPECT_EQ(d[kFilterDateModified].mode, schema >= 0x106 ? 1 : 0);
        EXPECT_EQ(d[kFilterDateModified].through, schema >= 0x106 ? 260u : kDateNotSet);
        EXPECT_EQ(r.releaseNotes, schema >= 0x107 ? 1 : 0);
        EXPECT_EQ(r.userOrCustomer, schema >= 0x108 ? 2 : 0);
        EXPECT_EQ(d[kFilterDateClosed].unit, schema >= 0x108 ? 4 : 1);
        EXPECT_EQ(r.closedBy.on, schema >= 0x108 ? 1 : 0);
        EXPECT_EQ(r.foundByGroup.ids, schema >= 0x109 ? std::vector<uint32_t>{70} : std::vector<uint32_t>{});
        EXPECT_EQ(r.estimatedVersion.from, schema >= 0x109 ? "3.0" : "");
        EXPECT_EQ(d[kFilterDateEstimatedFix].period, schema >= 0x109 ? 9 : 1);
        EXPECT_EQ(r.actualHours.through, schema >= 0x109 ? 4 : -1);
        EXPECT_EQ(r.estimatedHours.on, schema >= 0x109 ? 1 : 0);
    }
}

TEST_F(FilterTest, TheNewestSchemaIsWrittenAsReadAndOlderOnesComeBackNewest)
{
    const std::vector<uint8_t> newest = ImageOfSchema(CFilter::kSchema);
    std::vector<uint8_t> written;
    ASSERT_TRUE(Read(newest)->SaveToBuffer(written));
    EXPECT_EQ(written, newest);

    // The old reproducible code 2 becomes the list {4}, kept in the newest schema.
    ASSERT_TRUE(Read(ImageOfSchema(0x100))->SaveToBuffer(written));
    EXPECT_EQ(written[0], uint8_t(CFilter::kSchema >> 8));
    EXPECT_EQ(written[1], uint8_t(CFilter::kSchema));
    EXPECT_EQ(Read(written)->Restrictions().reproducible.ids, std::vector<uint32_t>{4});
}

TEST_F(FilterTest, OldReproducibleCodes)
{
    struct Case {
        uint16_t code;
        uint16_t on;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {{0, 0, {}}, {1, 1, {1}}, {2, 1, {4}}, {3, 3, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint8_t> image = ImageOfSchema(0x101);
        // The code stands after the kind word, texts, owner and share mode
        // and the fields before it; find it as the only u16 2 followed by
        // the duplicate choice 2 and the test configuration list.
        const std::vector<uint8_t> marker = {0, 2, 0, 2, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 21};
        auto at = std::search(image.begin(), image.end(), marker.begin(), marker.end());
        ASSERT_NE(at, image.end());
        at[1] = uint8_t(c.code);
        const auto f = Read(image);
        EXPECT_EQ(f->Restrictions().reproducible.on, c.on);
        EXPECT_EQ(f->Restrictions().reproducible.ids, c.ids);
    }
}

TEST_F(FilterTest, RefusedImagesLeaveTheFilterClearedAndTheTableWithoutIt)
{
    std::vector<uint8_t> hugeList = ImageOfSchema(CFilter::kSchema);
    // The product list's count: after schema, deleted flag, kind word,
    // "Mine", "My open crashes", owner, share mode, the number range, the
    // summary, the product list's on-word and item size.
    const size_t count = 2 + 1 + 2 + 5 + 16 + 4 + 2 + 10 + 8 + 2 + 4;
    ASSERT_EQ(hugeList[count + 3], 1);
    hugeList[count] = 0x40;  // a count of more ids than the image holds

    std::vector<uint8_t> shortImage = ImageOfSchema(CFilter::kSchema);
    shortImage.resize(shortImage.size() - 3);

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"schema 0xFF", CImage().U16(0xFF).U8(0).U16(1).P("Old").Bytes()},
        // Refused for its schema alone: at the newest schema the same image
        // reads whole (TheNewestSchemaIsWrittenAsRead...).
        {"schema newer than the newest", Newer(ImageOfSchema(CFilter::kSchema))},
        {"damaged id list", hugeList},
        {"image ends early", shortImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFilter filter(&doc);
        filter.SetName("Before");
        filter.Restrictions().summary = {1, "x"};
        CMemFile file(c.image);
        try {
            filter.Read(file);
            ADD_FAILURE() << "read";
        } catch (uint32_t status) {
            EXPECT_EQ(status, kStatusVersion);
        }
        EXPECT_EQ(filter.GetName(), "");
        EXPECT_EQ(filter.Restrictions().summary.on, 0);

        ui.Clear();
        EXPECT_EQ(filters.CreateRecordFromData(c.image.data(), uint32_t(c.image.size())), nullptr);
        EXPECT_EQ(ui.shown.size(), 1u);
    }
    EXPECT_EQ(filters.CreateRecordFromData(nullptr, 0), nullptr);
}

TEST_F(FilterTest, TextsAreCutToTheirFields)
{
    const std::string long40(40, 'n');
    const std::string long300(300, 'd');
    CFilter filter(&doc);
    filter.SetName(long40);
    filter.SetDescription(long300);
    EXPECT_EQ(filter.GetName(), std::string(32, 'n'));
    EXPECT_EQ(filter.GetDescription().size(), 255u);

    std::vector<uint8_t> image = CImage().U16(0x100).U16(1).P(long40).P("").U32(0).U16(1).Bytes();
    const std::vector<uint8_t> rest = ImageOfSchema(0x100);
    // The rest of a 0x100 image after its shared fields.
    image.insert(image.end(), rest.begin() + 2 + 2 + 5 + 16 + 4 + 2, rest.end());
    const auto read = Read(image);
    EXPECT_EQ(read->GetName(), std::string(32, 'n'));
    EXPECT_EQ(read->Restrictions().versionFound.from, "1.0");

    // Restriction texts are cut when set, at a character boundary, to what
    // their fields hold; what is kept is what reads back.
    std::string e17;
    for (int i = 0; i < 17; ++i)
        e17 += "\xC3\xA9";  // "é", two bytes
    FilterRestrictions& r = filter.Restrictions();
    r.versionFound.Set(1, e17, "2.0");
    r.versionFixed.Set(1, std::string(40, 'v'), "");
    r.estimatedVersion.Set(1, "", "x" + e17);
    r.summary.Set(1, "s" + std::string(150, 'a') + e17 + e17 + e17 + e17 + e17);
    EXPECT_EQ(r.versionFound.from, e17.substr(0, 32));
    EXPECT_EQ(r.versionFixed.from, std::string(32, 'v'));
    EXPECT_EQ(r.estimatedVersion.through, "x" + e17.substr(0, 30));  // not the half of a character
    EXPECT_EQ(r.summary.text.size(), 255u);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(filter.SaveToBuffer(stored));
    const auto back = Read(stored);
    EXPECT_EQ(back->Restrictions().versionFound.from, r.versionFound.from);
    EXPECT_EQ(back->Restrictions().estimatedVersion.through, r.estimatedVersion.through);
    EXPECT_EQ(back->Restrictions().summary.text, r.summary.text);
    // Even a text put in place without Set is written as the reader takes it.
    r.reference.text = std::string(300, 'r');
    ASSERT_TRUE(filter.SaveToBuffer(stored));
    std::vector<uint8_t> again;
    ASSERT_TRUE(Read(stored)->SaveToBuffer(again));
    EXPECT_EQ(again, stored);
}

TEST_F(FilterTest, CopyRestrictionsAndClone)
{
    AddTestUser(people, 9, "Olga", "Owner");
    const auto source = Read(ImageOfSchema(CFilter::kSchema));
    FilterDate& modified = source->Restrictions().dates[kFilterDateModified];
    modified.mode = kFilterDateLast;
    modified.count = 3;
    modified.unit = 2;
    source->SetId(44);
    source->PrepareForUse();

    CFilter copy(&doc);
    copy.SetName("Copy");
    copy.SetOwnerId(0);
    copy.CopyRestrictions(*source);
    EXPECT_EQ(copy.GetName(), "Copy");
    EXPECT_EQ(copy.GetOwnerId(), 0u);
    EXPECT_EQ(copy.Restrictions().assignedTo.ids, source->Restrictions().assignedTo.ids);
    EXPECT_EQ(copy.Restrictions().dates[kFilterDateModified].count, 3);  // kept in memory
    EXPECT_EQ(copy.GetEffectiveFrom(kFilterDateFound), kDateNotSet);   // not copied
    // The copy's lists are its own.
    copy.Restrictions().assignedTo.ids.push_back(77);
    EXPECT_EQ(source->Restrictions().assignedTo.ids.size(), 2u);

    EXPECT_TRUE(source->LosesDateModifiedPeriod());
    std::unique_ptr<CFilter> clone(source->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetId(), 0u);
    EXPECT_EQ(clone->GetName(), "Mine");
    EXPECT_EQ(clone->GetEffectiveFrom(kFilterDateFound), kDateNotSet);
    // What the stored form has no place for comes back cleared.
    EXPECT_EQ(clone->Restrictions().dates[kFilterDateModified].count, 1);
    EXPECT_FALSE(clone->LosesDateModifiedPeriod());
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(source->SaveToBuffer(a));
    ASSERT_TRUE(clone->SaveToBuffer(b));
    EXPECT_EQ(a, b);

    // The list columns.
    std::string text;
    EXPECT_TRUE(clone->GetFieldText(CSharedRecord::kFieldOwner, text, nullptr));
    EXPECT_EQ(text, "Olga Owner");
    EXPECT_TRUE(clone->GetFieldText(CSharedRecord::kFieldShare, text, nullptr));
    EXPECT_EQ(text, "Private");
    EXPECT_FALSE(clone->GetFieldText(5, text, nullptr));
    EXPECT_EQ(text, "");

    // Reset: owner and share mode back to none and Public, everything off.
    clone->ResetOwner();
    EXPECT_EQ(clone->GetOwnerId(), 0u);
    EXPECT_EQ(clone->GetShareMode(), kSharePublic);
    EXPECT_EQ(clone->GetKindWord(), 1);
    EXPECT_EQ(clone->Restrictions().number.on, 0);
}

/*
 * Tests one person record: its stored image, settings, password, displayed texts, detail reports
 * and editor requests. A Person holds plain field values, and Image turns them into the bytes of a
 * chosen format version without using CUser. Tests feed such bytes to CUser through FromImage,
 * save it again through Stored and compare, so reading and writing are checked against a separate
 * description of the format. Recording page and editor classes keep what the record draws or
 * opens. The last test saves through an engine and loads the table a second time.
 */
#include "model/User.h"

#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/PasswordVerifier.h"
#include "store/DBEngine.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/ProjectFile.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <iterator>

namespace {

using Bytes = std::vector<uint8_t>;

void U8(Bytes& out, uint8_t v) { out.push_back(v); }
// Numbers go out most significant byte first, as the stored images need them: 265 is 0x0109 and
// becomes the bytes 1 and 9.
void U16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void U32(Bytes& out, uint32_t v)
{
    U16(out, uint16_t(v >> 16));
    U16(out, uint16_t(v));
}
// The length goes out as one byte before the text and there is no terminator, so texts must stay
// within 255 bytes.
void PStr(Bytes& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
// A sort entry takes 4 + 2 + 2 + 2 = 10 bytes.
void Entry(Bytes& out, uint32_t value, uint16_t primary, uint16_t secondary, uint16_t direction)
{
    U32(out, value);
    U16(out, primary);
    U16(out, secondary);
    U16(out, direction);
}

struct SortEntry {
    uint32_t value;
    uint16_t primary, secondary, direction;
};

// A person's stored image written field by field, for any version.
struct Person {
    uint8_t deleted = 0;
    std::string first, last, login, password;
    std::string notes;
    uint8_t phoneType1 = 1, phoneType2 = 2;
    std::string phone1, phone2;
    uint32_t group = 0;
    uint32_t filter = 0;
    // The first entry sorts by field 2 and the others by field 1, as in a new person. Indexes
    // count from 0 while comments count entries from 1: sort entry 2 is sort[1].
    SortEntry sort[8] = {{0, 2, 0xFFFF, 1}, {0, 1, 0xFFFF, 1}, {0, 1, 0xFFFF, 1}, {0, 1, 0xFFFF, 1},
                         {0, 1, 0xFFFF, 1}, {0, 1, 0xFFFF, 1}, {0, 1, 0xFFFF, 1}, {0, 1, 0xFFFF, 1}};
    // Bytes 14-23 of the settings image; empty: the choices as this
    // program writes them.
    Bytes bytes14to23;
    // Both choices are written only when bytes14to23 is empty, because they live in those ten
    // bytes.
    uint8_t sound = 1, question = 0;
    uint8_t doubleClick = 1;
    uint32_t lastLogin = 0;
    std::string faces[3] = {"Arial", "Arial", "Arial"};
    uint16_t sizes[3] = {9, 9, 9};
    uint8_t beta = 0;
    std::string company, address;
    uint16_t emailType = 1;
    std::string email;
    Bytes config;  // empty: an empty configuration
    uint16_t nameOrder = 1;
    uint32_t notify = 1;
    uint16_t customer = 0;
    uint16_t layoutWord = 20;
    uint32_t mailFilter = 0;
    // Eight lists of ten values by default; Image writes whatever length a list has.
    std::vector<std::vector<uint16_t>> layouts = {{1, 2, 4, 5, 6, 0, 0, 0, 0, 0}, {1, 2, 11, 0, 0, 0, 0, 0, 0, 0},
                                                  {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0},
                                                  {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0},
                                                  {1, 2, 4, 5, 3, 0, 0, 0, 0, 0}, {1, 5, 9, 10, 0, 0, 0, 0, 0, 0}};
};

// Takes the bytes from CSystemConfig itself, so these tests do not depend on how a configuration
// is laid out.
Bytes EmptyConfigImage()
{
    CSystemConfig config(nullptr);
    CMemFile file;
    config.Write(file);
    return file.Bytes();
}

// The order of the writes is the format, and each version check adds a part that older images
// lack. Versions outside 256 to 265 are not refused here, which gives the tests images that CUser
// has to refuse.
Bytes Image(uint16_t version, const Person& p)
{
    Bytes out;
    U16(out, version);
    if (version >= 258)
        U8(out, p.deleted);
    PStr(out, p.first);
    PStr(out, p.last);
    PStr(out, p.login);
    PStr(out, p.password);
    // From version 264 the notes have a two-byte length. Before that it is one byte, so notes for
    // those versions must stay within 255 bytes.
    if (version >= 264)
        U16(out, uint16_t(p.notes.size()));
    else
        U8(out, uint8_t(p.notes.size()));
    out.insert(out.end(), p.notes.begin(), p.notes.end());
    U8(out, p.phoneType1);
    PStr(out, p.phone1);
    U8(out, p.phoneType2);
    PStr(out, p.phone2);
    U32(out, p.group);
    // The 76-byte settings image.
    U32(out, p.filter);
    // Offsets in the settings image: filter 0-3, this entry 4-13, the choices 14-23, five entries
    // 24-73 and half of the last value 74-75.
    Entry(out, p.sort[0].value, p.sort[0].primary, p.sort[0].secondary, p.sort[0].direction);
    // The choices take the ten bytes where sort entry 2 would fall, so sort[1] is not written here
    // but further down, from version 263.
    if (p.bytes14to23.empty()) {
        const Bytes choices = {p.sound, p.question, 0, 0, 0, 0, 'O', 'v', 'S', 'Q'};
        out.insert(out.end(), choices.begin(), choices.end());
    } else {
        out.insert(out.end(), p.bytes14to23.begin(), p.bytes14to23.end());
    }
    for (int i = 2; i <= 6; ++i)
        Entry(out, p.sort[i].value, p.sort[i].primary, p.sort[i].secondary, p.sort[i].direction);
    // Only two of the 76 bytes are left, so the last entry stores the upper half of its value and
    // loses its fields and direction.
    U16(out, uint16_t(p.sort[7].value >> 16));
    if (version >= 257)
        U8(out, p.doubleClick);
    U32(out, p.lastLogin);
    if (version >= 259) {
        for (const std::string& face : p.faces)
            PStr(out, face);
        for (uint16_t size : p.sizes)
            U16(out, size);
    }
    if (version >= 260) {
        U8(out, p.beta);
        PStr(out, p.company);
        PStr(out, p.address);
        U16(out, p.emailType);
        PStr(out, p.email);
    }
    if (version >= 261) {
        // An empty vector means the image of an empty configuration, not a missing part: the bytes
        // must be there or what follows would be read from the wrong place.
        const Bytes config = p.config.empty() ? EmptyConfigImage() : p.config;
        out.insert(out.end(), config.begin(), config.end());
    }
    if (version >= 262)
        U16(out, p.nameOrder);
    if (version >= 263) {
        U32(out, p.notify);
        U16(out, p.customer);
        Entry(out, p.sort[1].value, p.sort[1].primary, p.sort[1].secondary, p.sort[1].direction);
    }
    if (version >= 265) {
        U16(out, p.layoutWord);
        U32(out, p.mailFilter);
        // Each list is the number 2, its count and its values: two values take 4 + 4 + 2 * 2 = 12
        // bytes.
        for (const auto& layout : p.layouts) {
            U32(out, 2);
            U32(out, uint32_t(layout.size()));
            for (uint16_t v : layout)
                U16(out, v);
        }
    }
    return out;
}

// A verifier made once: yescrypt is slow on purpose.
const std::string& SecretVerifier()
{
    static const std::string verifier = MakePasswordVerifier("Secret");
    return verifier;
}

// Moves fields away from their defaults, so that one lost in reading or writing changes the image.
// customer stays 0, since the tests that use this person expect a user.
Person FullPerson()
{
    Person p;
    p.deleted = 1;
    p.first = "Ada";
    p.last = "Quill";
    p.login = "aquill";
    p.password = SecretVerifier();
    p.notes = "Line one\rLine two";
    p.phoneType1 = 3;
    p.phone1 = "555-0100";
    p.phoneType2 = 5;
    p.phone2 = "555-0199";
    p.group = 7;
    p.filter = 42;
    // For i = 1 this gives value 0x02040608, primary 4, secondary 11 and direction 2. Different
    // numbers per entry reveal one that is read from the wrong place.
    for (int i = 0; i < 8; ++i)
        p.sort[i] = {uint32_t(0x01020304 * (i + 1)), uint16_t(i + 3), uint16_t(i + 10), uint16_t(1 + i % 2)};
    p.sort[7].value = 0xABCD0000;  // only the high half is stored
    p.sound = 0;
    p.question = 1;
    p.doubleClick = 0;
    p.lastLogin = 0x12345678;
    p.faces[0] = "Courier";
    p.faces[1] = "Times";
    p.faces[2] = "Helvetica";
    p.sizes[0] = 10;
    p.sizes[1] = 11;
    p.sizes[2] = 12;
    p.beta = 1;
    p.company = "Quill & Sons";
    p.address = "1 Main St\rSpringfield";
    p.emailType = 6;
    p.email = "ada@example.com";
    CSystemConfig config(nullptr);
    config.SetName("Home PC");
    config.SetRAM("640");
    CMemFile file;
    config.Write(file);
    p.config = file.Bytes();
    p.nameOrder = 0;
    p.notify = 0x1F;
    p.customer = 0;
    p.layoutWord = 33;
    p.mailFilter = 9;
    p.layouts[3] = {7, 7};
    return p;
}

// Uses EXPECT because the ASSERT macros need a void function. After a failed save the caller still
// gets the buffer and goes on comparing.
Bytes Stored(const CUser& user)
{
    Bytes image;
    EXPECT_TRUE(user.SaveToBuffer(image));
    return image;
}

// The constructor reads the bytes and reports trouble through IsDamaged, so tests look there
// before relying on the fields.
std::unique_ptr<CUser> FromImage(const Bytes& image, CDBDocBase* doc)
{
    return std::make_unique<CUser>(image.data(), uint32_t(image.size()), doc);
}

std::string Text(const CMemFile& file)
{
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

struct Item {
    std::string text;
    uint16_t style;
    int32_t x, y;
    bool block;
};

// Uses fixed measures: a line is 200 high and a byte of text 100 wide in any style, so expected
// positions can be worked out by hand.
class CRecordingPage : public CPageContext {
public:
    uint16_t GetLineHeight() const override { return 200; }
    int32_t GetTextWidth(const std::string& text, uint16_t) const override { return int32_t(text.size()) * 100; }
    void AddTextItem(CItemArray&, const std::string& text, uint16_t style, int32_t x, int32_t y, uint16_t) override
    {
        items.push_back({text, style, x, y, false});
    }
    void AddOwnedTextBlockItem(CItemArray&, std::unique_ptr<CLongText> text, bool, uint16_t style, int32_t x,
                               int32_t y, uint16_t) override
    {
        // The text object is freed when this returns, so its string is copied into the item.
        items.push_back({text->GetString(), style, x, y, true});
    }
    void AddRuleItem(CItemArray&, uint16_t, int32_t y, uint16_t) override { rules.push_back(y); }
    // Returns the first item whose text matches exactly, or null. The pointer goes into items and
    // holds only until another item is added.
    const Item* Find(const std::string& text) const
    {
        for (const Item& item : items)
            if (item.text == text)
                return &item;
        return nullptr;
    }
    std::vector<Item> items;
    std::vector<int32_t> rules;
};

// Reads the first pointer out of the browse list while the list still exists, as it is freed on
// return. Positions start at 1, and a missing or empty list leaves first null.
class CRecordingEditors : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase&, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override
    {
        void* first = nullptr;
        if (browse && browse->GetCount() >= 1)
            browse->GetAt(1, &first);
        calls.push_back({kind, mode, index, browse != nullptr, first});
    }
    struct Call {
        EditorKind kind;
        uint16_t mode;
        uint32_t index;
        bool owns;
        void* first;
    };
    std::vector<Call> calls;
};

// The name order rule of the project document: the logged-in person's
// own order in a shared project, the project's setting otherwise.
class CNameOrderDoc : public CFakeDoc {
public:
    uint16_t GetLastNameFirst() override
    {
        // In a shared project with nobody logged in the result is 0, first name first, whatever
        // the project's setting says.
        if (securityMode != kSecuritySingleUser)
            return currentUser ? currentUser->GetNameOrder() : 0;
        return lastNameFirst;
    }
};

}  // namespace

// A new record saved at once must equal the version 265 image of a default Person, so CUser and
// Person have to agree on their defaults.
TEST(User, NewPersonHasTheDefaults)
{
    CFakeDoc doc;
    CUser user(&doc);
    Person defaults;
    defaults.config.clear();
    EXPECT_EQ(Stored(user), Image(265, defaults));
    ListSettings block;
    user.GetSettings(block);
    ListSettings expected;
    InitListSettings(expected);
    EXPECT_EQ(block, expected);
    EXPECT_EQ(block.sortEntries[0].primaryField, 2);
    EXPECT_EQ(block.sortEntries[1].primaryField, 1);
    EXPECT_EQ(user.GetPhoneType(0), 1u);
    EXPECT_EQ(user.GetPhoneType(1), 2u);
    EXPECT_FALSE(user.IsDamaged());
    EXPECT_FALSE(user.IsCustomer());
}

TEST(User, NewestImageRoundTripsByteForByte)
{
    CFakeDoc doc;
    const Bytes image = Image(265, FullPerson());
    auto user = FromImage(image, &doc);
    ASSERT_FALSE(user->IsDamaged());
    EXPECT_EQ(Stored(*user), image);
    // Equal bytes alone would not show two fields swapped in both reading and writing, so some
    // values are also asked for by name.
    EXPECT_TRUE(user->IsDeleted());
    EXPECT_EQ(user->GetUserGroupId(), 7u);
    EXPECT_EQ(user->GetMailFilterId(), 9u);
    EXPECT_EQ(user->GetAssignSound(), 0);
    EXPECT_EQ(user->GetAssignDialog(), 1);
    EXPECT_EQ(user->GetDoubleClickEdits(), 0);
    std::string text;
    user->GetComputerConfig().GetName(text);
    EXPECT_EQ(text, "Home PC");

    // A clone is the same image without the record id.
    user->SetId(12);
    // Clone hands the new record to the caller, who has to free it.
    std::unique_ptr<CUser> clone(user->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetId(), 0u);
    EXPECT_EQ(Stored(*clone), image);
}

// Builds each older image from the same person, then takes out of the expectation what that
// version could not hold. The comparison uses version 265, as saving does not keep the old version
// number.
TEST(User, OlderVersionsReadWithTheirDefaultsAndAreWrittenAsNewest)
{
    CFakeDoc doc;
    const Person full = FullPerson();
    // What each older version keeps of the full person; the rest are the
    // defaults of a new person.
    for (uint16_t version = 256; version <= 264; ++version) {
        SCOPED_TRACE(version);
        Person stored = full;
        // Least significant byte first, the ten bytes below are value 0x01020304, primary 4,
        // secondary 11 and direction 2. None of these may turn up in the record, which gets the
        // default entry instead.
        if (version < 263) {
            // Bytes 14-23 of older images carry sort entry 2 least
            // significant byte first, which readers ignore.
            stored.bytes14to23 = {4, 3, 2, 1, 4, 0, 11, 0, 2, 0};
        }
        // For example, version 260 keeps the deleted flag, faces, sizes and company, while
        // configuration, name order, notify and sort entry 2 come out as defaults.
        Person expected = full;
        if (version < 258)
            expected.deleted = 0;
        if (version < 257)
            expected.doubleClick = 1;
        if (version < 259) {
            for (auto& face : expected.faces)
                face = "Arial";
            for (auto& size : expected.sizes)
                size = 9;
        }
        if (version < 260) {
            expected.beta = 0;
            expected.company.clear();
            expected.address.clear();
            expected.emailType = 1;
            expected.email.clear();
        }
        if (version < 261)
            expected.config.clear();
        if (version < 262)
            expected.nameOrder = 1;
        // The sound and question choices fall back too, because before 263 their ten bytes held a
        // sort entry.
        if (version < 263) {
            expected.notify = 1;
            expected.customer = 0;
            expected.sort[1] = {0, 1, 0xFFFF, 1};
            expected.sound = 1;
            expected.question = 0;
        }
        // The loop ends at 264, so the parts that came with 265 are defaults in each round.
        Person defaults;
        expected.layoutWord = defaults.layoutWord;
        expected.mailFilter = 0;
        expected.layouts = defaults.layouts;

        auto user = FromImage(Image(version, stored), &doc);
        ASSERT_FALSE(user->IsDamaged());
        EXPECT_EQ(Stored(*user), Image(265, expected));
    }
}

// A damaged record must refuse logins and must not be saved, as saving would replace the stored
// person with fields that were not fully read.
TEST(User, VersionsOutsideTheRangeAndCutImagesAreDamaged)
{
    CFakeDoc doc;
    const Bytes image = Image(265, FullPerson());
    // 255 and 266 lie one step outside the readable range of 256 to 265, and the empty image lacks
    // even a version.
    std::vector<Bytes> damaged = {Image(255, FullPerson()), Image(266, FullPerson()), Bytes{}};
    // A cut at 1 halves the version. At 20 the image ends right after the login, 2 + 1 + 4 + 6 + 7
    // bytes. The last cut drops a single byte of the final list.
    for (size_t cut : {size_t(1), size_t(20), size_t(150), image.size() - 1})
        damaged.emplace_back(image.begin(), image.begin() + long(cut));
    for (const Bytes& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        auto user = FromImage(bytes, &doc);
        EXPECT_TRUE(user->IsDamaged());
        // Not even an empty password logs in, and nothing is written back.
        EXPECT_FALSE(user->CheckPassword(""));
        EXPECT_FALSE(user->CheckPassword("Secret"));
        EXPECT_FALSE(user->CanLogIn());
        Bytes out;
        EXPECT_FALSE(user->SaveToBuffer(out));
        EXPECT_EQ(user->StampLastLogin(), kStatusVersion);
        // Clone answers null here, so its callers have to check the result.
        EXPECT_EQ(user->Clone(), nullptr);
        // Write must leave the file empty rather than begin an image and stop.
        CMemFile file;
        user->Write(file);
        EXPECT_EQ(file.GetLength(), 0u);
    }
}

// A stored text may be longer than its field: 40 bytes of first name come back as 32 and 100 of
// company as 63, and the record does not count as damaged.
TEST(User, StoredTextsAreCutToTheirFields)
{
    CFakeDoc doc;
    Person p;
    p.first = std::string(40, 'f');
    p.company = std::string(100, 'c');
    auto user = FromImage(Image(265, p), &doc);
    ASSERT_FALSE(user->IsDamaged());
    std::string text;
    user->GetFirstName(text);
    EXPECT_EQ(text, std::string(32, 'f'));
    user->GetCompany(text);
    EXPECT_EQ(text, std::string(63, 'c'));
    // The cut never splits a character.
    user->SetLastName(std::string(31, 'x') + "\xC3\xA9");
    user->GetLastName(text);
    EXPECT_EQ(text, std::string(31, 'x'));
}

TEST(UserSettings, SettingsImageByteForByte)
{
    ListSettings block;
    InitListSettings(block);
    block.defectListFilter = 0x01020304;
    // Each entry gets its own numbers, so one written in another's place would show.
    for (int i = 0; i < 8; ++i)
        block.sortEntries[i] = {uint32_t(0x10203040 + i), uint16_t(i + 1), uint16_t(0xFF00 + i), uint16_t(2)};
    block.playSound = 0;
    block.showQuestion = 1;
    CMemFile file;
    ASSERT_TRUE(WriteSettingsImage(file, block, false));
    Bytes expected;
    U32(expected, 0x01020304);
    Entry(expected, 0x10203040, 1, 0xFF00, 2);
    expected.insert(expected.end(), {0, 1, 0, 0, 0, 0, 'O', 'v', 'S', 'Q'});
    for (int i = 2; i <= 6; ++i)
        Entry(expected, uint32_t(0x10203040 + i), uint16_t(i + 1), uint16_t(0xFF00 + i), 2);
    // The last value is 0x10203047, whose upper half is 0x1020.
    U16(expected, 0x1020);
    // The parts add up to 4 + 10 + 10 + 5 * 10 + 2 = 76 bytes.
    ASSERT_EQ(expected.size(), kSettingsImageSize);
    EXPECT_EQ(file.Bytes(), expected);

    // Read back: sort entry 2 and the double-click byte are not in the
    // image, sort entry 8 keeps only the high half of its value.
    file.SeekToBegin();
    ListSettings read;
    ASSERT_TRUE(ReadSettingsImage(file, read, false));
    ListSettings want = block;
    want.sortEntries[1] = ListSortEntry{};
    want.sortEntries[7] = ListSortEntry{};
    want.sortEntries[7].value = 0x10200000;
    want.doubleClickEdits = 1;
    EXPECT_EQ(read, want);

    // An image of the older writers holds sort entry 2 in bytes 14-23: the
    // choices keep their defaults.
    Bytes old = expected;
    // Least significant byte first this is value 0x10203041, primary 2, secondary 0xFF00 and
    // direction 1.
    const Bytes entry2 = {0x41, 0x30, 0x20, 0x10, 2, 0, 0, 0xFF, 1, 0};
    std::copy(entry2.begin(), entry2.end(), old.begin() + 14);
    CMemFile oldFile(old);
    // read still holds sound 0 and question 1 from the reading before, so the results below show
    // that the choices are set back and not just left alone.
    ASSERT_TRUE(ReadSettingsImage(oldFile, read, false));
    EXPECT_EQ(read.playSound, 1);
    EXPECT_EQ(read.showQuestion, 0);

    // A short image reads as the defaults and says so.
    CMemFile shortFile(Bytes(expected.begin(), expected.begin() + 40));
    // The 40 bytes hold a complete filter and first entry, yet neither is kept: the block goes
    // back to its defaults as a whole.
    EXPECT_FALSE(ReadSettingsImage(shortFile, read, true));
    ListSettings defaults;
    InitListSettings(defaults);
    EXPECT_EQ(read, defaults);
}

// The values set are the opposite of the defaults 1 and 0, so a choice that is not saved comes
// back visibly wrong.
TEST(User, AssignmentChoicesSurviveAReload)
{
    CFakeDoc doc;
    CUser user(&doc);
    (void)user.SetAssignSound(0);
    (void)user.SetAssignDialog(1);
    auto reread = FromImage(Stored(user), &doc);
    EXPECT_EQ(reread->GetAssignSound(), 0);
    EXPECT_EQ(reread->GetAssignDialog(), 1);
}

TEST(User, PasswordsAreVerifiersAndCompareWithoutCase)
{
    CFakeDoc doc;
    CUser user(&doc);
    // A new person has no password: the empty text is accepted and other text is not.
    EXPECT_TRUE(user.CheckPassword(""));
    EXPECT_FALSE(user.CheckPassword("x"));

    ASSERT_TRUE(user.SetPassword("Secret"));
    for (const char* typed : {"Secret", "SECRET", "secret"})
        EXPECT_TRUE(user.CheckPassword(typed)) << typed;
    // A trailing blank or a missing last letter counts as a difference; case does not.
    for (const char* typed : {"", "Secret ", "secre", "other"})
        EXPECT_FALSE(user.CheckPassword(typed)) << typed;

    // The slot holds the verifier, never the typed text.
    const Bytes image = Stored(user);
    const std::string bytes(image.begin(), image.end());
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // This is the prefix by which crypt marks a yescrypt hash.
    EXPECT_NE(bytes.find("$y$"), std::string::npos);
    auto reread = FromImage(image, &doc);
    EXPECT_TRUE(reread->CheckPassword("sEcReT"));
    EXPECT_FALSE(reread->NeedsPasswordUpgrade());

    // Back to no password.
    ASSERT_TRUE(user.SetPassword(""));
    EXPECT_TRUE(user.CheckPassword(""));
    EXPECT_FALSE(user.CheckPassword("Secret"));

    // Only the first 32 characters count.
    ASSERT_TRUE(user.SetPassword(std::string(32, 'a') + "tail"));
    // 36 characters were set, but the last four do not count, so 32 letters in the other case
    // still match.
    EXPECT_TRUE(user.CheckPassword(std::string(32, 'A')));
}

TEST(User, TypedPasswordOfAnOlderImageIsAcceptedAndUpgraded)
{
    CFakeDoc doc;
    // Typed slots, including one that starts with '$' but is short enough
    // to be typed.
    for (const std::string typed : {"OldPass", "$short$"}) {
        // The slot gets the password as plain text, the way an older image can hold it.
        Person p;
        p.password = typed;
        auto user = FromImage(Image(262, p), &doc);
        ASSERT_FALSE(user->IsDamaged());
        EXPECT_TRUE(user->NeedsPasswordUpgrade());
        // Folding the text beforehand must make no difference, since the check ignores case.
        EXPECT_TRUE(user->CheckPassword(FoldPasswordCase(typed)));
        EXPECT_FALSE(user->CheckPassword("wrong"));

        // After a save neither the image nor the record in memory needs an upgrade any more, so
        // one save completes it.
        const Bytes image = Stored(*user);
        const std::string bytes(image.begin(), image.end());
        EXPECT_EQ(bytes.find(typed), std::string::npos);
        EXPECT_FALSE(user->NeedsPasswordUpgrade());
        auto reread = FromImage(image, &doc);
        EXPECT_FALSE(reread->NeedsPasswordUpgrade());
        EXPECT_TRUE(reread->CheckPassword(typed));
    }
    // A slot that looks like a verifier but is not one matches nothing.
    Person p;
    // With 41 characters the slot is too long to be taken for typed text, unlike the 7 of $short$,
    // so even entering it exactly is refused.
    p.password = "$" + std::string(40, 'z');
    auto user = FromImage(Image(265, p), &doc);
    EXPECT_FALSE(user->CheckPassword(""));
    EXPECT_FALSE(user->CheckPassword(p.password));
}

// The blank or the comma appears only when both names are present; a single name stands alone in
// either order.
TEST(User, DisplayNames)
{
    struct Case {
        const char* first;
        const char* last;
        const char* firstLast;
        const char* lastFirst;
    };
    const Case cases[] = {
        {"Ada", "Quill", "Ada Quill", "Quill, Ada"},
        {"", "Quill", "Quill", "Quill"},
        {"Ada", "", "Ada", "Ada"},
        {"", "", "", ""},
    };
    CFakeDoc doc;
    for (const Case& c : cases) {
        // The row number is the distance of c from the start of the array, which works only
        // because c is a reference and not a copy.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        CUser user(&doc);
        user.SetFirstName(c.first);
        user.SetLastName(c.last);
        std::string text;
        doc.lastNameFirst = 0;
        user.GetDisplayName(text);
        EXPECT_EQ(text, c.firstLast);
        doc.lastNameFirst = 1;
        user.GetName(text);
        EXPECT_EQ(text, c.lastFirst);
        // FormatFirstLast ignores the document's setting, which is still last name first here.
        user.FormatFirstLast(text);
        EXPECT_EQ(text, c.firstLast);
    }
}

TEST(User, NameOrderFollowsTheProjectOrTheLoggedInPerson)
{
    CNameOrderDoc doc;
    CUser ada(&doc), me(&doc);
    ada.SetFirstName("Ada");
    ada.SetLastName("Quill");
    std::string text;
    doc.lastNameFirst = 1;
    ada.GetDisplayName(text);
    EXPECT_EQ(text, "Quill, Ada");

    // Shared project: the logged-in person's own preference, not the
    // project's, and not the shown person's.
    doc.securityMode = kSecurityMultiUser;
    doc.currentUser = &me;
    // me asks for first name first while ada and the project ask for the opposite, so the expected
    // text can come only from me.
    me.SetNameOrder(0);
    ada.SetNameOrder(1);
    ada.GetDisplayName(text);
    EXPECT_EQ(text, "Ada Quill");
    me.SetNameOrder(1);
    ada.GetDisplayName(text);
    EXPECT_EQ(text, "Quill, Ada");
}

TEST(User, FieldTexts)
{
    CFakeDoc doc;
    CUserGroupTable groups(&doc);
    doc.AddTable(kKindUserGroup, &groups);
    auto* qa = new CUserGroup(&doc);
    qa->SetName("QA");
    qa->SetId(3);
    groups.InsertSorted(qa);

    CUser user(&doc);
    user.SetFirstName("Ada");
    user.SetAddress("1 Main St\rSpringfield\r\nUSA");
    user.SetPhone(1, "555");
    user.SetPhoneType(1, 4);
    user.SetEmailAddress("ada@example.com");
    // Each carriage return and each line feed of the address becomes a semicolon of its own, so
    // the pair gives two. A phone text carries its type even when the number is empty, as in field
    // 3.
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {1, "Ada"},   {2, "None"}, {3, "Work: "}, {4, "Pager: 555"}, {5, ""}, {6, "1 Main St;Springfield;;USA"},
        {7, "No"},    {8, "Internet"}, {9, "ada@example.com"}, {10, "0"}, {11, "0"},
    };
    for (const auto& [field, want] : expected) {
        // The stale text shows that the call replaces the string even when the value is empty, as
        // for field 5.
        std::string text = "stale";
        EXPECT_TRUE(user.GetFieldText(field, text, nullptr));
        EXPECT_EQ(text, want) << field;
    }
    std::string text = "stale";
    EXPECT_FALSE(user.GetFieldText(0, text, nullptr));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(user.GetFieldText(12, text, nullptr));

    user.SetUserGroupId(3);
    user.SetBetaSite(1);
    // Neither this e-mail type nor phone type 9 below has a name: the first reads as empty, and
    // the phone text is left with only its separator.
    user.SetEmailType(0);
    user.SetPhoneType(0, 9);
    user.GetFieldText(2, text, nullptr);
    EXPECT_EQ(text, "QA");
    user.GetFieldText(7, text, nullptr);
    EXPECT_EQ(text, "Yes");
    user.GetFieldText(8, text, nullptr);
    EXPECT_EQ(text, "");
    user.GetFieldText(3, text, nullptr);
    EXPECT_EQ(text, ": ");
    user.SetEmailType(8);
    user.GetFieldText(8, text, nullptr);
    EXPECT_EQ(text, "Microsoft Exchange");

    // A group id that names no group shows "None" and denies everything.
    user.SetUserGroupId(99);
    user.GetFieldText(2, text, nullptr);
    EXPECT_EQ(text, "None");
    EXPECT_TRUE(user.IsGroupUnusable());
    // Group 0 means that no group is set. It also shows None, but unlike an id without a record it
    // does not make the group unusable.
    user.SetUserGroupId(0);
    EXPECT_FALSE(user.IsGroupUnusable());
}

TEST(User, DetailTextOfAUser)
{
    CFakeDoc doc;
    CUser user(&doc);
    user.SetFirstName("Ada");
    user.SetLastName("Quill");
    user.SetLogin("aquill");
    user.SetPhone(0, "555-0100");
    user.SetEmailAddress("ada@example.com");
    user.SetNotes("One\rTwo");

    CMemFile config;
    // The configuration writes its own part of the expectation, so its wording is not fixed by
    // this test.
    user.GetComputerConfig().WriteDetailText(config);
    // The expectation is split where a shared project adds lines: the login after head and the
    // last login before stats.
    const std::string head =
        "Name: Ada Quill\r\nUser Group: None\r\n";
    const std::string middle =
        "\r\nWork: 555-0100\r\nFax: \r\ne-mail: Internet - ada@example.com\r\n"
        "Notes: \r\nOne\r\nTwo\r\nComputer Configuration: \r\n" +
        Text(config) + "\r\nStatistics: \r\n";
    // With no defects in the project the total is 0, and the shares must read 0% instead of coming
    // from a division by zero.
    const std::string stats =
        "Defects reported by user: 0 (0%)\r\nLast reported a defect: Never\r\n"
        "Defects currently assigned to user: 0 (0%)\r\nDefects fixed by user: 0 (0%)\r\n"
        "Time user spent fixing defects:  0.00 hrs\r\nDefects verified by user: 0 (0%)\r\n"
        "Defects closed by user: 0 (0%)\r\nDefects re-opened by user: 0 (0%)\r\n\r\n"
        "Note: Percentages represent % of total defects (0) in the project file.\r\n";

    CMemFile single;
    user.WriteDetailText(single);
    EXPECT_EQ(Text(single), head + middle + stats);

    doc.securityMode = kSecurityMultiUser;
    CMemFile multi;
    user.WriteDetailText(multi);
    EXPECT_EQ(Text(multi), head + "Login: aquill\r\n" + middle + "Last logged in: Never\r\n" + stats);
}

// A customer shows company, beta site and address where a user shows the group, and has no login
// lines even in a shared project.
TEST(User, DetailTextOfACustomer)
{
    CFakeDoc doc;
    doc.securityMode = kSecurityMultiUser;
    CUser user(&doc);
    user.SetCustomerFlag(1);
    user.SetLastName("Quill");
    user.SetCompany("Q & Co");
    user.SetBetaSite(1);
    user.SetAddress("1 Main St\rSpringfield");
    user.SetEmailType(0);
    CMemFile file;
    user.WriteDetailText(file);
    const std::string text = Text(file);
    // rfind from position 0 can match only at the start, so this compares the beginning of the
    // text.
    EXPECT_EQ(text.rfind("Name: Quill\r\nCompany: Q & Co\r\nBeta Site: Yes\r\nAddress: \r\n1 Main St\r\nSpringfield"
                         "\r\nWork: \r\nFax: \r\ne-mail:  - \r\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("Login:"), std::string::npos);
    EXPECT_EQ(text.find("Last logged in:"), std::string::npos);
    // The note follows right after two statistics lines: the figures on assigning, fixing,
    // verifying, closing and re-opening are for users only.
    EXPECT_NE(text.find("Statistics: \r\nDefects reported by customer: 0 (0%)\r\nLast reported a defect: Never\r\n"
                        "Note: "),
              std::string::npos)
        << text;
}

TEST(User, DetailHtmlEscapesValues)
{
    CFakeDoc doc;
    CUser user(&doc);
    // Unless values are escaped, a browser would take this name for a tag and show nothing.
    user.SetFirstName("<Ada>");
    user.SetLogin("a&q");
    CMemFile single;
    user.WriteDetailHtml(single);
    std::string html = Text(single);
    EXPECT_EQ(html.rfind("<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n"
                         "<TR BGCOLOR=#FFFFFF><TD COLSPAN=2><B>Name:</B> &lt;Ada&gt;</TD></TR>\n"
                         "<TR BGCOLOR=#FFFFFF><TD COLSPAN=2><B>User Group:</B> None</TD></TR>\n"
                         "<TR BGCOLOR=#FFFFFF><TD><B>Work:</B> </TD><TD><B>Fax:</B> </TD></TR>\n",
                         0),
              0u)
        << html;
    // Empty notes are written as a non-breaking space after the label.
    EXPECT_NE(html.find("<B>Notes:</B>&nbsp;</TD>"), std::string::npos);
    EXPECT_NE(html.find("<TR BGCOLOR=#FFFFFF><TD><B>Defects fixed by user:</B> 0 (0%)</TD>"
                        "<TD><B>Time user spent fixing defects:</B>  0.00 hrs</TD></TR>\n"),
              std::string::npos);
    EXPECT_EQ(html.find("Last logged in"), std::string::npos);
    // The closing tag has 8 characters and the newline makes 9.
    EXPECT_EQ(html.substr(html.size() - 9), "</TABLE>\n");

    doc.securityMode = kSecurityMultiUser;
    CMemFile multi;
    user.WriteDetailHtml(multi);
    html = Text(multi);
    // In a shared project the group shares its row with the login; in a single-user project it
    // spans both columns.
    EXPECT_NE(html.find("<TD><B>User Group:</B> None</TD><TD><B>Login:</B> a&amp;q</TD>"), std::string::npos);
    EXPECT_NE(html.find("<TD COLSPAN=2><B>Last logged in:</B> Never</TD>"), std::string::npos);
}

TEST(User, DetailPageLayout)
{
    CFakeDoc doc;
    doc.securityMode = kSecurityMultiUser;
    CUser user(&doc);
    user.SetFirstName("Ada");
    user.SetLogin("aquill");
    user.SetNotes("Notes here");
    CItemArray items;
    CRecordingPage page;
    // y is both input and output: drawing begins there and leaves it below the last line drawn.
    int32_t y = 1000;
    user.DrawDetail(page, items, y);

    const Item* name = page.Find("Name: ");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->style, CPageContext::kStyleLabel);
    EXPECT_EQ(name->y, 1000);
    const Item* login = page.Find("Login: ");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->x, 240);
    // The name line is 200 high, so the next row is at 1000 + 200.
    EXPECT_EQ(login->y, 1200);
    // The value has no position of its own but follows its label, so it moves with the label's
    // width.
    EXPECT_EQ(page.Find("aquill")->x, CPageContext::kAfterPrevious);
    // The first rule lies two rows of 200 below the start at 1000.
    EXPECT_EQ(page.rules.front(), 1400);
    EXPECT_EQ(page.Find("Fax: ")->x, 4800);
    const Item* notes = page.Find("Notes here");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->block);
    EXPECT_EQ(page.Find("Computer Configuration: ")->style, CPageContext::kStyleHeading);
    EXPECT_EQ(page.Find("Time user spent fixing defects: ")->x, 6000);
    // These two figures share one row.
    EXPECT_EQ(page.Find("Last reported a defect: ")->y, page.Find("Defects reported by user: ")->y);
    const Item* note = page.Find("Note: Percentages represent % of total defects (0) in the project file.");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->style, CPageContext::kStyleNote);
    // Two line heights after the last statistics row, then the note line.
    EXPECT_EQ(note->y, page.Find("Defects re-opened by user: ")->y + 400);
    EXPECT_EQ(y, note->y + 200);

    // A customer: the company at the wider label's width, the address as a
    // wrapped block there, Beta Site at 4800.
    CUser customer(&doc);
    customer.SetCustomerFlag(1);
    customer.SetCompany("Q Co");
    customer.SetAddress("1 Main St\rSpringfield");
    // A fresh page is needed: Find returns the first match, and the earlier page holds the user's
    // items.
    CRecordingPage page2;
    y = 0;
    customer.DrawDetail(page2, items, y);
    // The label has 9 characters, which puts the column at 900 on this page.
    const int32_t column = int32_t(std::string("Address: ").size()) * 100;
    EXPECT_EQ(page2.Find("Q Co")->x, column);
    EXPECT_EQ(page2.Find("Beta Site: ")->x, 4800);
    const Item* address = page2.Find("1 Main St\rSpringfield");
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->block);
    EXPECT_EQ(address->x, column);
    EXPECT_EQ(page2.Find("Login: "), nullptr);
    const Item* note2 = page2.Find("Note: Percentages represent % of total defects (0) in the project file.");
    // Three line heights, against two after the user's last statistics row.
    EXPECT_EQ(note2->y, page2.Find("Defects reported by customer: ")->y + 600);
}

TEST(User, EditorsOpenOnThePersonAlone)
{
    CFakeDoc doc;
    CRecordingEditors editors;
    CServiceGuard editorsGuard(SetEditorService, &editors);
    CUser user(&doc), customer(&doc);
    customer.SetCustomerFlag(1);
    user.OpenEditWindow();
    customer.OpenViewWindow();
    editorsGuard.Restore();
    ASSERT_EQ(editors.calls.size(), 2u);
    EXPECT_EQ(editors.calls[0].kind, EditorKind::User);
    EXPECT_EQ(editors.calls[0].mode, kEditorModeEdit);
    // The list refers to the person itself and not to a copy, so the editor works on the caller's
    // record.
    EXPECT_EQ(editors.calls[0].first, &user);
    EXPECT_TRUE(editors.calls[0].owns);
    EXPECT_EQ(editors.calls[1].kind, EditorKind::Customer);
    EXPECT_EQ(editors.calls[1].mode, kEditorModeView);
}

// The setters must save through the table at once, as the test makes no save of its own before it
// loads the person again.
TEST(User, LastLoginAndSettingsAreWrittenThroughThePersonTable)
{
    CScratchProject project;
    ASSERT_TRUE(project.Open({kKindUser}));
    CDBEngine& engine = project.engine;
    CFakeDoc doc;
    {
        // This table exists only inside the block, so the values checked afterwards can come only
        // from the engine.
        CUserTable table(&doc);
        table.SetEngine(&engine);
        doc.AddTable(kKindUser, &table);
        auto* user = static_cast<CUser*>(table.NewRecord());
        user->SetFirstName("Ada");
        // The person has to be added before the calls below, which save it through this table.
        ASSERT_EQ(table.AddRecord(user), dbOK);
        ASSERT_EQ(user->StampLastLogin(), dbOK);
        EXPECT_NE(user->GetLastLogin(), 0u);
        ListSettings block;
        // SetSettings takes a whole block, so the current one is fetched first to keep its other
        // values.
        user->GetSettings(block);
        block.defectListFilter = 77;
        ASSERT_EQ(user->SetSettings(block), dbOK);
        // This comes after SetSettings, which would otherwise put back the older value held in
        // block.
        ASSERT_EQ(user->SetDoubleClickEdits(0), dbOK);
        // doc must forget the table before the block ends and the table is destroyed.
        doc.tables.clear();
    }
    CUserTable loaded(&doc);
    loaded.SetEngine(&engine);
    ASSERT_NO_THROW(loaded.LoadAll(true));
    ASSERT_EQ(loaded.GetCount(), 1u);
    auto* user = static_cast<CUser*>(loaded.RecordAt(1));
    EXPECT_NE(user->GetLastLogin(), 0u);
    ListSettings block;
    user->GetSettings(block);
    // The filter of 77 must have outlasted the later double-click save, which writes the same
    // person again.
    EXPECT_EQ(block.defectListFilter, 77u);
    EXPECT_EQ(block.doubleClickEdits, 0);
}

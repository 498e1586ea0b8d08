/*
 * Feeds reports built in memory to ParsePellmarReport and checks the result, the converted fields
 * and the questions put to the user. A table covers section versions and damage; the other tests
 * cover attachments and text conversion. The recording user interface supplies the Yes or No that
 * decides whether a corrupt report is still taken, so it is given its answer before the load.
 */
#include <gtest/gtest.h>

#include "exchange/PellmarFile.h"
#include "tests/support/RecordingUserInterface.h"
#include "platform/UserInterface.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/support/ServiceGuard.h"

namespace {

class PellmarFileTest : public ::testing::Test {
protected:
    PellmarLoad Load(const CPlm& plm, CPellmarReport& out, bool unattended = false)
    {
        // The bytes are passed in directly; the path names the report in the question and no such
        // file is needed.
        return ParsePellmarReport(plm.Bytes(), "/in/r.plm", out, unattended);
    }
    CRecordingUserInterface ui;
    // Declared after ui, so it is destroyed first and the double outlives its use as the service.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

TEST_F(PellmarFileTest, SectionVersionsAndDamage)
{
    const std::string question = "Pellmar file /in/r.plm is corrupt. Import it it anyway?";
    CPlm::Report v1, v2, v3, v4;
    v1.version = 1;
    v2.version = 2;
    v4.version = 4;
    struct Case {
        const char* name;
        CPlm plm;
        int answer;  // 0: no question expected
        PellmarLoad result;
        const char* steps;
        const char* component;
    };
    // Damage falls into two groups. A wrong signature or an unsupported version, of the file or of
    // a known section, fails without a question. An unknown tag or a missing end tag asks, and Yes
    // keeps what was read so far. The short header has just four bytes: "pm" and a zero version.
    const Case cases[] = {
        {"binf 1", CPlm().Binf(v1).End(), 0, PellmarLoad::ok, "", ""},
        {"binf 2", CPlm().Binf(v2).End(), 0, PellmarLoad::ok, "1. open", ""},
        {"binf 3", CPlm().Binf(v3).End(), 0, PellmarLoad::ok, "1. open", "Core"},
        {"binf 4", CPlm().Binf(v4).End(), 0, PellmarLoad::failed, "", ""},
        {"pinf 2", CPlm().Binf(v3).Raw("pinf").U16(2).End(), 0, PellmarLoad::failed, "", ""},
        {"unknown tag, yes", CPlm().Binf(v3).Raw("zzzz").End(), IDYES, PellmarLoad::ok, "1. open", "Core"},
        {"unknown tag, no", CPlm().Binf(v3).Raw("zzzz").End(), IDNO, PellmarLoad::corrupt, "", ""},
        {"no end, yes", CPlm().Binf(v3), IDYES, PellmarLoad::ok, "1. open", "Core"},
        {"no end, no", CPlm().Binf(v3), IDNO, PellmarLoad::corrupt, "", ""},
        {"signature", CPlm("xmar").Binf(v3).End(), 0, PellmarLoad::failed, "", ""},
        {"file version", CPlm("pmar", 2).Binf(v3).End(), 0, PellmarLoad::failed, "", ""},
        {"imported mark", CPlm("PMAR").Binf(v3).End(), 0, PellmarLoad::ok, "1. open", "Core"},
        {"short header", CPlm("pm", 0), 0, PellmarLoad::failed, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        if (c.answer)
            ui.Answer(c.answer);
        CPellmarReport out;
        EXPECT_EQ(Load(c.plm, out), c.result);
        // Cases with answer 0 compare against an empty list, so an unexpected question fails them
        // too.
        EXPECT_EQ(ui.Texts(), c.answer ? std::vector<std::string>{question} : std::vector<std::string>{});
        if (c.result == PellmarLoad::ok) {
            EXPECT_EQ(out.report.summary, "It crashes");
            EXPECT_EQ(out.report.steps, c.steps);
            EXPECT_EQ(out.report.component, c.component);
        }
    }
    // Unattended, a corrupt file is answered No without a question.
    ui.Clear();
    CPellmarReport out;
    EXPECT_EQ(Load(CPlm().Binf(v3), out, true), PellmarLoad::corrupt);
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(PellmarFileTest, AttachmentSections)
{
    CPellmarReport out;
    // A data length past the end is the corrupt case (no buffer of that size is had).
    ui.Answer(IDYES);
    // The section claims 0xFFFFFFF0 bytes and holds three. After Yes the report loads without its
    // attachment.
    ASSERT_EQ(Load(CPlm().Ainf("big.bin", "abc", 0xFFFFFFF0u).End(), out), PellmarLoad::ok);
    EXPECT_EQ(out.attachment, nullptr);
    EXPECT_TRUE(out.data.empty());

    // The last section wins; its name is reduced to a plain file name.
    ASSERT_EQ(Load(CPlm().Ainf("first.txt", "one").Ainf("../../x.desktop", "two").End(), out), PellmarLoad::ok);
    ASSERT_NE(out.attachment, nullptr);
    EXPECT_EQ(out.attachment->GetFileName(), "x.desktop");
    EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "two");
    // These come from the fixed values in Ainf: kind 2 is its first word, and 200 is the second of
    // the pair 100, 200. The size is that of "two".
    EXPECT_EQ(out.attachment->GetDataKind(), 2);
    EXPECT_EQ(out.attachment->GetSize(), 3u);
    EXPECT_EQ(out.attachment->GetModified(), 200u);

    struct Name {
        const char* stored;
        const char* kept;
    };
    // Folders are cut off at either kind of slash, leading dots and control characters are
    // dropped, and a name with nothing left becomes "attachment". The literal with \x01 is split
    // because the following b would otherwise be read as part of the hex escape.
    const Name names[] = {
        {"C:\\Temp\\crash.log", "crash.log"}, {"..", "attachment"}, {"...hidden", "hidden"},
        {"a\x01" "b\x7f.txt", "ab.txt"},       {"", "attachment"},
    };
    for (const Name& n : names) {
        ASSERT_EQ(Load(CPlm().Ainf(n.stored, "x").End(), out), PellmarLoad::ok) << n.stored;
        EXPECT_EQ(out.attachment->GetFileName(), n.kept) << n.stored;
    }
}

TEST_F(PellmarFileTest, TextsAreConvertedAndCutAtCharacters)
{
    CPlm::Report r;
    // A lone E9 is not valid UTF-8, so it is taken as Windows-1252 and becomes C3 A9.
    r.summary = "Caf\xE9";                        // Windows-1252
    // 62 letters and a two-byte character make 64 bytes. A cut at 63 would leave half a character,
    // so the whole of it goes and 62 remain.
    r.product = std::string(62, 'p') + "\xC3\xA9"; // UTF-8 across the 63-byte width
    // CR LF counts as one line break and a bare LF as one too; both end up as a single CR.
    r.description = "one\r\ntwo\nthree";
    CPellmarReport out;
    ASSERT_EQ(Load(CPlm().Binf(r).End(), out), PellmarLoad::ok);
    EXPECT_EQ(out.report.summary, "Caf\xC3\xA9");
    EXPECT_EQ(out.report.product, std::string(62, 'p'));
    EXPECT_EQ(out.report.description, "one\rtwo\rthree");
    EXPECT_EQ(out.report.date, kDateNotSet);
}

}  // namespace

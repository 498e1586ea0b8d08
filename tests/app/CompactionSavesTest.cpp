// Compact Project copies what the file holds, and the compacting program
// may not have heard all of it: another user's work stored before the
// compaction (that program closed since) or while its housekeeping ran.
// Nothing the compacting program does next brings back its old copy, and
// its lists show the file after its refresh.
#include "tests/app/OpenTestSupport.h"

#include "app/AttachmentSettings.h"
#include "app/Compaction.h"
#include "app/DefectEditorModel.h"
#include "app/DefectMerge.h"
#include "app/DefectWorkflow.h"
#include "app/DefectWrites.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

namespace {

// Answers the event dialog at once, so a workflow runs without a user. The notes given here are
// the comment that the checks look for in D.
class CAnswerEvents : public IEventDialogService {
public:
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        event.SetNotes("bob's");
        return kEventDialogOK;
    }
};

// Runs a hook at a status line text (once); says No to the offer to
// compact after an attachment move.
class CHookedStatus : public CRecordingUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer = 0) override
    {
        // Answered before the base class sees it, but still added to shown, so tests that read the
        // messages do not miss it.
        if (text.find("Compact the project file to reclaim space?") != std::string::npos) {
            shown.push_back({text, icon, buttons, IDNO});
            return IDNO;
        }
        return CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
    }
    void SetStatusText(const std::string& text) override
    {
        // The hook is emptied before it runs: it opens and closes projects, and the same status
        // text coming up meanwhile would otherwise start it again. An empty hook afterwards is
        // also the tests' proof that it ran. It runs inside the caller's status call, before the
        // text is recorded.
        if (hook && text == hookText)
            std::exchange(hook, nullptr)();
        CRecordingUserInterface::SetStatusText(text);
    }
    void SetStatusBoxText(StatusBoxId box, const std::string& text) override
    {
        // The awaited text may come by either status call, so both look for it; whichever is first
        // uses the hook up.
        if (hook && text == hookText)
            std::exchange(hook, nullptr)();
        CRecordingUserInterface::SetStatusBoxText(box, text);
    }
    std::string hookText;
    std::function<void()> hook;
};

// Entries and attachments count from 1. The result belongs to the defect and is valid only as long
// as that object; null means no entry has an attachment.
const CAttachment* FirstAttachment(const CDefect& defect)
{
    for (int e = 1; e <= defect.GetReportedByCount(); ++e)
        if (const CReportedBy* entry = defect.GetReportedBy(e); entry && entry->GetAttachmentCount() > 0)
            return entry->GetAttachment(1);
    return nullptr;
}

}  // namespace

// Plays two programs in one process: doc is the administrator's, other is bob's. Both share the
// current document of CDBDocBase, so a test sets it back to doc after bob has acted and before doc
// is used again.
class CompactionSaves : public ProjectTest {
public:
    // A shared project with bob and defects D and E (#7), D holding an
    // attachment in the project file; open here as the administrator and
    // in bob's program.
    void StartProject(const std::string& name)
    {
        path = dir.File(name);
        // A fatal assertion only leaves the function it stands in; the wrapper makes a failure in
        // the helper end this one too.
        ASSERT_NO_FATAL_FAILURE(NewSharedProject(path));
        const uint32_t bug = doc->AddListValue(kKindType, "Bug");
        CDefect* d = AddSeenDefect(*doc, "original", 0, bug);
        auto attachment = std::make_unique<CAttachment>();
        attachment->SetFileName("notes.txt");
        // The bytes go into the project file first, then the attachment is handed to D, and
        // UpdateRecord stores D with it. Without that last step bob, who opens the file below,
        // would not find the attachment in D.
        ASSERT_EQ(StoreAttachmentData(*doc, *doc->GetEngine(), *attachment, {'n', 'o', 't', 'e', 's'}), dbOK);
        d->GetReportedBy(1)->AddAttachment(std::move(attachment));
        ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(d), dbOK);
        // Ids are kept instead of pointers, because D is looked up again after steps that may
        // replace or remove its object.
        idD = d->GetId();
        idE = AddSeenDefect(*doc, "e", 7, bug)->GetId();
        // One test may start many projects in the same directory; the counter gives each its own
        // folder (att1, att2 and so on).
        folder = "att" + std::to_string(++projects);
        std::filesystem::create_directory(dir.File(folder));
        ASSERT_NO_FATAL_FAILURE(OpenBob());
    }
    void OpenBob()
    {
        other = std::make_unique<CDBDoc>();
        ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
        CDBDocBase::SetCurrent(doc.get());
        // The actions pass this pointer on without checking it, so D must be in bob's table before
        // any of them runs.
        ASSERT_NE(Theirs(idD), nullptr);
    }
    void CloseBob()
    {
        // An expectation rather than an assertion, so that reset still runs after a failed close.
        // Until the next OpenBob, other is null and Theirs must not be called.
        EXPECT_TRUE(other->CloseProject());
        other.reset();
    }
    // Bob's editor saves D with the summary "by bob".
    static void BobEditsD(CompactionSaves& t)
    {
        CDefectEditorModel editor(*t.other);
        editor.Init(kEditorModeEditRecord, BrowseList({t.Theirs(t.idD)}), 1);
        ASSERT_TRUE(editor.LockHeld());
        editor.Values().summary = "by bob";
        ASSERT_TRUE(editor.OnAdd(false));
    }
    CDefect* Theirs(uint32_t id) { return static_cast<CDefect*>(other->GetDefectTable()->FindById(id)); }
    // Null once the table has let go of the defect, which the tests use as the sign of a deletion.
    CDefect* Mine(uint32_t id) { return static_cast<CDefect*>(doc->GetDefectTable()->FindById(id)); }
    std::unique_ptr<CDefect> Stored(uint32_t id) { return StoredRecord<CDefectTable, CDefect>(*doc, path, id); }

    std::string path;
    std::string folder;  // beside the project, for the attachments
    int projects = 0;
    uint32_t idD = 0;
    uint32_t idE = 0;
    CAnswerEvents events;
    CHookedStatus hooked;
    // Declared after events and hooked, so the guards are destroyed before the objects they
    // installed.
    CServiceGuard<IEventDialogService> eventsGuard{SetEventDialogService, &events};
    CServiceGuard<IUserInterface> hookedGuard{SetUserInterface, &hooked};
};

// Runs 2 x 4 x 3 = 24 rows: when bob acts, what he does, and what this program does next. Each row
// has a fresh project and checks the stored records first, then the lists.
TEST_F(CompactionSaves, NothingTheCompactingProgramDoesBringsBackAnOldCopy)
{
    struct Peer {
        const char* name;
        std::function<void(CompactionSaves&)> act;
    };
    const Peer peers[] = {
        {"edits D's summary", BobEditsD},
        {"deletes D", [](CompactionSaves& t) { DeleteListedDefects(*t.other, {t.Theirs(t.idD)}); }},
        {"comments D", [](CompactionSaves& t) { RunDefectWorkflow(*t.other, kEventComment, {t.Theirs(t.idD)}, {}); }},
        {"merges D into E",
         [](CompactionSaves& t) {
             // The answer is prepared beforehand, since MergeDefects asks within the call. D is
             // listed first and E second; the checks expect D to be gone and E to hold both
             // entries.
             t.hooked.Answer(IDOK);
             MergeDefects(*t.other, {t.Theirs(t.idD), t.Theirs(t.idE)}, {});
         }},
    };
    struct After {
        const char* name;
        std::function<void(CompactionSaves&)> act;
    };
    const After afters[] = {
        {"nothing", [](CompactionSaves&) {}},
        {"an editor's save of D",
         [](CompactionSaves& t) {
             CDefect* d = t.Mine(t.idD);
             if (!d)
                 return;  // gone from the lists: nothing to open
             CDefectEditorModel editor(*t.doc);
             editor.Init(kEditorModeEditRecord, BrowseList({d}), 1);
             // D may still be listed here although the editor finds its record gone; there is
             // nothing to save then.
             if (editor.CurrentGone())
                 return;
             // Only the reference is typed. If the editor had started from the old copy, its save
             // would put "original" back over bob's summary, or drop his comment, and the checks
             // below would show it.
             editor.Values().reference = "seen here";
             EXPECT_TRUE(editor.OnAdd(false)) << ::testing::PrintToString(t.hooked.Texts());
         }},
        {"an attachment move",
         [](CompactionSaves& t) {
             ApplyAttachmentSettings(*t.doc, 0, 1, t.folder);
         }},
    };
    int row = 0;
    for (const bool during : {false, true})
        for (const Peer& peer : peers)
            for (const After& after : afters) {
                SCOPED_TRACE(std::string("bob ") + peer.name + (during ? " while the housekeeping runs" : " first") +
                             ", then " + after.name);
                StartProject("c" + std::to_string(row++) + ".ovr");
                // All rows share one recorder, so the messages of the row before are removed.
                hooked.shown.clear();
                if (during) {
                    // Bob is out when the compaction starts. The hook lets him in, has him act and
                    // closes him again, all within one status call and so in the middle of
                    // CompactProject. It refers to peer, which lasts as long as this pass of the
                    // loop.
                    CloseBob();
                    hooked.hookText = "Compacting...";
                    hooked.hook = [&] {
                        OpenBob();
                        peer.act(*this);
                        CloseBob();
                    };
                } else {
                    peer.act(*this);
                    CloseBob();
                }
                // Bob's document was the last one in use, so this program's is made current before
                // it compacts.
                CDBDocBase::SetCurrent(doc.get());
                ASSERT_EQ(CompactProject(*doc), 0u);
                // A hook still set would mean that its text never came up and that bob did nothing
                // in this row.
                EXPECT_FALSE(hooked.hook) << "the hook ran";
                after.act(*this);

                const std::string p = peer.name;
                const bool gone = p == "deletes D" || p == "merges D into E";
                const std::unique_ptr<CDefect> stored = Stored(idD);
                // A deletion may show as no record at all or as one still kept with its deleted
                // mark; both count.
                EXPECT_TRUE(gone ? !stored || stored->IsDeleted() : stored && !stored->IsDeleted());
                const std::unique_ptr<CDefect> storedE = Stored(idE);
                ASSERT_NE(storedE, nullptr);
                // E starts with one entry; a merge adds D's, which makes two. A lost merge would
                // leave 1.
                EXPECT_EQ(storedE->GetReportedByCount(), p == "merges D into E" ? 2 : 1);
                if (!gone && stored) {
                    EXPECT_EQ(stored->GetSummary(), p == "edits D's summary" ? "by bob" : "original");
                    // The lists are compared whole, so a comment stored twice fails like a missing
                    // one.
                    EXPECT_EQ(Comments(*stored), p == "comments D" ? std::vector<std::string>{"bob's"}
                                                                   : std::vector<std::string>{});
                    EXPECT_EQ(stored->GetReference(),
                              std::string(after.name) == "an editor's save of D" ? "seen here" : "");
                }
                // D's attachment went with it, or into E.
                const CDefect* holder = p == "merges D into E" ? storedE.get() : gone ? nullptr : stored.get();
                // After a merge the attachment is looked for in E, otherwise in D; after a plain
                // deletion there is no holder and nothing to check.
                if (std::string(after.name) == "an attachment move" && holder) {
                    const CAttachment* moved = FirstAttachment(*holder);
                    ASSERT_NE(moved, nullptr);
                    EXPECT_TRUE(moved->IsInFolder());
                }
                // The lists show the file as it is.
                doc->CatchUpNow();
                CDefect* d = Mine(idD);
                EXPECT_EQ(d == nullptr, gone) << "the lists let go of a deleted defect";
                if (d && stored) {
                    // The listed object is compared with the stored record, not with fixed texts,
                    // so it covers whatever this row left in the file.
                    EXPECT_EQ(d->GetSummary(), stored->GetSummary());
                    EXPECT_EQ(Comments(*d), Comments(*stored));
                }
                ASSERT_NE(Mine(idE), nullptr);
                EXPECT_EQ(Mine(idE)->GetReportedByCount(), storedE->GetReportedByCount());
            }
}

// This program's editor has D open (its lock held) when bob writes D by a
// road that takes no lock, his attachment move; the compaction reads D
// again. The editor's save is refused in words, and bob's move stays.
TEST_F(CompactionSaves, AnEditorsSaveOverAWriteTheCompactionReadIsRefused)
{
    StartProject("open.ovr");
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({Mine(idD)}), 1);
    ASSERT_TRUE(editor.LockHeld());
    // Bob's move rewrites D while the editor here holds the lock. The lock alone therefore does
    // not prove that the editor's copy is current.
    ApplyAttachmentSettings(*other, 0, 1, folder);
    CloseBob();
    CDBDocBase::SetCurrent(doc.get());
    // The compaction brings bob's D into this program's table, but the editor still shows values
    // it read before. Its save has to notice that difference.
    ASSERT_EQ(CompactProject(*doc), 0u);
    hooked.shown.clear();
    editor.Values().reference = "typed";
    EXPECT_FALSE(editor.OnAdd(false));
    const std::vector<std::string> texts = hooked.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        // The start and the end of the message are matched; the part between them, which follows
        // "by", is left open.
        return t.find("Defect #--- was changed by") == 0 &&
               t.find("after this window read it, so your changes were not saved.") != std::string::npos;
    })) << ::testing::PrintToString(texts);
    const std::unique_ptr<CDefect> stored = Stored(idD);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetReference(), "");
    ASSERT_NE(FirstAttachment(*stored), nullptr);
    EXPECT_TRUE(FirstAttachment(*stored)->IsInFolder());
    // The stored record and the listed one must both have the moved attachment, so the refused
    // save left no old copy in memory either.
    EXPECT_TRUE(FirstAttachment(*Mine(idD))->IsInFolder());
}

// After the compaction bob changes or deletes D, which this program has
// not heard yet, and this program moves the attachments: D's save is
// refused, told as another user's change, and D keeps bob's image and its
// attachment where it was.
TEST_F(CompactionSaves, AnAttachmentMoveRefusedByAnotherUsersChangeSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(CompactionSaves&)> act;
        // Matched as the beginning of a message. The first text stops at "(by " and so leaves open
        // what follows; the second names D "original", because bob deleted it without changing its
        // summary.
        const char* told;
    };
    const Case cases[] = {
        {"edits D", BobEditsD,
         "These defects were changed by another user after this program read them, so their attachments were not "
         "moved; they stay where they were, with that user's changes: \"by bob\" (by "},
        {"deletes D", [](CompactionSaves& t) { DeleteListedDefects(*t.other, {t.Theirs(t.idD)}); },
         "These defects were deleted by another user meanwhile, so their attachments were not moved: \"original\""},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartProject("m" + std::to_string(row++) + ".ovr");
        // Bob is out during the compaction and changes D only afterwards, so this program still
        // holds D as the compaction read it. That makes its copy the older one when the move tries
        // to save.
        CloseBob();
        ASSERT_EQ(CompactProject(*doc), 0u);
        OpenBob();
        c.act(*this);
        CDBDocBase::SetCurrent(doc.get());
        hooked.shown.clear();
        ApplyAttachmentSettings(*doc, 0, 1, folder);

        const std::vector<std::string> texts = hooked.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(c.told) == 0; }))
            << ::testing::PrintToString(texts);
        // Another user's change must not be reported as a failure of the disk as well.
        EXPECT_TRUE(std::none_of(texts.begin(), texts.end(),
                                 [](const std::string& t) { return t.find("disk-related") != std::string::npos; }))
            << ::testing::PrintToString(texts);
        EXPECT_TRUE(hooked.Saw("Not every attachment could be moved, so new attachments are still stored as before. "
                               "Choose Attachment Settings again to move the rest."));
        // One refused defect is enough to keep the setting, so new attachments go on being stored
        // in the project file.
        EXPECT_TRUE(doc->GetAttachmentsInProjectFile());
        const std::unique_ptr<CDefect> stored = Stored(idD);
        if (std::string(c.name) == "edits D") {
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->GetSummary(), "by bob");
            ASSERT_NE(FirstAttachment(*stored), nullptr);
            EXPECT_TRUE(FirstAttachment(*stored)->IsInProjectFile());
            ASSERT_NE(Mine(idD), nullptr);
            // The refused move also brings bob's version into this program's list, without a
            // separate refresh.
            EXPECT_EQ(Mine(idD)->GetSummary(), "by bob");
            std::vector<uint8_t> bytes;
            // The record still points at its old place, so the data there must not have been
            // removed: the five bytes of "notes" are read back through the listed defect.
            EXPECT_EQ(ReadStoredAttachmentBytes(*doc, *doc->GetEngine(), *FirstAttachment(*Mine(idD)), bytes), dbOK);
            EXPECT_EQ(bytes.size(), 5u);
        } else {
            EXPECT_TRUE(!stored || stored->IsDeleted());
            EXPECT_EQ(Mine(idD), nullptr);
        }
    }
}

// An editor here holds D's lock when Compact Project runs: the compacted
// file holds it too, so bob cannot start editing D, and the editor saves.
TEST_F(CompactionSaves, AnOpenEditorKeepsItsLockThroughTheCompaction)
{
    StartProject("lock.ovr");
    CloseBob();
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({Mine(idD)}), 1);
    ASSERT_TRUE(editor.LockHeld());
    ASSERT_EQ(CompactProject(*doc), 0u);
    OpenBob();
    {
        // The block closes bob's editor before this program saves. His failed attempt must not
        // cost the first editor its lock.
        CDefectEditorModel bobs(*other);
        bobs.Init(kEditorModeEditRecord, BrowseList({Theirs(idD)}), 1);
        EXPECT_FALSE(bobs.LockHeld());
        EXPECT_TRUE(bobs.LockedOut());
    }
    // OpenBob already set this, but bob's editor has worked since, so it is set again before the
    // save.
    CDBDocBase::SetCurrent(doc.get());
    editor.Values().reference = "typed";
    EXPECT_TRUE(editor.OnAdd(false)) << ::testing::PrintToString(hooked.Texts());
    const std::unique_ptr<CDefect> stored = Stored(idD);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetReference(), "typed");
}

// Bob opens the compacted file and starts editing D before this program
// has logged in again: the lock is his. This editor's save writes nothing
// and says so, keeping what was typed; bob's lock and save stand.
TEST_F(CompactionSaves, AnEditorWhoseLockAnotherTookInTheReopenSavesNothing)
{
    StartProject("gap.ovr");
    CloseBob();
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({Mine(idD)}), 1);
    ASSERT_TRUE(editor.LockHeld());
    // Declared outside the hook, so that bob's editor, and with it his lock, lasts beyond the
    // status call.
    std::unique_ptr<CDefectEditorModel> bobs;
    // This text marks the gap: the compacted file can already be opened, but this program has not
    // yet logged in and taken its lock again.
    hooked.hookText = "Logging current user back in...";
    hooked.hook = [&] {
        OpenBob();
        bobs = std::make_unique<CDefectEditorModel>(*other);
        bobs->Init(kEditorModeEditRecord, BrowseList({Theirs(idD)}), 1);
        CDBDocBase::SetCurrent(doc.get());
    };
    ASSERT_EQ(CompactProject(*doc), 0u);
    ASSERT_FALSE(hooked.hook) << "the hook ran";
    // Without bob's lock the refusal below would prove nothing, so the test stops here.
    ASSERT_TRUE(bobs->LockHeld());
    hooked.shown.clear();
    editor.Values().reference = "typed";
    EXPECT_FALSE(editor.OnAdd(false));
    EXPECT_TRUE(hooked.Saw("Defect #--- is being edited by Baker, Bob. Your changes were not saved; they are still "
                           "in the window: save again once that user is done, or cancel to leave the record as it "
                           "is."))
        << ::testing::PrintToString(hooked.Texts());
    // The refused save leaves the typed text in the window and the stored record untouched.
    EXPECT_EQ(editor.Values().reference, "typed");
    EXPECT_EQ(Stored(idD)->GetReference(), "");
    // The editor can still be closed after the refusal, and bob's save below shows that closing it
    // did not take his lock away.
    EXPECT_TRUE(editor.OnClose(false));

    CDBDocBase::SetCurrent(other.get());
    bobs->Values().reference = "bob's";
    EXPECT_TRUE(bobs->OnAdd(false)) << ::testing::PrintToString(hooked.Texts());
    EXPECT_EQ(Stored(idD)->GetReference(), "bob's");
    // Bob's editor was made on other, so it is released while that document is still open.
    bobs.reset();
}

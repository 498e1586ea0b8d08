// Stand-ins for the windows, mail and dialog services that record what the
// document asks of them, for tests of the document's logic.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/SecurityDialogs.h"

// Writes each logged call as a short text in call order, so a test can compare the whole sequence.
// Record pointers, lists and selections are not kept; only the names of the calls are.
class CRecordingListWindow : public IListWindow {
public:
    explicit CRecordingListWindow(uint32_t kind) : m_kind(kind) {}
    uint32_t GetListKind() const override { return m_kind; }
    bool IsVisible() const override { return m_visible; }
    void SavePlacementAndClose(const std::string& valueName) override { Log("Close " + valueName); }
    void AddRecordToList(CDBRecord*) override { Log("Add"); }
    void RemoveRecordFromList(CDBRecord*) override { Log("Remove"); }
    // The flag becomes part of the text, so a refresh that sorts again and one that doesn't can be
    // told apart.
    void Refresh(bool resort) override { Log(resort ? "Refresh 1" : "Refresh 0"); }
    void RedrawList() override { Log("Redraw"); }
    void FillList(CDBRecordList&) override { Log("Fill"); }
    void SelectRecords(CItemArray&, bool) override { Log("Select"); }
    void ResetView() override { Log("ResetView"); }
    void UpdateAfterOptions() override { Log("Options"); }

    void Log(const std::string& call) { calls.push_back(call); }
    std::vector<std::string> calls;

private:
    uint32_t m_kind;
    bool m_visible = true;
};

// Keeps counts for the two calls without arguments and a list of codes for the notifications. The
// order between a redraw and a notification is therefore not recorded.
class CRecordingChildFrames : public IChildFrameService {
public:
    void RedrawChildFrames() override { ++redraws; }
    void CloseChildFrames() override { ++closes; }
    void NotifyChildFrames(uint32_t code, CDBRecord*) override { codes.push_back(code); }
    int redraws = 0;
    int closes = 0;
    std::vector<uint32_t> codes;
};

class CRecordingMail : public IMailService {
public:
    void StartMailThread() override { calls.push_back("Start"); }
    void StopMailThread() override { calls.push_back("Stop"); }
    void LoadQueues() override { calls.push_back("Load"); }
    // Fills both outputs whether it succeeds or not: the folder is the same fixed text, and error
    // is empty on success. A test makes the save fail by setting saveError beforehand.
    bool SaveQueues(std::string& folder, std::string& error) override
    {
        calls.push_back("Save");
        folder = "/state";
        error = saveError;
        return saveError.empty();
    }
    // Drops the count too, so a later QueuedMessageCount gives 0 as it would after a real
    // deletion.
    void DeleteAllQueued() override
    {
        calls.push_back("DeleteAll");
        queued = 0;
    }
    uint32_t QueuedMessageCount() override { return queued; }
    std::vector<std::string> calls;
    uint32_t queued = 0;
    std::string saveError;  // empty: the save succeeds
};

// Dialogs that "type" scripted texts into the dialogs' logic until the
// logic closes them or the script runs out (then Cancel).
class CScriptedDocumentDialogs : public IDocumentDialogs {
public:
    // Offers the pairs in turn until the logic accepts one or gives up. With logins "ann", "x",
    // "ann", "y" and the first pair refused, the second call to OnOK gets "ann" and "y".
    bool RunLogon(CDBDoc&, CLogonLogic& logic) override
    {
        ++logons;
        // Two entries are needed for one attempt; a lone text at the end is left in the script and
        // counts as Cancel.
        while (logins.size() >= 2) {
            const std::string user = logins.front();
            logins.pop_front();
            const std::string password = logins.front();
            logins.pop_front();
            if (logic.OnOK(user, password))
                return true;
            // Asked after a refused pair only, and before the next is taken, so pairs beyond the
            // last permitted attempt stay in logins for the test to check.
            if (logic.GivenUp())
                return false;
        }
        return false;
    }
    bool RunEnterPassword(CDBDoc&, CFilePasswordLogic& logic) override
    {
        ++passwordPrompts;
        // Draws on the same typed texts as RunSetPassword, so a test that meets both dialogs must
        // queue the texts in the order the dialogs come up.
        return Type([&](const std::string& t) { return logic.OnOK(t); });
    }
    bool RunSetPassword(CSetPasswordSteps& steps) override
    {
        ++setPasswords;
        return Type([&](const std::string& t) { return steps.OnOK(t); });
    }
    bool RunProjectInfo(CDBDoc&, std::string& name, std::string& description) override
    {
        // On Cancel name and description keep what the caller passed in.
        if (!infoOk)
            return false;
        name = infoName;
        description = infoDescription;
        return true;
    }

    std::deque<std::string> typed;   // password dialogs, one text per OK
    std::deque<std::string> logins;  // logon dialog: user, password, user, ...
    bool infoOk = false;
    std::string infoName, infoDescription;
    int logons = 0, passwordPrompts = 0, setPasswords = 0;

private:
    // Feeds texts to onOK until it returns true, which closes the dialog. Texts after the accepted
    // one stay queued for the next dialog.
    template <class OnOK>
    bool Type(OnOK onOK)
    {
        while (!typed.empty()) {
            const std::string t = typed.front();
            // Removed before onOK runs, so a refused text is not offered again, and a dialog
            // opened from within onOK would start with the following text.
            typed.pop_front();
            if (onOK(t))
                return true;
        }
        return false;
    }
};

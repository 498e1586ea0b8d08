// A real project document with persons for the mail tests, the mail
// preferences in place, and both queues empty before and after.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/MailServices.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingServices.h"
#include "app/Security.h"
#include "mail/MailQueue.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserInterface.h"
#include "tests/app/DocTestSupport.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

// A filter that the test decides.
class CFakeFilter : public CFilterBase {
public:
    CFakeFilter(CDBDocBase* owner, uint32_t id, std::function<bool(const CDefect&)> match)
        : CFilterBase(owner), m_match(std::move(match))
    {
        SetId(id);
    }
    // The second argument is ignored, so the result rests on the test's function alone.
    uint32_t Matches(const CDefect& defect, uint32_t) const override { return m_match(defect) ? 1 : 0; }

private:
    // Kept for the filter's whole life, so whatever the function captures by reference must live
    // as long.
    std::function<bool(const CDefect&)> m_match;
};

// A derived fixture that overrides SetUp must call this one first, since doc, admin and gAppPrefs
// are set there and the helpers below use doc unchecked.
class MailDocTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // Saturday, 7 March 2026, 9:30:00; the last field is the weekday, counted from Sunday as
        // 1.
        clock.SetLocal({2026, 3, 7, 9, 30, 0, 7});
        prefs = std::make_unique<CAppPrefs>();
        prefs->m_mail.m_enableSMTP = 1;
        prefs->m_backgroundMail = 0;
        // A plain pointer to what the fixture owns, so it is cleared again in TearDown before
        // prefs is destroyed.
        gAppPrefs = prefs.get();
        // As after opening a project.
        for (CMailQueue* queue : {&MapiQueue(), &SmtpQueue()}) {
            queue->DeleteAll();
            queue->SetActive(true);
        }
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("mail.ovr"), 1));
        admin = doc->GetSecurity()->GetCurrentUser();
        ASSERT_NE(admin, nullptr);
    }
    void TearDown() override
    {
        MapiQueue().DeleteAll();
        SmtpQueue().DeleteAll();
        DocTest::TearDown();
        // Cleared only after the base teardown, so the preferences can still be reached while that
        // runs.
        gAppPrefs = nullptr;
    }

    // A failed add marks the test as failed but still returns the person, so the caller goes on.
    CUser* AddPerson(const std::string& first, const std::string& email, uint32_t flags = 0, uint16_t type = 1,
                     bool customer = false)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName("Tester");
        person->SetEmailAddress(email);
        person->SetEmailType(type);
        person->SetNotifyFlags(flags);
        person->SetCustomerFlag(customer ? 1 : 0);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), 0u);
        return person;
    }

    // A filter of the document's filter table.
    uint32_t AddFilter(std::function<bool(const CDefect&)> match)
    {
        // Static, so ids run on across the tests of one process: the first filter gets 901, the
        // next 902.
        static uint32_t nextId = 900;
        const uint32_t id = ++nextId;
        void* item = new CFakeFilter(doc.get(), id, std::move(match));
        doc->GetTable(kKindFilter)->InsertItemsAt(1, kLastPosition, &item, 0);
        return id;
    }

    CUserGroup* AddGroup(uint16_t ownOnly, uint32_t filterId)
    {
        CDBRecordList* table = doc->GetUserGroupTable();
        auto* group = static_cast<CUserGroup*>(table->NewRecord());
        // The count is taken before the add: with two groups in the table the new one is "Limited
        // 2".
        group->SetName("Limited " + std::to_string(table->GetCount()));
        group->SetOwnDefectsOnly(ownOnly);
        group->SetFilterId(filterId);
        EXPECT_EQ(table->AddRecord(group), 0u);
        return group;
    }

    // The addresses of the queue's messages, "|" between messages.
    static std::string Addresses(CMailQueue& queue)
    {
        // Reading means taking the messages out. Two messages, one to a@x and b@x and one to c@x,
        // give "a@x,b@x|c@x". A leading message without recipients leaves no mark, as the
        // separator is added only once out holds text.
        std::string out;
        std::vector<std::unique_ptr<CMailMessage>> taken;
        const bool active = queue.IsActive();
        queue.SetActive(true);
        while (auto message = queue.TakeFirst()) {
            if (!out.empty())
                out += "|";
            for (size_t i = 0; i < message->GetRecipientCount(); ++i)
                out += (i ? "," : "") + message->Recipients()[i].GetAddress();
            taken.push_back(std::move(message));
        }
        // Put back only after the loop has emptied the queue, as appending inside it would feed it
        // forever. The order stays the same.
        for (auto& message : taken)
            queue.Append(std::move(message));
        queue.SetActive(active);
        return out;
    }

    CManualClock clock;
    std::unique_ptr<CAppPrefs> prefs;
    CUser* admin = nullptr;
    // Declared after clock, so it is destroyed first, while the clock it was given still exists.
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
};

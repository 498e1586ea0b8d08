// Mail fetched from a real POP3 server for a user whose group denies Add
// Customers: the defect is stored, its unknown sender made nobody.
#include <gtest/gtest.h>

#include "mail/MailImport.h"
#include "mail/Pop3Client.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/mail/MailServers.h"

namespace {

// Imports mail from a live POP3 server process into a new project, first with the user's group
// denied the right to add customers, then with it granted. The test rewrites the group's disabled
// commands, refreshes the permissions, fetches one message and checks the user table and the
// stored defect. Both passes share one project, so the person count is taken anew before each
// import.
class MailPermissionsTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("mail.ovr"), 1));
        doc->MailImport().account = "bugs@example.com";
    }
};

TEST_F(MailPermissionsTest, UnknownSendersBecomeCustomersOnlyForWhoeverMayAddThem)
{
    CUserGroup* admins = doc->GetCurrentUser()->GetUserGroup();
    ASSERT_NE(admins, nullptr);
    for (bool mayAdd : {false, true}) {
        SCOPED_TRACE(mayAdd ? "Add Customers granted" : "Add Customers denied");
        admins->SetDisabledCommands(mayAdd ? std::vector<uint32_t>{} : std::vector<uint32_t>{56});
        doc->RefreshPermissions();
        CPop3TestServer server;
        ASSERT_EQ(server.Error(), "");
        // The subject is also part of the address, so nellDenied and nellGranted are two senders
        // and neither pass can find a person the other one made.
        const std::string subject = mayAdd ? "Granted" : "Denied";
        server.AddMessage("From: Nell <nell" + subject + "@example.org>\r\nSubject: " + subject + "\r\n\r\nbody\r\n");
        const uint32_t persons = doc->GetUserTable()->GetCount();
        CPop3Client client;
        client.SetTimeouts(5000, 5000);
        EXPECT_EQ(ImportPop3Mail(*doc, client, server.Address(), CPop3TestServer::kUser, CPop3TestServer::kPassword),
                  1u);
        EXPECT_EQ(server.Mailbox().size(), 0u);
        EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + (mayAdd ? 1 : 0));
        CDefectTable* defects = doc->GetDefectTable();
        // Records count from 1, so the count itself is the number of the last one, the defect just
        // imported.
        auto* defect = static_cast<CDefect*>(defects->RecordAt(defects->GetCount()));
        ASSERT_NE(defect, nullptr);
        EXPECT_EQ(defect->GetSummary(), subject);
        EXPECT_EQ(defect->GetFoundById() != 0, mayAdd);
        EXPECT_EQ(defect->GetReportedBy(1)->GetContact(), "nell" + subject + "@example.org");
    }
}

}  // namespace

// The group's limits on the windows of a real multi-user project behind the
// main frame: Log In User as a less privileged user after a more privileged
// one, a list window's Print and Export, and customers made users.
#include "tests/ui/NewProjectWindows.h"

#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "reports/ReportService.h"
#include "tests/ui/ListSelection.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/PersonListFrame.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// Keeps the kind argument of each Export call and does nothing else, so a test can read from kinds
// which record type an ID_EXPORT ended up exporting, and how often. CanExport and CanImport answer
// true, so a refusal seen in a test does not come from this service.
class CCountingExchange : public IExchangeService {
public:
    bool CanExport() override { return true; }
    bool CanImport() override { return true; }
    void Export(CDBDoc&, const std::vector<CDBRecord*>*, uint32_t kind, const std::vector<CDBRecord*>*) override
    {
        kinds.push_back(kind);
    }
    void ExportComments(CDBDoc&, const std::vector<CDBRecord*>*) override {}
    void Import(CDBDoc&) override {}
    std::vector<uint32_t> kinds;
};

// Pairs the command that opens a list with the kind under which the document then finds its
// window.
struct ListCommand {
    uint32_t command;
    uint32_t listKind;
};

constexpr ListCommand kViews[] = {
    {ID_VIEW_DEFECTS, kListDefects},         {ID_VIEW_USERS, kListUsers},
    {ID_VIEW_CUSTOMERS, kListCustomers},     {ID_VIEW_USER_GROUPS, kListUserGroups},
    {ID_VIEW_TEST_CONFIGS, kListTestConfigs}, {ID_VIEW_FILTERS, kListFilters},
    {ID_VIEW_REPORTS, kListReports},         {ID_VIEW_WORKBOOK, kListWorkbook},
};

class GroupLimitsWindows : public NewProjectWindowTest {
protected:
    // The services go in before the project opens, so that its windows find them from the start. A
    // fatal failure inside OpenNewProject would only leave that function; the macro carries it on
    // and ends SetUp, and gtest then skips the test body.
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetReportService, &reports);
        guards.Install(SetExchangeService, &exchange);
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("limits.ovr", 1000, 700, [](CNewProjectWindows& w) {
            w.newAccessMode = 1;
        }));
    }
    void TearDown() override { CloseNewProject(); }

    // The group gets its name and denials before AddRecord, and the document is told afterwards. A
    // function that returns a value cannot use the ASSERT macros, hence EXPECT.
    uint32_t AddGroup(const std::string& name, const std::vector<uint32_t>& denied)
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName(name);
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        doc->NotifyUserGroupAdded(group);
        return group->GetId();
    }
    // Membership is kept on both sides: the person holds the group's id and the group lists the
    // person, so the group has to be added first. Where FindById finds no group, the second half
    // is left out.
    CUser* AddPerson(const std::string& name, uint32_t group, bool customer = false)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(name);
        if (!customer)
            person->SetLogin(name);
        person->SetCustomerFlag(customer ? 1 : 0);
        person->SetUserGroupId(group);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        if (auto* g = static_cast<CUserGroup*>(doc->GetUserGroupTable()->FindById(group)))
            g->AddMember(person->GetId());
        doc->NotifyUserAdded(person);
        return person;
    }
    // The dialog's answers must be set before the command runs. Comparing the login afterwards
    // catches a command that reports success but leaves the earlier user logged in. The assertions
    // only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void LogIn(const std::string& login)
    {
        dialogs.logins = {login, ""};
        ASSERT_TRUE(frame->Commands().Execute(ID_LOGIN_USER));
        ASSERT_NE(doc->GetCurrentUser(), nullptr);
        std::string now;
        doc->GetCurrentUser()->GetLogin(now);
        ASSERT_EQ(now, login);
    }
    bool Enabled(uint32_t command) { return frame->Router().Update(command).IsEnabled(); }
    // A frame that is merely hidden still stands in the MDI area's list, so this tells a closed
    // window from one put out of sight.
    static std::vector<QMdiSubWindow*> HiddenFrames()
    {
        std::vector<QMdiSubWindow*> hidden;
        for (QMdiSubWindow* w : MDIClient()->subWindowList())
            if (w->isHidden())
                hidden.push_back(w);
        return hidden;
    }

    CQtListWindowService lists;
    CReportService reports;
    CCountingExchange exchange;
};

TEST_F(GroupLimitsWindows, LogInAfterAMorePrivilegedUserClosesWhatTheNewUserMayNotSee)
{
    // Defects only: every other list's View permission denied.
    AddPerson("bob", AddGroup("Defects only", {6, 57, 10, 15, 19, 23, 43}));
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    defect->SetSummary("seen");
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    doc->NotifyDefectAdded(defect);
    for (const ListCommand& v : kViews)
        ASSERT_TRUE(frame->Commands().Execute(v.command)) << v.listKind;
    QApplication::processEvents();
    // Without this the checks after the login would also pass for a list that had never opened.
    for (const ListCommand& v : kViews)
        ASSERT_NE(doc->GetListWindow(v.listKind), nullptr) << v.listKind;
    auto* users = dynamic_cast<CBaseChildFrame*>(doc->GetListWindow(kListUsers));
    ASSERT_NE(users, nullptr);
    // The Users list is in front when bob logs in, so the window that answers Print is itself one
    // that has to go.
    MDIClient()->setActiveSubWindow(users);
    ASSERT_TRUE(Enabled(ID_FILE_PRINT));

    ASSERT_NO_FATAL_FAILURE(LogIn("bob"));
    QApplication::processEvents();
    for (const ListCommand& v : kViews) {
        SCOPED_TRACE(v.listKind);
        // Compares two truths: the defect list must still be open (true and true), any other list
        // must be gone (false and false).
        EXPECT_EQ(doc->GetListWindow(v.listKind) != nullptr, v.listKind == kListDefects);
    }
    EXPECT_TRUE(HiddenFrames().empty());
    // What answers Print and Export now is the defect list, or nothing.
    for (uint32_t command : {ID_FILE_PRINT, ID_EXPORT}) {
        SCOPED_TRACE(command);
        const std::vector<ICommandTarget*> route = frame->Router().Route();
        ASSERT_FALSE(route.empty());
        // The front of the route may be something other than a list; then there is nothing to
        // compare.
        if (auto* list = dynamic_cast<IListWindow*>(route.front()))
            EXPECT_EQ(list->GetListKind(), kListDefects);
    }
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    // Comparing the whole vector also catches a second export, not just one of the wrong kind.
    EXPECT_EQ(exchange.kinds, std::vector<uint32_t>{kKindDefect});
    // Asking again for a denied list opens nothing.
    frame->Commands().Execute(ID_VIEW_USERS);
    EXPECT_EQ(doc->GetListWindow(kListUsers), nullptr);
}

TEST_F(GroupLimitsWindows, AHiddenListWindowAnswersNoCommand)
{
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_TEST_CONFIGS));
    auto* configs = dynamic_cast<CConfigListFrame*>(doc->GetListWindow(kListTestConfigs));
    ASSERT_NE(configs, nullptr);
    QApplication::processEvents();
    MDIClient()->setActiveSubWindow(configs);
    // Shows that the window led the route while visible, so its absence below is due to hide().
    ASSERT_EQ(frame->Router().Route().front(), static_cast<ICommandTarget*>(configs));
    configs->hide();
    const std::vector<ICommandTarget*> route = frame->Router().Route();
    // Searches the whole route: a hidden window further back could still answer a command that
    // nothing before it takes.
    EXPECT_TRUE(std::find(route.begin(), route.end(), static_cast<ICommandTarget*>(configs)) == route.end());
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    EXPECT_EQ(exchange.kinds, std::vector<uint32_t>{kKindDefect}) << "the document's Export, not the window's";
}

TEST_F(GroupLimitsWindows, PrintAndExportOfAListAskItsViewPermission)
{
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_USERS));
    auto* users = dynamic_cast<CBaseChildFrame*>(doc->GetListWindow(kListUsers));
    ASSERT_NE(users, nullptr);
    QApplication::processEvents();
    MDIClient()->setActiveSubWindow(users);
    ASSERT_TRUE(Enabled(ID_FILE_PRINT));
    ASSERT_TRUE(Enabled(ID_EXPORT));
    // The group changes while the window is open (another user's edit).
    doc->GetCurrentUser()->GetUserGroup()->SetDisabledCommands({6});
    // The group was changed directly on the record, so the document has to be told to work out the
    // permissions again.
    doc->RefreshPermissions();
    EXPECT_FALSE(Enabled(ID_FILE_PRINT));
    EXPECT_FALSE(Enabled(ID_EXPORT));
    // Through the frame the command is refused outright; the direct call below goes past that
    // check and meets the window's own.
    EXPECT_FALSE(frame->Commands().Execute(ID_EXPORT));
    // Sent straight to the window, it is taken and does nothing.
    EXPECT_TRUE(users->OnCommand(ID_EXPORT));
    EXPECT_TRUE(exchange.kinds.empty());
}

TEST_F(GroupLimitsWindows, CustomersBecomeUsersOnlyForWhoeverMayEditGroups)
{
    const uint32_t clerks = AddGroup("Clerks", {11});
    AddPerson("bob", clerks);
    CUser* carl = AddPerson("carl", 0, true);
    ASSERT_NO_FATAL_FAILURE(LogIn("bob"));
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_CUSTOMERS));
    auto* customers = dynamic_cast<CCustomerListFrame*>(doc->GetListWindow(kListCustomers));
    ASSERT_NE(customers, nullptr);
    QApplication::processEvents();
    SelectRows(*customers, {carl});
    // The command is enabled for bob, so the refusal below comes from within OnTransfer and not
    // from a greyed command.
    ASSERT_TRUE(Enabled(ID_MERGE_DEFECTS)) << "Make Customer a User is granted";
    bool asked = false;
    // Returns a real group, so that a transfer which got this far could go through and would show
    // in IsCustomer.
    customers->SetGroupChooser([&](CDBDoc&) {
        asked = true;
        return clerks;
    });
    // Drops earlier messages, so that the text looked for below can only come from OnTransfer.
    ui.Clear();
    customers->OnTransfer();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(carl->IsCustomer());
    EXPECT_TRUE(ui.Saw("Customers made users join the user group you choose, and you do not have permission to use "
                       "\"Edit User Groups\". Nobody was transferred."));
}

}  // namespace

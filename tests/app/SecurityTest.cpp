// Permissions, logins and passwords.
#include "tests/app/DocTestSupport.h"

#include "app/Security.h"
#include "platform/Clock.h"
#include "platform/StringTable.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/StringTable.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <algorithm>

// Checks which commands a session may run, how logins are judged and how passwords are changed.
// Each fixture test starts with an open document in security mode 1 and adds its own people and
// groups. The tests then call the document's CSecurity, which looks people up in the user table
// and reads or writes the project file. Answers to dialogs are queued in advance and messages are
// recorded, so a test can check both the result and what the user was told. Tests that need
// another user of the same file open a second CDBEngine on its path.
class SecurityTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        OpenDoc(MakeFile(1));
        doc->GetSecurity()->SetSecurityMode(1);
    }
    // The group id is stored without being looked up, so a test can name a group that does not
    // exist, as 999 does below.
    CUser* AddPerson(const std::string& first, const std::string& login, const std::string& password,
                     uint32_t group = 0)
    {
        auto* user = new CUser(doc.get());
        user->SetFirstName(first);
        user->SetLogin(login);
        user->SetPassword(password);
        user->SetUserGroupId(group);
        // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(doc->GetUserTable()->AddRecord(user), dbOK);
        return user;
    }
    uint32_t AddGroup(const std::vector<uint32_t>& denied)
    {
        auto* group = new CUserGroup(doc.get());
        group->SetName("G");
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        return group->GetId();
    }
    CSecurity& Sec() { return *doc->GetSecurity(); }
};

TEST_F(SecurityTest, IsAllowed)
{
    // Multi-user with nobody logged in.
    EXPECT_TRUE(Sec().IsAllowed(0));
    // Command 0 is allowed even with nobody logged in, while a real number such as 5 is refused.
    EXPECT_FALSE(Sec().IsAllowed(5));
    // Single-user: everything.
    Sec().SetSecurityMode(0);
    for (uint32_t n = 0; n <= 70; ++n)
        EXPECT_TRUE(Sec().IsAllowed(n)) << n;
    // A null name and password mean there is no stored login to try. With no project password set,
    // this succeeds without a prompt.
    EXPECT_EQ(Sec().LogIn(nullptr, nullptr), 0);
    EXPECT_EQ(dialogs.passwordPrompts, 0);
    Sec().SetSecurityMode(1);

    // A group that denies 3 and 70.
    const uint32_t group = AddGroup({3, 70});
    AddPerson("Ann", "ann", "pw", group);
    // Passwords match without regard to case: "PW" opens the account made with "pw". LogIn gives 0
    // for a new login, 1 when that user is already the current one and -1 when refused.
    EXPECT_EQ(Sec().LogIn("ann", "PW"), 0);
    // The group also lists 70, yet 3 is the one refusal expected up to kSecurityCommandCount.
    for (uint32_t n = 0; n <= kSecurityCommandCount; ++n)
        EXPECT_EQ(Sec().IsAllowed(n), n != 3) << n;
    EXPECT_EQ(CSecurity::GetCurrent(), &Sec());
    EXPECT_EQ(doc->IsAllowed(3), false);
    // The same user again.
    EXPECT_EQ(Sec().LogIn("ann", "pw"), 1);

    // A group that cannot be found denies everything, and the user is told.
    AddPerson("Bob", "bob", "pw", 999);
    EXPECT_EQ(Sec().LogIn("bob", "pw"), 0);
    // Starts at 1 because command 0 is not covered by the denial.
    for (uint32_t n = 1; n <= kSecurityCommandCount; ++n)
        EXPECT_FALSE(Sec().IsAllowed(n)) << n;
    EXPECT_TRUE(ui.Saw(FindTableString(22990)));
    // Ann was logged out of the file.
    bool in = true;
    (void)doc->GetEngine()->IsUserLoggedIn(1, in);
    // The flag started as true, so this passes only if the engine really wrote false.
    EXPECT_FALSE(in);
}

TEST_F(SecurityTest, ValidateLogin)
{
    // Two logins that differ only in case: the first match decides. "Admin" with "two" is
    // therefore a wrong password, although the second record has exactly that password.
    CUser* first = AddPerson("A", "ADMIN", "one");
    AddPerson("B", "admin", "two");
    CUser* gone = AddPerson("C", "gone", "pw");
    gone->SetDeleted(true);
    CUser* customer = AddPerson("D", "cust", "pw");
    customer->SetCustomerFlag(1);
    CUser* elsewhere = AddPerson("E", "busy", "pw");
    CDBEngine other;
    ASSERT_EQ(other.Open(doc->GetProjectPath()), 0u);
    // The login is made through the second engine, so the document can learn of it only through
    // the shared file.
    ASSERT_EQ(other.LogIn(elsewhere->GetId()), 0u);

    struct Row {
        const char* user;
        const char* password;
        // The last two rows fix the order of the checks: a wrong password for "busy" is reported
        // as such, and being logged in elsewhere counts only once the password is right.
        uint16_t result;
    } rows[] = {
        {"", "x", kLoginUnknownUser},          {"nobody", "x", kLoginUnknownUser},
        {"admin", "ONE", kLoginValid},         {"Admin", "two", kLoginWrongPassword},
        {"gone", "pw", kLoginUnknownUser},     {"cust", "pw", kLoginUnknownUser},
        {"busy", "pw", kLoginElsewhere},       {"busy", "bad", kLoginWrongPassword},
    };
    for (const Row& r : rows) {
        // Starts as a valid user to prove that a refused login resets the pointer to null.
        CUser* person = first;
        EXPECT_EQ(Sec().ValidateLogin(r.user, r.password, &person), r.result) << r.user << "/" << r.password;
        EXPECT_EQ(person, r.result == kLoginValid ? first : nullptr);
    }
    // Without a place to put the user, even a correct login gives no result.
    EXPECT_EQ(Sec().ValidateLogin("admin", "one", nullptr), kLoginNoResult);

    // A stored login of a user logged in elsewhere: told, refused, no dialog.
    EXPECT_EQ(Sec().LogIn("busy", "pw"), -1);
    EXPECT_TRUE(ui.Saw("The user name or password you last used for this project file is not valid."));
    EXPECT_EQ(dialogs.logons, 0);
    // An unknown stored login offers the dialog, which refuses and then accepts.
    dialogs.logins = {"admin", "bad", "admin", "one"};
    EXPECT_EQ(Sec().LogIn("nobody", "x"), 0);
    EXPECT_EQ(dialogs.logons, 1);
    EXPECT_TRUE(ui.Saw("Either the user name or password you entered is not valid. Please try again."));
    EXPECT_EQ(Sec().GetCurrentUser(), first);
}

// A verifier of another method (here bcrypt at cost 15, seconds a check)
// is never checked: the person, or whoever opens the project, is told to
// have the password set again.
TEST_F(SecurityTest, AForeignVerifierIsToldAndNeverChecked)
{
    const std::string foreign = "$2b$15$abcdefghijklmnopqrstuuyvPXIbu7xe6/CED2DzX8z6Si09MlzlW";
    CUser* made = AddPerson("F", "cat", "pw");
    std::vector<uint8_t> image;
    ASSERT_TRUE(made->SaveToBuffer(image));
    // Only the password slot of a saved record is replaced, and the user is then built from those
    // bytes, as if loaded from a file.
    image = WithPasswordSlot(image, foreign);
    auto* cat = new CUser(image.data(), uint32_t(image.size()), doc.get());
    ASSERT_TRUE(cat->HasUnusablePassword());
    ASSERT_FALSE(made->HasUnusablePassword());
    ASSERT_EQ(doc->GetUserTable()->AddRecord(cat), dbOK);
    (void)doc->GetUserTable()->DeleteRecord(made, false);
    // Both records carry the login "cat". The ordinary one has to be gone before the login below,
    // or it could be found first and accept "pw".
    delete made;

    CUser* person = nullptr;
    EXPECT_EQ(Sec().ValidateLogin("cat", "pw", &person), kLoginPasswordUnusable);
    EXPECT_EQ(person, nullptr);
    const std::string told = UnusableUserPasswordText("cat");
    EXPECT_EQ(Sec().LogIn("cat", "pw"), -1);  // a stored login
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{told});
    EXPECT_EQ(dialogs.logons, 0);
    ui.Clear();
    dialogs.logins = {"cat", "pw"};
    EXPECT_EQ(Sec().LogIn(nullptr, nullptr), -1);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{told});

    // The project password of a single-user project.
    ui.Clear();
    // Read from memory straight into the open security object; the file itself is not changed.
    CMemFile item(CBytes().U16(kSecuritySchemaVerifier).U16(0).P(foreign).Get());
    Sec().Read(item);
    EXPECT_EQ(Sec().LogIn(nullptr, nullptr), -1);
    EXPECT_EQ(dialogs.passwordPrompts, 0);
    std::string title;
    doc->GetEngine()->GetFilePath(title);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{UnusableProjectPasswordText(title)});
}

TEST(SetPasswordSteps, Steps)
{
    CRecordingUserInterface ui;
    CServiceGuard uiGuard(SetUserInterface, &ui);
    {
        // The check compares with lower-case "abc", yet "ABC" passes below, so the typed text is
        // lowered before it is handed over.
        CSetPasswordSteps steps([](const std::string& t) { return t == "abc"; });
        EXPECT_EQ(steps.GetStep(), 1);
        EXPECT_EQ(steps.PromptText(), "Please type the old password.");
        EXPECT_FALSE(steps.OnOK("x"));
        EXPECT_TRUE(ui.Saw("Password incorrect -- please try again."));
        EXPECT_EQ(steps.GetStep(), 1);
        EXPECT_FALSE(steps.OnOK("ABC"));
        EXPECT_EQ(steps.PromptText(), "Please type the new password.");
        EXPECT_FALSE(steps.OnOK("New"));
        EXPECT_EQ(steps.PromptText(), "Retype the new password to verify.");
        EXPECT_FALSE(steps.OnOK("other"));
        EXPECT_TRUE(ui.Saw("The two passwords you have entered do not match -- please try again."));
        // A mismatch goes back to step 2, so the new password must be typed twice again but the
        // old one is not asked for.
        EXPECT_EQ(steps.GetStep(), 2);
        EXPECT_FALSE(steps.OnOK("New"));
        EXPECT_TRUE(steps.OnOK("nEW"));
        EXPECT_EQ(steps.GetNewPassword(), "new");
    }
    {
        // With no check for an old password, the steps begin at 2. An empty new password finishes
        // at once, with no retyping.
        CSetPasswordSteps steps(nullptr);
        EXPECT_EQ(steps.GetStep(), 2);
        EXPECT_TRUE(steps.OnOK(""));
        EXPECT_EQ(steps.GetNewPassword(), "");
    }
}

TEST_F(DocTest, ChangeProjectPassword)
{
    OpenDoc(MakeFile(0));
    PutMisc(1, CBytes().U16(0x101).U16(0).P("").Get());
    CSecurity& sec = *doc->GetSecurity();
    // No old password exists yet, so the two entries are the new password and its repeat.
    dialogs.typed = {"Pass", "pass"};
    EXPECT_EQ(sec.ChangePassword(), 0u);
    EXPECT_TRUE(sec.HasPassword());
    // Loads the security data from the file again, so the login below tests what was stored.
    doc->LoadSecurity();
    dialogs.typed = {"PASS"};
    EXPECT_EQ(sec.LogIn(nullptr, nullptr), 0);
    // Old password, then an empty new one: the password is removed.
    dialogs.typed = {"pass", ""};
    EXPECT_EQ(sec.ChangePassword(), 0u);
    doc->LoadSecurity();
    EXPECT_FALSE(sec.HasPassword());
    // Earlier logins and changes may already have raised the count, so only its staying the same
    // shows that no prompt appeared.
    const int prompts = dialogs.passwordPrompts;
    EXPECT_EQ(sec.LogIn(nullptr, nullptr), 0);
    EXPECT_EQ(dialogs.passwordPrompts, prompts);
}

// A new password that the file refused is not accepted by the session either.
TEST_F(SecurityTest, ChangePasswordKeepsTheOldOneWhenTheFileRefusesTheNew)
{
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    CUser* user = AddPerson("A", "admin", "old");
    ASSERT_EQ(Sec().SetCurrentUser(user), 0u);
    CDBEngine other;
    ASSERT_EQ(other.Open(doc->GetProjectPath()), 0u);
    // The second engine holds the lock through the whole first attempt, which makes the document's
    // own attempt to lock the file fail.
    ASSERT_EQ(other.Lock(false), 0u);
    dialogs.typed = {"old", "new", "new"};
    ui.Answer(IDCANCEL);  // the busy file: give up
    // The act's gate could not lock the file: told there, nothing stored.
    EXPECT_EQ(Sec().ChangePassword(), 0u);
    // The return value was 0 although nothing changed, so the refusal has to be proved by the
    // message and by the old password still working.
    const std::vector<std::string> told = ui.Texts();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::string& text) {
        return text.find("could not be locked") != std::string::npos &&
               text.find("Your password was not changed.") != std::string::npos;
    })) << ::testing::PrintToString(told);
    EXPECT_TRUE(user->CheckPassword("old"));
    EXPECT_FALSE(user->CheckPassword("new"));
    (void)other.Unlock(false);

    // With the file free the change holds, in memory and in the file.
    dialogs.typed = {"old", "new", "new"};
    EXPECT_EQ(Sec().ChangePassword(), 0u);
    // Reads the user from the file again; otherwise the check would pass on the changed object in
    // memory alone.
    doc->GetUserTable()->ReloadRecord(user);
    EXPECT_TRUE(user->CheckPassword("new"));
}

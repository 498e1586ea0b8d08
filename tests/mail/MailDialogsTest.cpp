#include "ui/mail/MailDialogs.h"

#include "foundation/LongText.h"
#include "mail/MailTemplates.h"
#include "resources/DialogIds.h"
#include "tests/mail/FakeTransports.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ServiceGuard.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Runs drive on the dialog of type D once it is the active modal window.
template <class D>
void WhenShown(std::function<void(D&)> drive)
{
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(*dialog);
    });
}

std::vector<std::string> Rows(QListWidget* list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
    return rows;
}

void SaveShot(QWidget& widget, const char* name)
{
    if (const char* folder = std::getenv("ORV_SCREENSHOTS"))
        widget.grab().save(QString::fromUtf8(folder) + "/" + name);
}

class MailDialogsTest : public MailDocTest {
protected:
    void SetUp() override
    {
        EnsureApplication();
        MailDocTest::SetUp();
        ann = AddPerson("Ann", "ann@example.org");
        bob = AddPerson("Bob", "bob@example.org");
        carla = AddPerson("Carla", "carla@example.org", 0, 1, true);
        gone = AddPerson("Gone", "gone@example.org");
        gone->SetDeleted(true);
    }
    CUser* ann = nullptr;
    CUser* bob = nullptr;
    CUser* carla = nullptr;
    CUser* gone = nullptr;
};

TEST_F(MailDialogsTest, SendMailListsPresetsRemovesSeveralAndWarnsWhenEmpty)
{
    CSendMailDlg dialog(*doc);
    dialog.Preset({ann->GetId(), 4242, bob->GetId(), carla->GetId()}, "Hi", "Line 1\rLine 2");
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* list = dialog.Controls().Get<QListWidget>(IDC_SEND_MAIL_TO);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Tester, Ann", "Tester, Bob", "Tester, Carla"}));
    EXPECT_EQ(dialog.Controls().Get<QPlainTextEdit>(IDC_SEND_MAIL_MESSAGE)->toPlainText().toStdString(), "Line 1\nLine 2");
    EXPECT_EQ(dialog.GetHelpContext(), 278u);
    EXPECT_EQ(CAddRecipientsDlg(*doc).GetHelpContext(), 278u);
    dialog.show();
    SaveShot(dialog, "send-mail.png");

    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    dialog.Controls().Get<QAbstractButton>(IDC_SEND_MAIL_REMOVE)->click();
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Tester, Bob"}));
    EXPECT_EQ(dialog.Ids(), (std::vector<uint32_t>{bob->GetId()}));

    list->item(0)->setSelected(true);
    dialog.Controls().Get<QAbstractButton>(IDC_SEND_MAIL_REMOVE)->click();
    dialog.OnOK();
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Please add one or more users to the recipient list."}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MailDialogsTest, AddRecipientsAddsNoDuplicates)
{
    CSendMailDlg dialog(*doc);
    dialog.Preset({bob->GetId()}, "", "");
    WhenShown<CSendMailDlg>([&](CSendMailDlg& send) {
        WhenShown<CAddRecipientsDlg>([&](CAddRecipientsDlg& add) {
            auto* list = add.Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST);
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setSelected(true);
            add.OnOK();
        });
        send.Controls().Get<QAbstractButton>(IDC_SEND_MAIL_ADD)->click();
        send.OnOK();
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Table order after Bob, who was there already.
    std::vector<uint32_t> expected{bob->GetId(), admin->GetId(), ann->GetId(), carla->GetId()};
    std::vector<uint32_t> ids = dialog.Ids();
    std::sort(expected.begin() + 1, expected.end());
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, expected);
}

TEST_F(MailDialogsTest, AddRecipientsCaptionsFollowTheBoxes)
{
    CAddRecipientsDlg dialog(*doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* users = dialog.Controls().Get<QCheckBox>(IDC_RECIPIENTS_USERS);
    auto* customers = dialog.Controls().Get<QCheckBox>(IDC_RECIPIENTS_CUSTOMERS);
    auto* caption = dialog.Controls().Get<QLabel>(IDC_RECIPIENTS_CAPTION);
    auto* list = dialog.Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST);
    struct Step {
        QCheckBox* click;
        const char* caption;
        size_t rows;
    } steps[] = {
        {nullptr, "Available users and customers", 4},
        {customers, "Available users", 3},
        {users, "Click users and/or customers checkbox", 0},
        {customers, "Available customers", 1},
    };
    for (const Step& step : steps) {
        if (step.click)
            step.click->click();
        EXPECT_EQ(caption->text().toStdString(), step.caption);
        EXPECT_EQ(size_t(list->count()), step.rows) << step.caption;
        for (const std::string& row : Rows(list))
            EXPECT_EQ(row.find("Gone"), std::string::npos);
    }
    list->item(0)->setSelected(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), (std::vector<uint32_t>{carla->GetId()}));
}

TEST_F(MailDialogsTest, TemplateEditorConvertsLineEndsAndCutsAtCharacters)
{
    CMailTemplateEditDlg dialog("Defect Added", "Subject", "One\rTwo\r", nullptr);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Edit E-Mail Template - Defect Added");
    auto* body = dialog.Controls().Get<QPlainTextEdit>(IDC_MAIL_TEMPLATE_BODY);
    EXPECT_EQ(body->toPlainText().toStdString(), "One\nTwo\n");
    body->setPlainText(QString::fromUtf8("A\r\nB\nC"));
    QString longSubject;
    for (int i = 0; i < 200; ++i)
        longSubject += QChar(0xE9);  // two bytes each
    dialog.Controls().Get<QLineEdit>(IDC_MAIL_TEMPLATE_SUBJECT)->setText(longSubject);
    dialog.OnOK();
    EXPECT_EQ(dialog.Body(), "A\rB\rC");
    EXPECT_EQ(dialog.Subject().size(), 254u);
}

TEST_F(MailDialogsTest, TemplatesDialogEditsAndStoresTheProjectsText)
{
    CMailTemplatesDlg dialog(*doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* list = dialog.Controls().Get<QListWidget>(IDC_MAIL_TEMPLATES_LIST);
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->item(0)->text().toStdString(), "E-Mail Acknowledgement");
    auto* description = dialog.Controls().Get<QLabel>(IDC_MAIL_TEMPLATES_DESCRIPTION);
    EXPECT_TRUE(description->text().isEmpty());
    list->setCurrentRow(3);
    EXPECT_EQ(description->text().toStdString(), "This message is sent to users when defects are added.");
    EXPECT_EQ(dialog.GetHelpContext(), 279u);
    dialog.show();
    SaveShot(dialog, "templates.png");

    WhenShown<CMailTemplateEditDlg>([](CMailTemplateEditDlg& edit) {
        SaveShot(edit, "template-edit.png");
        EXPECT_EQ(edit.Controls().Get<QLineEdit>(IDC_MAIL_TEMPLATE_SUBJECT)->text().toStdString(), "Defect %DNUM% was added to project");
        edit.Controls().Get<QPlainTextEdit>(IDC_MAIL_TEMPLATE_BODY)->setPlainText("New %DNUM%\nbody");
        edit.OnOK();
    });
    dialog.EditTemplate(3);
    CLongText subject;
    CLongText text;
    ASSERT_TRUE(LoadMailTemplate(*doc, kTemplateAdded, subject, text));
    EXPECT_EQ(text.GetString(), "New %DNUM%\rbody");
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(MailDialogsTest, MailErrorBoxShowsOnlyTheOfferedButtons)
{
    struct Case {
        bool offerDelete, offerTryAgain;
        int press;  // button id, or 0 for Esc
        int answer;
    } cases[] = {
        {true, true, IDC_MAIL_TRY_AGAIN, kMailTryAgain},
        {true, true, 3, kMailDeleteMessage},
        {false, true, 0, kMailStopSending},
        {true, true, 2, kMailStopSending},
    };
    for (const Case& c : cases) {
        CMailErrorDlg box("SMTP send mail failed. Delete message?", c.offerDelete, true, c.offerTryAgain);
        WhenShown<CMailErrorDlg>([&](CMailErrorDlg& shown) {
            SaveShot(shown, "mail-error.png");
            EXPECT_EQ(shown.Controls().Get<QLabel>(IDC_MAIL_ERROR_TEXT)->text().toStdString(),
                      "SMTP send mail failed. Delete message?");
            EXPECT_EQ(shown.Controls().Get<QAbstractButton>(IDC_MAIL_DELETE_MESSAGE)->isVisible(), c.offerDelete);
            EXPECT_EQ(shown.Controls().Get<QAbstractButton>(IDC_MAIL_TRY_AGAIN)->isVisible(), c.offerTryAgain);
            // Enter picks nothing.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(&shown, &enter);
            EXPECT_TRUE(shown.isVisible());
            if (c.press) {
                shown.Controls().Get<QAbstractButton>(c.press)->click();
            } else {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&shown, &esc);
            }
        });
        EXPECT_EQ(box.Run(), c.answer);
    }
}

TEST_F(MailDialogsTest, QtFrontClosesTheBoxOfACancelledRequest)
{
    CQtMailFront front;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(qobject_cast<CMailErrorDlg*>(QApplication::activeModalWidget()), nullptr);
        front.CloseOpenBox();
    });
    EXPECT_EQ(front.MailErrorBox("Error occured while initializing MAPI.", false, true, true), kMailStopSending);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        front.CloseOpenBox();
    });
    front.Warning("SMTP server returned reply 421");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Nothing open: nothing to close.
    front.CloseOpenBox();
}

TEST_F(MailDialogsTest, SendMailCommandQueuesAndSendsThroughTheService)
{
    CFakeTransports transports;
    CServiceGuard transportsGuard(SetMailTransports, &transports);
    CQtMailDialogs dialogs;
    CMailService service;
    service.SetDialogs(&dialogs);
    MapiQueue().SetActive(true);
    SmtpQueue().SetActive(true);
    prefs->m_smtpHost[0] = 0;
    WhenShown<CSendMailDlg>([](CSendMailDlg& send) {
        send.Controls().Get<QLineEdit>(IDC_SEND_MAIL_SUBJECT)->setText("Release");
        send.Controls().Get<QPlainTextEdit>(IDC_SEND_MAIL_MESSAGE)->setPlainText("Ships\ntoday");
        send.OnOK();
    });
    service.SendMail(*doc, {ann->GetId()}, "", "");
    EXPECT_EQ(transports.smtp.Calls(),
              (std::vector<std::string>{"smtp connect :25", "smtp send Release", "smtp quit"}));
    EXPECT_EQ(SmtpQueue().GetCount(), 0u);
}

}  // namespace

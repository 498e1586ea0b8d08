/*
 * Opens the Export and Import dialogs modally over the main window and hands the comment export on
 * to a free function. Each dialog lives on the stack while exec() runs, so the document and the
 * record lists must stay valid until the call returns. Export also gives its dialog a rule, built
 * on ListedForUser, that tells which records the current user would see listed.
 */
#include "ui/exchange/ExchangeWindows.h"

#include "app/DBDoc.h"
#include "exchange/DelimitedExport.h"
#include "filters/SharedRecord.h"
#include "model/Task.h"
#include "model/User.h"
#include "reports/Report.h"
#include "ui/exchange/ExportDialog.h"
#include "ui/exchange/ImportDialog.h"
#include "ui/framework/TemplateDialog.h"

namespace {

// What the list window of a record's kind lists for the logged-in user:
// a private filter or report for its owner alone, a task kept for its
// assignee for the assignee alone.
bool ListedForUser(CDBDoc& doc, const CDBRecord& record)
{
    const CUser* me = doc.GetCurrentUser();
    // Without a current user nobody is the owner, so private filters and reports are then left
    // out.
    const auto mine = [&](uint32_t owner) { return me && owner == me->GetId(); };
    if (const auto* filter = dynamic_cast<const CSharedRecord*>(&record))
        return filter->GetShareMode() != kSharePrivate || mine(filter->GetOwnerId());
    if (const auto* report = dynamic_cast<const CReport*>(&record))
        return report->GetSharing() != kReportSharingPrivate || mine(report->GetOwnerId());
    if (const auto* task = dynamic_cast<const CTaskRecord*>(&record)) {
        const CUser* user = doc.IsMultiUser() ? me : nullptr;
        // A task is held back only in a multi-user document with a current user, when its scope is
        // the assignee and that is someone else. Users are compared here by object, not by id as
        // above.
        return !user || task->GetScope() != kTaskScopeAssignee || task->GetAssignedUser() == user;
    }
    return true;
}

}  // namespace

void CQtExchangeService::Export(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                                const std::vector<CDBRecord*>* shown)
{
    CExportDialog dialog(doc, records, kind, shown, [&doc](const CDBRecord& r) { return ListedForUser(doc, r); },
                         MainWindow());
    dialog.exec();
}

// The leading :: in the call selects the free function; without it the method would call itself
// without end.
void CQtExchangeService::ExportComments(CDBDoc& doc, const std::vector<CDBRecord*>* defects)
{
    ::ExportComments(doc, defects);
}

void CQtExchangeService::Import(CDBDoc& doc)
{
    CImportDialog dialog(doc, MainWindow());
    dialog.exec();
}

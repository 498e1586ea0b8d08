/*
 * Answers whether an import may add list values or add and change persons, and gathers a text for
 * each thing left out for want of a permission. Question and text take their permission from the
 * same place, so the command a text names is the one whose permission was asked about.
 */
#include "app/ImportRights.h"

#include "app/ImportBatch.h"

#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/PersonEditorModel.h"

#include <algorithm>

namespace {

uint32_t AddPersonPermission(bool customer) { return customer ? kPermAddCustomer : kPermAddUser; }
uint32_t ChangePersonPermission(bool customer) { return customer ? kPermEditCustomer : kPermEditUser; }

}  // namespace

// A denial in memory answers without reading the file. Past that, MayStillUse may take the group's
// file lock and leave it held, so even a question can lock the file.
bool CImportRights::Allowed(uint32_t permission) const
{
    // Denied as last heard or as the file holds it now: denied.
    if (!m_doc.IsAllowed(permission) || !m_batch)
        return m_doc.IsAllowed(permission);
    bool allowed = false;
    // A file that cannot be read allows nothing more; the batch's next
    // write meets the same failure and tells it.
    return m_batch->MayStillUse(permission, allowed) == dbOK && allowed;
}

bool CImportRights::MayAddListValue() const
{
    return Allowed(kPermSetUpFields);
}

bool CImportRights::MayAddPerson(bool customer) const
{
    return Allowed(AddPersonPermission(customer));
}

bool CImportRights::MayChangePerson(bool customer) const
{
    return Allowed(ChangePersonPermission(customer));
}

void CImportRights::LeaveOutListValue(const std::string& fieldName, const std::string& value)
{
    LeaveOut("the new " + fieldName + " \"" + value + "\"", kPermSetUpFields);
}

void CImportRights::LeaveOutPerson(bool customer, const std::string& name)
{
    LeaveOut(std::string(customer ? "the new customer" : "the new user") + " \"" + name + "\"",
             AddPersonPermission(customer));
}

void CImportRights::LeaveOutPersonChange(bool customer, const std::string& what, const std::string& name)
{
    LeaveOut(what + " of \"" + name + "\"", ChangePersonPermission(customer));
}

void CImportRights::LeaveOut(const std::string& what, uint32_t permission)
{
    std::string command;
    m_doc.GetCommandName(permission, command);
    std::string text = what + " (you do not have permission to use \"" + command + "\")";
    // Whole texts are compared, so a value met in many records is listed once, while a customer
    // and a user of the same name stay two entries.
    if (std::find(m_leftOut.begin(), m_leftOut.end(), text) == m_leftOut.end())
        m_leftOut.push_back(std::move(text));
}

std::vector<std::string> CImportRights::Take()
{
    std::vector<std::string> taken;
    // The swap empties m_leftOut, so the next call returns only what was left out since.
    taken.swap(m_leftOut);
    return taken;
}

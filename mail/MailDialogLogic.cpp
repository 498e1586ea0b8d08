/*
 * Holds the recipients of a mail and the persons who can be added to it, each list as two parallel
 * vectors of ids and display names. Ids are looked up in the document's user table and the names
 * are copied at that moment, so a later change of a person does not show in a list already filled.
 * Chosen returns ids in the form that Add takes.
 */
#include "mail/MailDialogLogic.h"

#include <algorithm>
#include <functional>

#include "app/DBDoc.h"
#include "model/User.h"
#include "model/UserTable.h"

namespace {

CUser* Person(CDBDoc& doc, uint32_t id)
{
    CUserTable* table = doc.GetUserTable();
    // The cast also turns a record that is not a CUser into nullptr, so callers have one result to
    // test.
    return table ? dynamic_cast<CUser*>(table->FindById(id)) : nullptr;
}

std::string DisplayName(const CUser& person)
{
    std::string name;
    person.GetDisplayName(name);
    return name;
}

}  // namespace

void CSendMailLogic::Init(const std::vector<uint32_t>& ids)
{
    m_ids.clear();
    m_names.clear();
    for (uint32_t id : ids)
        if (const CUser* person = Person(m_doc, id)) {
            m_ids.push_back(id);
            m_names.push_back(DisplayName(*person));
        }
}

bool CSendMailLogic::Add(const std::vector<uint32_t>& chosen)
{
    bool added = false;
    for (uint32_t id : chosen) {
        // m_ids grows inside this loop, so an id that occurs twice in chosen is still added once.
        if (std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end())
            continue;
        if (const CUser* person = Person(m_doc, id)) {
            m_ids.push_back(id);
            m_names.push_back(DisplayName(*person));
            added = true;
        }
    }
    return added;
}

void CSendMailLogic::Remove(std::vector<int> positions)
{
    // From the last entry to the first, so the positions stay valid.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    // A repeated position would erase the entry that moved up into the gap: 3, 1, 1 must become 3,
    // 1.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (int position : positions) {
        if (position < 0 || size_t(position) >= m_ids.size())
            continue;
        m_ids.erase(m_ids.begin() + position);
        m_names.erase(m_names.begin() + position);
    }
}

std::string CSendMailLogic::SendRefusal() const
{
    return m_ids.empty() ? "Please add one or more users to the recipient list." : std::string();
}

void CAddRecipientsLogic::Fill(bool users, bool customers)
{
    m_ids.clear();
    m_names.clear();
    // Records count from 1 to GetCount inclusive. Without a table the lists stay empty and just
    // the caption is set.
    if (CUserTable* table = m_doc.GetUserTable())
        for (uint32_t i = 1; i <= table->GetCount(); ++i) {
            const auto* person = dynamic_cast<const CUser*>(table->RecordAt(i));
            if (!person || person->IsDeleted())
                continue;
            // A customer is listed under customers only and anybody else under users only.
            if (person->IsCustomer() ? !customers : !users)
                continue;
            m_ids.push_back(person->GetId());
            m_names.push_back(DisplayName(*person));
        }
    m_caption = users && customers ? "Available users and customers"
                : users            ? "Available users"
                : customers        ? "Available customers"
                                   : "Click users and/or customers checkbox";
}

std::vector<uint32_t> CAddRecipientsLogic::Chosen(std::vector<int> positions) const
{
    std::sort(positions.begin(), positions.end());
    std::vector<uint32_t> chosen;
    for (int position : positions)
        if (position >= 0 && size_t(position) < m_ids.size())
            chosen.push_back(m_ids[size_t(position)]);
    return chosen;
}


// What an import may add to the project or change in it for the logged-in
// user: each addition asks the permission the same addition asks in its
// own window. What the user may not add is left out of the defect, and the
// import's account names each such part once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CImportBatch;

class CImportRights {
public:
    // batch: the rights are asked as the file holds them under the batch's
    // group lock (CImportBatch::MayStillUse), not as last heard.
    explicit CImportRights(CDBDoc& doc, CImportBatch* batch = nullptr) : m_doc(doc), m_batch(batch) {}

    // A value added to a list field (Set Up Project Fields).
    bool MayAddListValue() const;
    // A new person: a customer (Add Customers) or a user (Add Users).
    bool MayAddPerson(bool customer) const;
    // A stored person's own fields (Edit Customers, Edit Users).
    bool MayChangePerson(bool customer) const;

    // Each refusal names what was left out, with the permission it asks:
    // the new Type "Beta" (you do not have permission to use "Set Up
    // Project Fields").
    void LeaveOutListValue(const std::string& fieldName, const std::string& value);
    void LeaveOutPerson(bool customer, const std::string& name);
    void LeaveOutPersonChange(bool customer, const std::string& what, const std::string& name);

    // What was left out since the last Take, each part once, in order.
    std::vector<std::string> Take();
    bool AnyLeftOut() const { return !m_leftOut.empty(); }

private:
    void LeaveOut(const std::string& what, uint32_t permission);
    bool Allowed(uint32_t permission) const;

    CDBDoc& m_doc;
    CImportBatch* m_batch;
    std::vector<std::string> m_leftOut;
};

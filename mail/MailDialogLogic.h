// What the Send Mail and Add Mail Recipients dialogs do, without windows:
// the recipients and the available persons as names and ids in list order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;

class CSendMailLogic {
public:
    explicit CSendMailLogic(CDBDoc& doc) : m_doc(doc) {}

    // The preset ids whose persons exist, with their display names.
    void Init(const std::vector<uint32_t>& ids);
    // Appends the chosen ids that are not yet recipients; false when none was new.
    bool Add(const std::vector<uint32_t>& chosen);
    // Removes the entries at the given list positions (0-based).
    void Remove(std::vector<int> positions);
    // The warning to show instead of sending, or empty.
    std::string SendRefusal() const;

    const std::vector<uint32_t>& Ids() const { return m_ids; }
    const std::vector<std::string>& Names() const { return m_names; }

private:
    CDBDoc& m_doc;
    std::vector<uint32_t> m_ids;
    std::vector<std::string> m_names;
};

class CAddRecipientsLogic {
public:
    explicit CAddRecipientsLogic(CDBDoc& doc) : m_doc(doc) {}

    // Lists the persons that are not deleted, users and/or customers, in
    // table order.
    void Fill(bool users, bool customers);
    // The chosen ids of the selected positions, in list order.
    std::vector<uint32_t> Chosen(std::vector<int> positions) const;

    const std::vector<uint32_t>& Ids() const { return m_ids; }
    const std::vector<std::string>& Names() const { return m_names; }
    const std::string& Caption() const { return m_caption; }

private:
    CDBDoc& m_doc;
    std::vector<uint32_t> m_ids;
    std::vector<std::string> m_names;
    std::string m_caption;
};


// Moves member values to the controls of a built template and back. On the
// way back the numbers are range-checked: the first failure shows its
// message, puts the focus on the control with its text selected, and every
// later exchange of the same pass is skipped.
#pragma once

#include "ui/framework/TemplateBuilder.h"

#include <cstdint>
#include <string>

constexpr uint32_t kStringEnterInteger = 61712;       // "Please enter an integer."
constexpr uint32_t kStringEnterIntegerRange = 61714;  // "Please enter an integer between %1 and %2."

class CDataExchange {
public:
    CDataExchange(const CControlSet& controls, bool saveAndValidate)
        : m_controls(controls), m_save(saveAndValidate) {}

    bool IsSaving() const { return m_save; }
    bool Failed() const { return m_failed; }

    // Edit, label or editable combo text; maxChars > 0 cuts the taken text
    // to that many characters.
    void Text(int id, std::string& value, int maxChars = 0);
    // Check box: 0 clear, 1 checked, 2 indeterminate.
    void Check(int id, int& value);
    // Index of the chosen radio button of the group starting at firstId; -1 none.
    void Radio(int firstId, int& index);
    // Current item of a combo or list; -1 none.
    void Index(int id, int& index);
    // Decimal numbers in an edit, checked against [minValue, maxValue].
    void Number(int id, int& value, int minValue, int maxValue);
    void Number(int id, uint32_t& value, uint32_t minValue, uint32_t maxValue);

    // Shows text (through the user-interface sink), focuses the control and
    // ends this pass as failed.
    void Fail(int id, const std::string& text);
    // A value whose control the window lacks (or has of another kind) is
    // neither shown nor taken: the pass fails and says so, never silently.
    void Missing(int id);

private:
    bool NumberText(int id, long long& value, long long minValue, long long maxValue);
    template <class T> void NumberOf(int id, T& value, T minValue, T maxValue);

    const CControlSet& m_controls;
    bool m_save;
    bool m_failed = false;
};

// The range message filled with its bounds.
std::string IntegerRangeMessage(long long minValue, long long maxValue);

// A stored defect filter: one restriction per restrictable defect field,
// each off until turned on. A defect passes when it passes every
// restriction that is on. Relative date periods (this week, the last three
// months) are turned into bounds by PrepareForUse, once before a run of
// Matches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filters/SharedRecord.h"
#include "foundation/Dates.h"

class CDefect;

// The id of a person list that stands for the person the filter is
// matched for ("Current User").
constexpr uint32_t kFilterCurrentUser = 0xFFFFFFFF;

// Date modes; 0 is off.
constexpr uint16_t kFilterDateFromThrough = 1;
constexpr uint16_t kFilterDatePeriod = 2;  // a named period: Today ... Last Year to Date (1..11)
constexpr uint16_t kFilterDateLast = 3;    // the last N days, weeks, months or years (units 1..4)

struct FilterRange {
    uint16_t on = 0;
    int32_t from = -1;  // -1: open end
    int32_t through = -1;
};

// Texts are set through Set, which cuts them to their stored field's bytes
// (CFilter::kTextMax, kVersionMax) at a character boundary: what is kept is
// what the stored form reads back.
struct FilterText {
    uint16_t on = 0;
    std::string text;
    void Set(uint16_t isOn, std::string_view value);
};

struct FilterList {
    uint16_t on = 0;
    std::vector<uint32_t> ids;
};

// Versions compare as text, ignoring case; an empty text is an open end.
struct FilterVersionRange {
    uint16_t on = 0;
    std::string from;
    std::string through;
    void Set(uint16_t isOn, std::string_view first, std::string_view last);
};

struct FilterDate {
    uint16_t mode = 0;
    uint32_t from = kDateNotSet;  // open end
    uint32_t through = kDateNotSet;
    uint16_t period = 1;
    uint16_t count = 1;
    uint16_t unit = 1;
};

// The nine date restrictions, in the order of their effective bounds.
enum FilterDateIndex : size_t {
    kFilterDateFound,
    kFilterDateAssigned,  // never offered by the editor, but honoured
    kFilterDateFixed,
    kFilterDateVerified,
    kFilterDateEntered,
    kFilterDateEstimated,
    kFilterDateModified,
    kFilterDateClosed,
    kFilterDateEstimatedFix,
    kFilterDateCount
};

// Yes/no choices are 0 off, 1 the first choice (the flag set), 2 the second.
struct FilterRestrictions {
    FilterRange number;
    FilterText summary;
    FilterList product;
    FilterList status;
    FilterList resolution;
    FilterList type;
    FilterList priority;
    FilterList severity;
    FilterText description;  // the comments of the reported-by entries
    FilterList foundBy;      // person lists
    FilterList assignedTo;
    FilterList fixedBy;
    uint16_t documentation = 0;
    uint16_t testPlan = 0;
    FilterList reproducible;
    uint16_t duplicate = 0;
    FilterList testConfig;
    FilterList verifiedBy;
    FilterVersionRange versionFound;
    FilterVersionRange versionFixed;
    FilterList component;
    FilterText reference;
    FilterList enteredBy;
    FilterList estimatedBy;
    uint16_t releaseNotes = 0;
    uint16_t userOrCustomer = 0;  // 1 found by a user, 2 by a customer
    FilterList closedBy;
    FilterList foundByGroup;  // user group ids of the reporters
    FilterList disposition;
    uint16_t attachments = 0;
    FilterRange estimatedHours;  // hours cut toward zero
    FilterRange actualHours;
    FilterVersionRange estimatedVersion;
    std::array<FilterDate, kFilterDateCount> dates;
};

// The effective bounds of a date restriction from its mode, stored bounds
// and period settings, "now" being the clock's local time. Both are open
// for mode 0 or an unknown mode, period or unit; a bound that would fall
// before 1904 is 1904-01-01 00:00.
void ComputeFilterDateRange(uint16_t mode, uint32_t& from, uint32_t& through, uint32_t storedFrom,
                            uint32_t storedThrough, uint16_t period, uint16_t count, uint16_t unit);

class CFilter : public CSharedRecord {
public:
    static constexpr uint16_t kSchema = 0x109;
    static constexpr uint16_t kOldestSchema = 0x100;
    static constexpr size_t kVersionMax = 32;
    static constexpr size_t kTextMax = 255;

    explicit CFilter(CDBDocBase* owner);
    // Reads the stored image (the bytes stay the caller's); a refused image
    // throws kStatusVersion.
    CFilter(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CFilter() override;
    CFilter(const CFilter&) = delete;
    CFilter& operator=(const CFilter&) = delete;

    // Empty name and description, kind word 1, every restriction off with
    // its cleared operands. Owner, share mode and effective bounds stay.
    void Clear();
    // Owner 0, share mode Public, then Clear.
    void ResetOwner();
    // Every restriction of the source (the period settings of all nine
    // dates too); not the name, description, kind word, owner, share mode
    // or effective bounds.
    void CopyRestrictions(const CFilter& source);

    // Stored form schema kSchema; readers take kOldestSchema..kSchema. Read
    // clears the filter, then reads the whole image or refuses it
    // (kStatusVersion) leaving the filter cleared. Write lets file errors
    // through.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;
    // A copy through the stored form: record id 0, no effective bounds.
    CFilter* Clone() const override;

    // Today's bounds of the relative periods, and the list of the tests in
    // force. Each call of Restrictions() has that list made again at the
    // next Matches; a reference to the restrictions kept across Matches
    // calls is not watched.
    void PrepareForUse() const override;
    uint32_t Matches(const CDefect& defect, uint32_t userId) const override;
    // The first test's field of the defects a few on is asked for while
    // one is tested: most defects are turned away by that test alone.
    void MatchMany(const CDefect* const* defects, size_t count, uint32_t userId, uint8_t* passes) const override;

    // Fields 1 name, 2 description, 3 owner name, 4 share text.
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;
    void OpenEditWindow() override;
    void OpenViewWindow() override;

    // The name, the description and a line for every restriction that is
    // on (filters/FilterDescription.cpp).
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;

    FilterRestrictions& Restrictions()
    {
        m_planned = false;
        return m_r;
    }
    const FilterRestrictions& Restrictions() const { return m_r; }
    uint32_t GetEffectiveFrom(size_t date) const { return m_effective[date].from; }
    uint32_t GetEffectiveThrough(size_t date) const { return m_effective[date].through; }

    // The stored form keeps no period settings for Date Modified: a
    // relative Date Modified comes back as (1, 1, 1). The editor warns
    // when this is about to happen.
    bool LosesDateModifiedPeriod() const;

private:
    struct Bounds {
        uint32_t from = kDateNotSet;
        uint32_t through = kDateNotSet;
    };
    enum class Test : uint8_t;
    void PlanTests() const;
    bool Passes(Test test, const CDefect& defect, uint32_t userId) const;
    bool PassesPlan(const CDefect& defect, uint32_t userId) const;

    FilterRestrictions m_r;
    // Today's bounds of the date restrictions, made by PrepareForUse.
    mutable std::array<Bounds, kFilterDateCount> m_effective;
    // The tests of the restrictions that are on, cheapest first.
    mutable std::array<Test, 48> m_plan{};
    mutable uint8_t m_planCount = 0;
    mutable bool m_planned = false;
};

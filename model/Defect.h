// A reported problem: its classification, the people who found it (the
// reported-by entries), the workflow events that happened to it, its
// workaround and who to tell about changes. The workflow fields (assignee,
// fix, verification, closure, estimate, release data, status) are derived
// from the events and recomputed whenever an event is added or the defect
// is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Dates.h"  // kDateNotSet
#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "foundation/LazyVector.h"
#include "model/DefectFieldTable.h"
#include "store/DBRecord.h"

class CDBDocBase;
class CDefectEvent;
class CFile;
class CPageContext;
class CReportedBy;
class CSystemConfig;
class CUser;

// Status values; their texts are string 23200 + status - 1.
constexpr uint16_t kStatusOpen = 1;
constexpr uint16_t kStatusFixed = 2;
constexpr uint16_t kStatusFailedVerification = 3;
constexpr uint16_t kStatusPassedClosed = 4;
constexpr uint16_t kStatusClosed = 5;
constexpr uint16_t kStatusReopened = 6;
constexpr uint16_t kStatusTextBase = 23200;

constexpr uint16_t kStringAssignedTo = 21200;   // ", assigned to "
constexpr uint16_t kStringNotAssigned = 21201;  // ", not assigned"
constexpr uint16_t kStringUnknown = 21304;      // "Unknown"
constexpr uint16_t kStringUnknownConfig = 21305;
constexpr uint16_t kStringNotSet = 21306;       // "<not set>"

// A number that becomes the record id when the id is set.
constexpr uint32_t kNumberFromId = 0xFFFFFFFF;

// A defect's events in workflow order, as pointers (item size of a
// pointer). The list never frees the events: their defect, or the editor's
// working copy, does.
class CDefectEventList : public CItemArray {
public:
    CDefectEventList();
    ~CDefectEventList() override;

    // 1-based; none out of range.
    CDefectEvent* GetEvent(uint32_t index) const;
    // At the 1-based index (kLastPosition for the end).
    void InsertEvent(uint32_t index, CDefectEvent* event);
    void AppendEvent(CDefectEvent* event);
    // Exchanges the two lists' items; neither may be locked or have cursors.
    void ExchangeWith(CDefectEventList& other) noexcept;
};

// Status and current assignee of a list of events.
void ComputeDefectStatus(const CDefectEventList& events, uint16_t& status, uint32_t& assignee);
// The editor's status line: the status text, then ", assigned to " and
// the person as "First Last" ("Unknown" when there is no such person), or
// ", not assigned" unless the status is 4 or 5. Empty without a document.
void FormatDefectStatus(CDBDocBase* doc, uint16_t status, uint32_t assignee, std::string& text);
// String 23200 + status - 1; empty outside 1..6.
void GetDefectStatusText(uint16_t status, std::string& text);

class CDefect : public CDBRecord {
public:
    static constexpr uint16_t kSchema = 267;
    static constexpr uint16_t kOldestSchema = 256;
    static constexpr size_t kSummaryMax = 255;
    static constexpr size_t kReferenceMax = 255;
    static constexpr size_t kVersionMax = 32;
    static constexpr size_t kReleaseVersionMax = 35;
    static constexpr int16_t kMaxReportedBy = 256;

    explicit CDefect(CDBDocBase* owner);
    // Builds the defect from a stored image (the bytes stay the caller's).
    // An image that cannot be read whole leaves the defect damaged (see
    // IsDamaged) after telling the user; while the defect table loads, the
    // user is asked whether to delete the record.
    CDefect(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CDefect() override;
    CDefect(const CDefect&) = delete;
    CDefect& operator=(const CDefect&) = delete;

    // The stored image, schema 267; readers take 256..267. Read replaces
    // the defect only when the whole image could be read; otherwise it
    // throws the status and leaves the defect as it was. Write lets file
    // errors through.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    // False (no image) for a damaged defect, so it is never written back.
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;
    // A number of kNumberFromId becomes the id too.
    void SetId(uint32_t id) override;

    // Where the field's stored value lies in this object, so that a sort can
    // fetch it ahead; nullptr for fields held elsewhere or computed.
    const void* SortFieldAddress(uint16_t field) const;

    // The read-constructor's failure: 0 when the image was read whole.
    uint32_t GetReadStatus() const { return m_readStatus; }
    bool IsDamaged() const { return m_readStatus != 0; }
    // The user answered Yes to deleting this unreadable record.
    bool IsDeleteRequested() const { return m_deleteRequested; }

    // Texts of the fields by id (model/DefectText.cpp).
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;
    void WriteDetailHtml(CFile& file) const override;
    uint16_t ResolveTemplateVariable(uint32_t context, uint32_t code, CLongText& text) const override;

    // The defect editor on this defect alone (edit / view mode).
    void OpenEditWindow() override;
    void OpenViewWindow() override;

    // A copy through the stored form, entries and events keeping their
    // serials; record id 0. None when the image cannot be made or read.
    std::unique_ptr<CDefect> Duplicate() const;
    // A defect from a stored image of the newest schemas, telling nobody
    // of a failure: none when the image cannot be read whole, or is of an
    // older schema (whose reading needs the record's place in the load).
    // For a load on a thread of its own, whose failures the usual load
    // tells about after.
    static std::unique_ptr<CDefect> FromImageQuietly(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    // The defect, built for another owner, answers to this document from
    // now on, its workflow fields derived again for its logged-in person.
    void MoveToDocument(CDBDocBase* doc);
    // Only the owner of the defect and of its entries' configurations set,
    // asking the document nothing (so any thread may, while nobody else
    // holds the defect).
    void SetOwnerOfAll(CDBDocBase* doc);
    // Merges other into this defect; true when no field conflicted.
    bool MergeFrom(const CDefect& other);
    // Some entry's comments contain the pattern (case-insensitive).
    bool FindReporterText(std::string_view pattern) const;

    // Reported-by entries, 1-based, in the order added.
    int16_t GetReportedByCount() const { return int16_t(m_f.entries.size()); }
    CReportedBy* GetReportedBy(int index) const;
    // Takes the entry over (nothing for null). Callers refresh the copies
    // with CopyFromFirstReport afterwards.
    void AddReportedBy(std::unique_ptr<CReportedBy> entry);
    void DeleteReportedBy();
    void CopyFromFirstReport();

    // Events in workflow order.
    uint32_t GetEventCount() const;
    CDefectEvent* GetEvent(uint32_t index) const;
    const CDefectEventList& GetEventList() const { return m_f.events.list; }
    // Inserts the event in workflow order (the defect owns it) and derives
    // every workflow field again. Nothing for null.
    void AddEvent(std::unique_ptr<CDefectEvent> event);
    // Frees every event; the workflow fields stay until the next
    // ResetWorkflowState or AddEvent.
    void DeleteAllEvents();
    // Every workflow field back to its value before any event.
    void ResetWorkflowState();
    // The status text, then the assignee's display name or ", not assigned".
    void FormatStatusLine(std::string& text) const;

    // Persons of the person fields: the record (none when there is no
    // person table or no such person) and the display name (empty when
    // none). Found by reads entry 1's reporter.
    CUser* GetFoundByPerson() const;
    void GetFoundByName(std::string& name) const;
    uint32_t GetFoundById() const;
    CUser* GetEnteredByUser() const;
    void GetEnteredByName(std::string& name) const;
    CUser* GetEstimatedByUser() const;
    void GetEstimatedByName(std::string& name) const;
    CUser* GetAssignedUser() const;
    void GetAssignedToName(std::string& name) const;
    CUser* GetFixedByUser() const;
    void GetFixedByName(std::string& name) const;
    CUser* GetVerifiedByUser() const;
    void GetVerifiedByName(std::string& name) const;
    CUser* GetClosedByUser() const;
    void GetClosedByName(std::string& name) const;

    // List values: ids, and names ("<not set>" when there is no value).
    void SetTypeId(uint32_t id) { m_f.type = id; }
    void SetResolutionId(uint32_t id) { m_f.resolution = id; }
    void SetPriorityId(uint32_t id) { m_f.priority = id; }
    void SetSeverityId(uint32_t id) { m_f.severity = id; }
    void SetProductId(uint32_t id) { m_f.product = id; }
    void SetComponentId(uint32_t id) { m_f.component = id; }
    void SetDispositionId(uint32_t id) { m_f.disposition = id; }
    uint32_t GetTypeId() const { return m_f.type; }
    uint32_t GetResolutionId() const { return m_f.resolution; }
    uint32_t GetPriorityId() const { return m_f.priority; }
    uint32_t GetSeverityId() const { return m_f.severity; }
    uint32_t GetProductId() const { return m_f.product; }
    uint32_t GetComponentId() const { return m_f.component; }
    uint32_t GetDispositionId() const { return m_f.disposition; }
    uint32_t GetReproducibleId() const { return m_f.reproducibleLevel; }
    uint32_t GetCloseResolutionId() const { return m_f.closeResolution; }
    void SetCloseResolutionId(uint32_t id) { m_f.closeResolution = id; }
    void GetTypeName(std::string& name) const;
    void GetResolutionName(std::string& name) const;
    void GetPriorityName(std::string& name) const;
    void GetSeverityName(std::string& name) const;
    void GetProductName(std::string& name) const;
    void GetComponentName(std::string& name) const;
    void GetDispositionName(std::string& name) const;
    // Entry 1's level; "<not set>" also without an entry.
    void GetReproducedName(std::string& name) const;

    // Other fields. Text setters cut to their field.
    uint32_t GetNumber() const { return m_f.number; }
    void SetNumber(uint32_t number) { m_f.number = number; }
    void SetSummary(std::string_view text);
    const std::string& GetSummary() const { return m_f.summary; }
    void GetSummary(std::string& text) const { text = m_f.summary; }
    void SetReference(std::string_view text);
    const std::string& GetReference() const { return Rare().reference; }
    void GetReference(std::string& text) const { text = Rare().reference; }
    void SetDuplicate(bool on) { m_f.isDuplicate = on ? 1 : 0; }
    bool IsDuplicate() const { return m_f.isDuplicate != 0; }
    uint8_t GetReservedByte() const { return Rare().reservedByte; }
    const std::string& GetReservedText() const { return Rare().reservedText; }
    uint32_t GetReservedNumber() const { return Rare().reservedNumber; }
    // An import's claim key (app/ImportClaims.h): kept through every
    // later image, as the field is by every program.
    void SetReservedNumber(uint32_t number);
    bool IsAssignedToMe() const { return m_f.assignedToMe != 0; }
    void SetAssignedToMe(bool on) { m_f.assignedToMe = on ? 1 : 0; }
    uint16_t GetStatus() const { return m_f.status; }

    // The copies of entry 1.
    uint32_t GetFoundByCopy() const { return m_f.foundBy; }
    void SetFoundById(uint32_t id) { m_f.foundBy = id; }
    uint32_t GetDateFoundCopy() const { return m_f.dateFound; }
    void SetDateFound(uint32_t date) { m_f.dateFound = date; }
    // Entry 1's date found; kDateNotSet without an entry.
    uint32_t GetDateFound() const;
    void GetVersionFound(std::string& text) const { text = m_f.versionFound; }
    const std::string& GetVersionFound() const { return m_f.versionFound; }
    void SetVersionFound(std::string_view text);
    uint32_t GetTestConfigId() const { return m_f.testConfig; }
    // Entry 1's configuration in force, or none.
    const CSystemConfig* GetTestConfig() const;
    // Its name; empty when none.
    void GetTestConfigName(std::string& name) const;

    uint32_t GetEnteredById() const { return m_f.enteredBy; }
    void SetEnteredById(uint32_t id) { m_f.enteredBy = id; }
    uint32_t GetDateEntered() const { return m_f.dateEntered; }
    void SetDateEntered(uint32_t date) { m_f.dateEntered = date; }

    // Workflow fields (derived).
    uint32_t GetAssignedToId() const { return m_f.assignedTo; }
    uint32_t GetDateAssigned() const { return m_f.dateAssigned; }
    uint32_t GetFixedById() const { return m_f.fixedBy; }
    uint32_t GetDateFixed() const { return m_f.dateFixed; }
    double GetHoursToFix() const { return m_f.hoursToFix; }
    bool GetAffectsDocumentation() const { return m_f.affectsDocs != 0; }
    bool GetAffectsTestPlan() const { return m_f.affectsTestPlan != 0; }
    void GetFixVersion(std::string& text) const { text = m_f.fixVersion; }
    const std::string& GetFixVersion() const { return m_f.fixVersion; }
    void SetFixVersion(std::string_view text);
    uint32_t GetVerifiedById() const { return m_f.verifiedBy; }
    uint32_t GetDateVerified() const { return m_f.dateVerified; }
    uint32_t GetClosedById() const { return m_f.closedBy; }
    uint32_t GetDateClosed() const { return m_f.dateClosed; }
    uint32_t GetReopenedById() const { return m_f.reopenedBy; }
    uint32_t GetDateReopened() const { return m_f.dateReopened; }
    uint32_t GetEstimatedById() const { return m_f.estimatedBy; }
    uint32_t GetDateEstimated() const { return m_f.dateEstimated; }
    double GetEstimatedHours() const { return m_f.estimatedHours; }
    uint32_t GetEstimatedCompletion() const { return m_f.estimatedCompletion; }
    void GetEstimateVersion(std::string& text) const { text = Rare().estimatedVersion; }
    const std::string& GetEstimateVersion() const { return Rare().estimatedVersion; }
    void SetEstimateVersion(std::string_view text);
    void GetReleaseVersion(std::string& text) const { text = Rare().releaseVersion; }
    const std::string& GetReleaseVersion() const { return Rare().releaseVersion; }
    bool HasReleaseNotes() const { return m_f.hasReleaseNotes != 0; }
    // The last release-notes event's notes; none without one.
    const CLongText* GetReleaseNotes() const { return m_f.releaseNotes; }

    void SetWorkaround(const std::string& text) { m_f.workaround.SetString(text); }
    CLongText& GetWorkaround() { return m_f.workaround; }
    const CLongText& GetWorkaround() const { return m_f.workaround; }
    // Only old images carry it; the reader moves it into entry 1.
    const CLongText& GetReporterComments() const { return Rare().reporterComments; }

    // People to tell about changes, in order.
    const std::vector<uint32_t>& GetNotifyList() const { return Rare().notifyList; }
    // An empty list makes no block of rare fields.
    void SetNotifyList(std::vector<uint32_t> people);
    bool IsOnNotifyList(uint32_t person) const;
    // Appends the person when not on the list yet.
    void AddToNotifyList(uint32_t person);

    // Date of the last event, or the date-found copy without events.
    uint32_t GetLastActivityDate() const;
    // Some entry holds at least one attachment.
    bool HasAttachments() const;

    // The numeric fields by field id (3, 4, 5, 7, 9, 11, 15, 17, 23, 24,
    // 28, 30, 33, 43); other ids read 0 and write nothing.
    uint32_t GetNumericField(uint16_t field) const;
    void SetNumericField(uint16_t field, uint32_t value);

private:
    // The reported-by entries: nearly every defect has one, held in place;
    // any others follow in a vector.
    class CEntries {
    public:
        using Entry = std::unique_ptr<CReportedBy>;
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            using pointer = const Entry*;
            using reference = const Entry&;

            const_iterator(const CEntries& entries, size_t at) : m_entries(&entries), m_at(at) {}
            const Entry& operator*() const { return (*m_entries)[m_at]; }
            const_iterator& operator++()
            {
                ++m_at;
                return *this;
            }
            const_iterator operator++(int)
            {
                const_iterator before = *this;
                ++m_at;
                return before;
            }
            bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

        private:
            const CEntries* m_entries;
            size_t m_at;
        };

        size_t size() const { return m_first ? 1 + m_more.size() : 0; }
        bool empty() const { return !m_first; }
        const Entry& front() const { return m_first; }
        const Entry& operator[](size_t i) const { return i == 0 ? m_first : m_more[i - 1]; }
        const_iterator begin() const { return const_iterator(*this, 0); }
        const_iterator end() const { return const_iterator(*this, size()); }
        // Null entries are not taken.
        void push_back(Entry entry);
        void clear();

    private:
        Entry m_first;
        TLazyVector<Entry> m_more;
    };

    // What most defects leave empty, in a block of its own that is made
    // when one of them is set.
    struct RareFields {
        std::string reference;
        std::string estimatedVersion;
        std::string reservedText;
        std::string releaseVersion;
        std::vector<uint32_t> notifyList;
        CLongText reporterComments;  // old images only
        uint32_t reservedNumber = 0;
        uint8_t reservedByte = 0;
    };

    // The event list held in place; a move hands the events' pointers over
    // by exchanging the lists, so that the events are freed once, by the
    // fields that hold them last.
    struct EventsInPlace {
        EventsInPlace() = default;
        EventsInPlace(EventsInPlace&& other) noexcept { list.ExchangeWith(other.list); }
        EventsInPlace& operator=(EventsInPlace&& other) noexcept
        {
            list.ExchangeWith(other.list);
            return *this;
        }
        CDefectEventList list;  // its events are owned by the fields
    };

    struct Fields {
        Fields();
        ~Fields();
        Fields(Fields&&) noexcept;
        Fields& operator=(Fields&&) noexcept;

        // What filters, sorts and counts read lies together, first, beside
        // the record's head (its type, id and marks): a walk over many
        // defects touches a few cache lines of each, never the texts and
        // lists below. The entries lead to the date found and the finder.
        std::string summary;
        uint32_t number = 0;
        uint32_t type = 0;
        uint32_t resolution = 0;
        uint32_t priority = 0;
        uint32_t severity = 0;
        uint32_t product = 0;
        uint32_t component = 0;
        uint32_t disposition = 0;
        uint32_t reproducibleLevel = 0;
        uint32_t testConfig = 0;
        uint32_t closeResolution = 0;
        uint32_t foundBy = 0;
        uint32_t dateFound = kDateNotSet;
        uint32_t enteredBy = 0;
        uint32_t dateEntered = kDateNotSet;
        uint32_t assignedTo = 0;
        uint32_t dateAssigned = kDateNotSet;
        uint32_t fixedBy = 0;
        uint32_t dateFixed = kDateNotSet;
        uint32_t verifiedBy = 0;
        uint32_t dateVerified = kDateNotSet;
        uint32_t closedBy = 0;
        uint32_t dateClosed = kDateNotSet;
        uint32_t reopenedBy = 0;
        uint32_t dateReopened = kDateNotSet;
        uint32_t estimatedBy = 0;
        uint32_t dateEstimated = kDateNotSet;
        uint32_t estimatedCompletion = kDateNotSet;
        uint16_t status = kStatusOpen;
        uint8_t isDuplicate = 0;
        uint8_t reproducibleFlag = 1;
        uint8_t assignedToMe = 0;
        uint8_t affectsDocs = 0;
        uint8_t affectsTestPlan = 0;
        uint8_t hasReleaseNotes = 0;
        double estimatedHours = -1.0;
        double hoursToFix = -1.0;
        CEntries entries;

        EventsInPlace events;                      // owns the events it points to
        const CLongText* releaseNotes = nullptr;   // points into an owned event
        std::string versionFound;
        std::string fixVersion;
        CLongText workaround;
        std::unique_ptr<RareFields> rare;
    };

    // The rare fields, empty ones when none is set; the block when one is
    // about to be.
    const RareFields& Rare() const;
    RareFields& RareToChange();
    // Sets a rare text; an empty one makes no block.
    void SetRareText(std::string RareFields::*field, std::string text);

    // Reads the image into this defect, which is fresh.
    void ReadImage(CFile& file);
    void ReportReadFailure(uint32_t status);
    void ApplyEvent(const CDefectEvent& event);
    // Orders the events and derives every workflow field from them again.
    void DeriveWorkflow();
    CUser* FindPerson(uint32_t id) const;
    void PersonName(uint32_t id, std::string& name) const;
    void ListValueName(uint32_t kind, uint32_t id, std::string& name) const;

    // Before the fields: they take the tail of the record's base.
    bool m_deleteRequested = false;
    uint32_t m_readStatus = 0;
    Fields m_f;
};

// The change history of a saved defect against its edited copy: one line
// per change, each ended by CR (model/DefectChanges.cpp). True when the
// text is not empty.
bool DescribeDefectChanges(CDBDocBase* doc, const CDefect& oldDefect, const CDefect& newDefect,
                           std::string& text);
// The list value's name, or "<not set>".
void GetListValueName(CDBDocBase* doc, uint32_t kind, uint32_t id, std::string& name);
// The short date, or "<not set>".
void FormatDateOrNotSet(uint32_t date, std::string& text);

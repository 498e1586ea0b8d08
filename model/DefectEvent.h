// The steps of a defect's life: one base class and eight kinds. Events are
// plain objects owned by their defect's event list; they are stored inside
// the defect's image (type code first, written by the defect), render
// themselves for pages, text and HTML, and open their kind's dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/LongText.h"

class CDBDocBase;
class CFile;
class CItemArray;
class CPageContext;

// Type codes: stored in the project file and switched on by the workflow.
constexpr uint16_t kEventOpen = 1;  // never stored
constexpr uint16_t kEventAssign = 2;
constexpr uint16_t kEventFix = 3;
constexpr uint16_t kEventVerify = 4;
constexpr uint16_t kEventClose = 5;
constexpr uint16_t kEventReopen = 6;
constexpr uint16_t kEventEstimate = 7;
constexpr uint16_t kEventComment = 8;
constexpr uint16_t kEventReleaseNotes = 9;

// Action names are string 24600 + type - 1.
constexpr uint16_t kEventActionNameBase = 24600;

// Hours of fixes and estimates: every negative value means not set.
constexpr double kHoursNotSet = -1.0;

// Defect schemas that change the events' stored forms.
constexpr uint16_t kEventSchemaOldest = 256;
constexpr uint16_t kEventSchemaLongNotes = 258;   // u16 notes length from here on
constexpr uint16_t kEventSchemaDoubleHours = 260; // the fix's hours as a double from here on

class CDefectEvent {
public:
    // Type kEventOpen, person 0, date not set, empty notes, the next serial.
    CDefectEvent();
    // notes is copied; null or empty gives empty notes.
    CDefectEvent(uint16_t type, uint32_t person, uint32_t date, const CLongText* notes);
    // A copy is the same event: it keeps the serial (see Clone).
    CDefectEvent(const CDefectEvent&) = default;
    CDefectEvent& operator=(const CDefectEvent&) = default;
    virtual ~CDefectEvent() = default;

    // A new event of the stored kind with its defaults, for the defect
    // reader; nullptr for a code outside 2..9.
    static std::unique_ptr<CDefectEvent> Create(uint16_t type);
    // Orders two events when either has no date; 0 for an unknown type.
    static uint16_t RankOf(uint16_t type);
    uint16_t GetRank() const { return RankOf(m_type); }

    // The list control's "Other Information" text; kinds without one leave
    // out untouched.
    virtual void GetOtherInfo(std::string& out) const;
    // The event's data, after the type code, in the form of m_sourceSchema.
    // A short or damaged image throws kStatusVersion; the event is then
    // only partly read and must be dropped with its defect.
    virtual void Read(CFile& file);
    // Always the newest form. File errors go on to the caller.
    virtual void Write(CFile& file) const;
    // Run the kind's dialog (mode 1 / mode 2) and answer its result: 1 OK,
    // 2 Cancel, 3 save and assign, 1103 save and release. The fields are
    // rewritten exactly when Edit answers 1, 3 or 1103; View never changes
    // them. The base opens nothing and answers 2.
    virtual int Edit(CDBDocBase& doc);
    virtual int View(CDBDocBase& doc);
    // A new event of the same kind with the same fields and serial; source
    // schema 256.
    virtual std::unique_ptr<CDefectEvent> Clone() const;
    // Appends the event's lines to a report page and advances y.
    virtual void Draw(CPageContext& page, CItemArray& items, int32_t& y) const;
    // Plain text lines ended by CR LF.
    virtual void WriteText(CFile& file) const;
    // One HTML table.
    virtual void WriteHtml(CFile& file) const;

    // String 24600 + type - 1; empty when the table has none.
    void GetActionName(std::string& out) const;
    const CLongText& GetNotes() const { return m_notes; }
    CLongText& GetNotes() { return m_notes; }
    void SetNotes(const std::string& text);

    // Public: the workflow and the event dialogs read and write them.
    // Packed (numbers first): every defect holds several events.
    uint32_t m_person = 0;             // person record id; the assignee of an assignment
    uint32_t m_date = 0xFFFFFFFF;      // seconds since 1904; 0xFFFFFFFF = not set
    uint32_t m_serial = 0;             // run-time identity, never stored
    uint16_t m_type = kEventOpen;
    uint16_t m_sourceSchema = kEventSchemaOldest;  // the defect schema read from
    CLongText m_notes;                 // CR line ends

protected:
    explicit CDefectEvent(uint16_t type);

    // The common part of the stored form.
    void ReadBase(CFile& file);
    void WriteBase(CFile& file) const;
    // The notes of the three renderings, shared by the kinds; the HTML one
    // writes the last row and ends the table. Without notes none is drawn.
    bool HasNotes() const { return m_notes.GetLength() != 0; }
    void DrawNotes(CPageContext& page, CItemArray& items, int32_t& y, const char* label,
                   int32_t extraX) const;
    void WriteTextNotes(CFile& file, const char* label) const;
    void WriteHtmlNotesRow(CFile& file, const char* cellOpening) const;
};

class CAssignEvent : public CDefectEvent {
public:
    CAssignEvent();
    CAssignEvent(uint32_t person, uint32_t date, const CLongText* notes);

    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;
};

class CFixEvent : public CDefectEvent {
public:
    static constexpr size_t kVersionLength = 32;  // 33-byte stored block

    CFixEvent();
    CFixEvent(uint32_t person, uint32_t date, const CLongText* notes, double hours,
              uint8_t affectsDocs, uint8_t affectsTestPlan, uint32_t resolution,
              std::string_view version);

    void GetOtherInfo(std::string& out) const override;
    void Read(CFile& file) override;
    void Write(CFile& file) const override;
    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;

    void GetVersion(std::string& out) const { out = m_version; }
    // Cut to kVersionLength bytes at a character boundary.
    void SetVersion(std::string_view version);

    double m_hours = kHoursNotSet;
    uint8_t m_affectsDocs = 0;
    uint8_t m_affectsTestPlan = 0;
    uint32_t m_resolution = 0;  // 'reso' record id, 0 = none
    std::string m_version;      // at most kVersionLength bytes; Write cuts a longer one
};

class CVerifyEvent : public CDefectEvent {
public:
    CVerifyEvent();
    CVerifyEvent(uint32_t person, uint32_t date, const CLongText* notes, uint8_t passed);

    void GetOtherInfo(std::string& out) const override;
    void Read(CFile& file) override;
    void Write(CFile& file) const override;
    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;

    uint8_t m_passed = 1;  // 0 = failed verification
};

class CCloseEvent : public CDefectEvent {
public:
    CCloseEvent();
    CCloseEvent(uint32_t person, uint32_t date, const CLongText* notes, uint32_t resolution);

    void Read(CFile& file) override;
    void Write(CFile& file) const override;
    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;

    uint32_t m_resolution = 0;  // 'reso' record id, 0 = none
};

class CReopenEvent : public CDefectEvent {
public:
    CReopenEvent();
    CReopenEvent(uint32_t person, uint32_t date, const CLongText* notes);

    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;
};

class CEstimateEvent : public CDefectEvent {
public:
    static constexpr size_t kVersionLength = 32;  // 33-byte stored block

    CEstimateEvent();
    CEstimateEvent(uint32_t person, uint32_t date, const CLongText* notes, double hours,
                   uint32_t completionDate, std::string_view version);

    void GetOtherInfo(std::string& out) const override;
    void Read(CFile& file) override;
    void Write(CFile& file) const override;
    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;

    void GetVersion(std::string& out) const { out = m_version; }
    void SetVersion(std::string_view version);

    double m_hours = kHoursNotSet;
    uint32_t m_completionDate = 0xFFFFFFFF;
    std::string m_version;
};

class CCommentEvent : public CDefectEvent {
public:
    CCommentEvent();
    CCommentEvent(uint32_t person, uint32_t date, const CLongText* notes);

    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;
};

// The notes are the release notes themselves.
class CReleaseNotesEvent : public CDefectEvent {
public:
    static constexpr size_t kVersionLength = 35;  // 36-byte field

    CReleaseNotesEvent();
    CReleaseNotesEvent(uint32_t person, uint32_t date, const CLongText* notes,
                       std::string_view version);

    void GetOtherInfo(std::string& out) const override;
    void Read(CFile& file) override;
    void Write(CFile& file) const override;
    int Edit(CDBDocBase& doc) override;
    int View(CDBDocBase& doc) override;
    std::unique_ptr<CDefectEvent> Clone() const override;
    void Draw(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteText(CFile& file) const override;
    void WriteHtml(CFile& file) const override;

    void GetVersion(std::string& out) const { out = m_version; }
    void SetVersion(std::string_view version);

    std::string m_version;  // at most kVersionLength bytes
};

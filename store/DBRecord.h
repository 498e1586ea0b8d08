// Base of every record kept in a record table and stored as one record of
// the project file. The table and the windows handle records only through
// these virtual operations, without knowing the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RecordList.h"
#include "store/Broadcaster.h"

class CDBDocBase;  // the project document; defined by the model
class CFile;
class CItemArray;
class CLongText;
class CPageContext;
class CRecordFrame;
class CRecordListFrame;

// The time stamp of a record that was never stored.
constexpr uint32_t kTimeNotSet = 0xFFFFFFFF;

class CDBRecord : public CBroadcaster {
public:
    explicit CDBRecord(CDBDocBase* owner);
    // A copy carries the stored fields and marks; it is shown in no window
    // and edited by no editor.
    CDBRecord(const CDBRecord& other);
    CDBRecord& operator=(const CDBRecord& other);
    // The windows in the window list are not touched: they unregister first.
    ~CDBRecord() override;

    // The stored image. The base writes and reads nothing.
    virtual void Write(CFile& file) const;
    virtual void Read(CFile& file);
    // Kinds that replace it must call the base: indexes by id rely on it.
    virtual void SetId(uint32_t id);
    // Field text into text (short fields) or longText (long ones, when
    // given). The base has no fields: false, text untouched.
    virtual bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const;
    // Windows showing the record, in ascending pointer order.
    virtual CRecordList& GetWindowList();
    virtual void RemoveWindow(CRecordListFrame* window);
    virtual void AddWindow(CRecordListFrame* window);
    // The stored image as a new byte block; false (no image) in the base.
    virtual bool SaveToBuffer(std::vector<uint8_t>& image) const;
    virtual void OpenEditWindow();
    virtual void OpenViewWindow();
    // After the record was rewritten in, or deleted from, the file.
    virtual void OnUpdated();
    virtual void OnDeleted();
    virtual void GetName(std::string& name) const;
    // Appends the record's detail section to a report page's item list and
    // advances y.
    virtual void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const;
    virtual void WriteDetailText(CFile& file) const;
    virtual void WriteDetailHtml(CFile& file) const;
    virtual void ReadFrom(CFile& file);
    // 1 when the four-character variable code was resolved into text.
    virtual uint16_t ResolveTemplateVariable(uint32_t context, uint32_t code, CLongText& text) const;

    // Time stamp = now (seconds since 1904, local time).
    void Touch();
    // Short date, a blank, the time of day without seconds.
    void FormatTimeStamp(std::string& text) const;

    uint32_t GetId() const { return m_id; }
    // Grows whenever a record that some index by id holds gets another id,
    // so that such indexes can tell that they are out of date.
    static uint64_t GetIdChangeCount();
    // Called by an index by id for every record it takes in.
    void MarkIdIndexed() const { m_idIndexed = 1; }
    CDBDocBase* GetOwner() const { return m_owner; }
    // A record built for one document and handed to another.
    void SetOwner(CDBDocBase* owner) { m_owner = owner; }
    bool IsNew() const { return m_new != 0; }
    void SetNew(bool on) { m_new = on ? 1 : 0; }
    uint32_t GetCreated() const { return m_created; }
    void SetCreated(uint32_t seconds) { m_created = seconds; }
    uint32_t GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(uint32_t seconds) { m_timeStamp = seconds; }
    bool IsDeleted() const { return m_deleted != 0; }
    void SetDeleted(bool on) { m_deleted = on ? 1 : 0; }
    bool IsBeingEdited() const { return m_beingEdited != 0; }
    CRecordFrame* GetEditor() const { return m_editor; }
    // The editor window of this instance that has the record open, or none.
    void SetEditor(CRecordFrame* editor)
    {
        m_editor = editor;
        m_beingEdited = editor ? 1 : 0;
    }
    void SetBeingEdited(bool on) { m_beingEdited = on ? 1 : 0; }
    bool IsChanged() const { return m_changed != 0; }
    void SetChanged(bool on) { m_changed = on ? 1 : 0; }
    // Where in the file the image this record was read from (or last
    // written as) lies, 0 for a record never stored, and that image's
    // checksum. The table's rewrite refuses when the file names another
    // image by then: another place, or at the same place other bytes (a
    // rewrite of the whole file can put another image where this one was).
    uint32_t GetStoredAt() const { return m_storedAt; }
    uint16_t GetStoredSum() const { return m_storedSum; }
    void SetStoredAt(uint32_t offset, uint16_t sum)
    {
        m_storedAt = offset;
        m_storedSum = sum;
    }

protected:
    // Write into a new byte block; false, image untouched, when writing
    // throws (out of memory, a field too large for its format).
    bool WriteToImage(std::vector<uint8_t>& image) const;

    // Small fields first, in the broadcaster's tail: what a walk over many
    // records reads (the id, the marks, the time stamp) lies beside the
    // object's head. Small ones last too, so that a kind's own small fields
    // can take the tail of this part: no padding either way.
    uint8_t m_new = 0;
    uint8_t m_deleted = 0;
    uint8_t m_beingEdited = 0;
    // Changed through SetId (or assignment) only.
    uint32_t m_id = 0;
    uint32_t m_created = 0;
    uint32_t m_timeStamp = kTimeNotSet;
    CDBDocBase* m_owner = nullptr;
    CRecordFrame* m_editor = nullptr;
    // The window list. Most records are shown by no list window or by one:
    // one window is held here as its pointer with the low bit set (window
    // objects lie at even addresses); the list is made for a second one or
    // when it is asked for. 0 is an empty list.
    uintptr_t m_windows = 0;
    uint8_t m_changed = 0;
    uint16_t m_storedSum = 0;  // in the padding before m_storedAt
    uint32_t m_storedAt = 0;

private:
    void NoteIdChange(uint32_t id) const;
    // The window list made, with the one window held here moved into it.
    CRecordList& WindowList();

    // Set once an index by id has held the record; never cleared, so a
    // change of its id is always seen.
    mutable uint8_t m_idIndexed = 0;
};

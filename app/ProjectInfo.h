// What a project says about itself: name, description, creation time,
// format level, where attachment files go and the default assignment rules.
// Stored as 'misc' item 2.
#pragma once

#include <cstdint>
#include <string>

class CDBDoc;
class CFile;

constexpr int16_t kProjectInfoOldestSchema = 256;
constexpr int16_t kProjectInfoSchema = 355;  // also the project's format level

class CProjectInfo {
public:
    explicit CProjectInfo(CDBDoc* doc);
    virtual ~CProjectInfo();

    // A schema outside 256..355 throws the 32-bit value 1. Fields newer than
    // the item's schema keep their values; an item older than 257 gets the
    // current time as its creation time.
    void Read(CFile& file);
    // Writes the newest schema; gives the object the current time as its
    // creation time when it has none.
    void Write(CFile& file);

    void SetName(const std::string& name);              // cut to 63 bytes
    void SetDescription(const std::string& text);       // cut to 255 bytes, CR line ends
    void SetAttachmentFolder(const std::string& name);  // cut to 64 bytes

    // The "Project Information" command: shows the dialog; OK stores the
    // edited name and description and writes the item (a failure is thrown).
    void EditInfo();

    const std::string& GetName() const { return m_name; }
    const std::string& GetDescription() const { return m_description; }
    const std::string& GetAttachmentFolder() const { return m_folderName; }
    CDBDoc* GetDocument() const { return m_doc; }

    CDBDoc* m_doc = nullptr;
    int16_t m_formatLevel = 0;
    uint32_t m_created = 0;          // 0 = not yet known
    uint32_t m_projectValue = 0;     // carried through reading and writing
    uint8_t m_storeInProjectFile = 1;
    uint16_t m_newDefectRule = 0;    // 0 unassigned, 1 entering user, 2 given person
    uint16_t m_afterEventRule = 0;   // 0 unassigned, 1 keep, 2 entering user, 3 given person
    uint32_t m_newDefectAssignee = 0;
    uint32_t m_afterEventAssignee = 0;
    uint8_t m_flagByte = 0;

private:
    std::string m_name;
    std::string m_description;
    std::string m_folderName;
};

// The file facts of the "Project Information" dialog; every text is empty
// while the document has no open file.
struct CProjectFileFacts {
    std::string location;
    std::string created;
    std::string modified;
    std::string size;
    std::string efficiency;
    std::string security;
};

void GetProjectFileFacts(CDBDoc& doc, CProjectFileFacts& facts);
// "10K" for 10,240 bytes.
std::string FormatFileSizeText(uint64_t length);
// "90% (1024 bytes unused)"; 0% for an empty file.
std::string FormatEfficiencyText(uint64_t freeBytes, uint64_t length);
// "%a, %b %d, %Y, %I:%M %p" of a time since 1970 (the file system's clock).
std::string FormatFileTimeText(int64_t unixSeconds);

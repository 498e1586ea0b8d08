// The description of a file attached to a reported-by entry. It is stored
// inside the defect's image; the file's bytes are stored apart, as an 'atch'
// record of the project file or as a numbered file of the attachments
// folder, and the storage reference tells which.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/FourCC.h"

class CFile;

// Storage references besides an 'atch' record id.
constexpr uint32_t kAttachmentNotStored = 0;
constexpr uint32_t kAttachmentInFolder = 0xFFFFFFFF;

// Data kinds.
constexpr uint16_t kAttachmentDataMacBinary = 1;  // may carry a MacBinary header
constexpr uint16_t kAttachmentDataPlain = 2;

constexpr uint32_t kAttachmentUnknownCode = FourCC("????");
// Thrown by Read for a version it does not know.
constexpr uint32_t kStatusAssert = FourCC("asrt");

class CAttachment {
public:
    static constexpr uint16_t kVersion = 2;
    static constexpr size_t kNameLength = 63;  // file name and stored file name
    static constexpr size_t kMacBinaryHeaderSize = 128;

    // Kind 1, flags 0, type and creator "????", dates 0, size 0, not stored.
    CAttachment() = default;
    CAttachment(const CAttachment&) = default;
    CAttachment& operator=(const CAttachment&) = default;

    // Describes the file at path: its name without the folder, size, times,
    // kind 2, not stored. Throws CFileException when the file cannot be
    // opened or is too large to describe.
    void SetFromFile(const std::string& path);
    // Every field copied: the copy refers to the same stored data.
    std::unique_ptr<CAttachment> Clone() const;

    // The stored form, version 2. Read accepts versions 1 and 2; another
    // version throws kStatusAssert, a short image kStatusVersion.
    void Write(CFile& file) const;
    void Read(CFile& file);

    // Writes attachment data to a new file at path (never over an existing
    // one, no execute bits). Kind 1 data that really carries a MacBinary
    // header loses it. 0 when written, 1 when creating or writing failed
    // (a partly written file is removed).
    uint16_t WriteFile(const std::string& path, const uint8_t* data, uint32_t size) const;
    // Reads exactly the recorded size from the source file: 0 with the data,
    // 1 when opening or reading failed or the file is shorter, 2 when no
    // memory can be had. data is empty unless the result is 0.
    uint16_t ReadFile(std::vector<uint8_t>& data, uint32_t& size) const;

    // The bytes WriteFile writes for kind 1 data: the data fork when the
    // header's resource fork length is 0 and its data fork length is not 0
    // and fits after the header; else all the data.
    static void MacBinaryDataFork(const uint8_t* data, uint32_t size, uint32_t& offset,
                                  uint32_t& length);

    // Names from a project file or a report are never used as paths as they
    // stand. PlainFileName keeps what follows the last '/' or '\\', drops
    // control characters and refuses "." and ".." (empty result).
    static std::string PlainFileName(std::string_view name);
    // Folder files are named "%08d.dat" and nothing else is accepted.
    static bool IsFolderFileName(std::string_view name);
    // "%08d.dat" of number; empty for 0 or a number of more than 8 digits.
    static std::string FolderFileName(uint32_t number);
    // folder (ending in a separator) joined with the stored file name; false
    // when the description is not in the folder or its name is not a folder
    // file name.
    bool GetFolderFilePath(const std::string& folder, std::string& path) const;
    // The file name reduced to a plain file name, for proposing a name to
    // save under; empty when nothing usable remains.
    std::string GetPlainFileName() const { return PlainFileName(m_fileName); }

    bool GetDeleteSource() const { return m_deleteSource != 0; }
    void SetDeleteSource(bool on) { m_deleteSource = on ? 1 : 0; }
    uint16_t GetDataKind() const { return m_dataKind; }
    void SetDataKind(uint16_t kind) { m_dataKind = kind; }
    uint16_t GetFlags() const { return m_flags; }
    void SetFlags(uint16_t flags) { m_flags = flags; }
    const std::string& GetFileName() const { return m_fileName; }
    // Reduced to a plain file name and cut to kNameLength bytes.
    void SetFileName(std::string_view name);
    uint32_t GetTypeCode() const { return m_typeCode; }
    void SetTypeCode(uint32_t code) { m_typeCode = code; }
    uint32_t GetCreatorCode() const { return m_creatorCode; }
    void SetCreatorCode(uint32_t code) { m_creatorCode = code; }
    uint32_t GetCreated() const { return m_created; }
    void SetCreated(uint32_t seconds) { m_created = seconds; }
    uint32_t GetModified() const { return m_modified; }
    void SetModified(uint32_t seconds) { m_modified = seconds; }
    uint32_t GetSize() const { return m_size; }
    void SetSize(uint32_t size) { m_size = size; }
    const std::string& GetSourcePath() const { return m_sourcePath; }
    void SetSourcePath(const std::string& path) { m_sourcePath = path; }

    uint32_t GetStorageRef() const { return m_storageRef; }
    const std::string& GetStoredFileName() const { return m_storedFileName; }
    bool IsStored() const { return m_storageRef != kAttachmentNotStored; }
    bool IsInFolder() const { return m_storageRef == kAttachmentInFolder; }
    bool IsInProjectFile() const { return IsStored() && !IsInFolder(); }
    // The data is the 'atch' record recordId; the stored file name is
    // cleared. False (nothing changed) for 0 and kAttachmentInFolder.
    bool SetStoredInProjectFile(uint32_t recordId);
    // The data is the folder file name; false (nothing changed) for a name
    // that is not a folder file name.
    bool SetStoredInFolder(std::string_view name);
    // Not stored: reference 0, no stored file name.
    void ClearStorage();

private:
    uint8_t m_deleteSource = 0;  // not stored
    uint16_t m_dataKind = kAttachmentDataMacBinary;
    uint16_t m_flags = 0;
    std::string m_fileName;      // at most kNameLength bytes
    uint32_t m_typeCode = kAttachmentUnknownCode;
    uint32_t m_creatorCode = kAttachmentUnknownCode;
    uint32_t m_created = 0;      // seconds since 1904
    uint32_t m_modified = 0;
    uint32_t m_size = 0;
    uint32_t m_storageRef = kAttachmentNotStored;
    std::string m_sourcePath;    // run-time only
    std::string m_storedFileName;  // at most kNameLength bytes; as read
};

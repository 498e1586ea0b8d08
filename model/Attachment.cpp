/*
 * Describes one attached file, turns that description into the bytes kept with a defect and back,
 * and carries attachment data between memory and disk. SetFromFile records the path and size, and
 * ReadFile later fetches exactly that many bytes from the same path. The storage reference and the
 * stored file name change together in the SetStored methods and ClearStorage, which give a name
 * only to a reference that says folder. A stored name read from an image is not tested there;
 * GetFolderFilePath does it when a path is built.
 */
#include "model/Attachment.h"

#include "foundation/ByteOrder.h"
#include "foundation/Dates.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Utf8.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>

namespace {

// A length byte and that many characters; a longer text than the field is
// cut so the field never holds more than it can store.
void ReadName(CFile& file, std::string& text)
{
    // The length is checked against what is left before the text is read, and a byte counts to 255
    // at most, so the buffer holds every length. The whole field is read before the cut: of 200
    // bytes at most 63 stay, but the next field still starts in the right place.
    uint8_t length = 0;
    Need(ReadByte(file, length, true));
    Need(length <= file.BytesLeft());
    char bytes[255];
    Need(ReadBytes(file, bytes, length, true));
    std::replace(bytes, bytes + length, '\0', ' ');
    text = Utf8Cut(std::string_view(bytes, length), CAttachment::kNameLength);
}

void WriteName(CFile& file, const std::string& text)
{
    WritePString(file, Utf8Cut(text, CAttachment::kNameLength), false);
}

// Seconds since 1904 in local time; 0 when the time cannot be had.
uint32_t LocalSeconds(std::filesystem::file_time_type time)
{
    using namespace std::chrono;
    const auto sys = time_point_cast<system_clock::duration>(file_clock::to_sys(time));
    const std::time_t t = system_clock::to_time_t(sys);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    // tm counts years from 1900 and months from 0: March 2024 is 124 and 2, passed on as 2024 and
    // 3.
    return DateToSeconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

}  // namespace

void CAttachment::SetFromFile(const std::string& path)
{
    // Opening first makes an unreadable file fail before anything changes.
    std::unique_ptr<CDiskFile> file = FileSystem().Open(path, CDiskFile::readOnly);
    const uint64_t length = file->Length();
    if (length > 0xFFFFFFFFu)
        throw CFileException(CFileException::generic, EFBIG, path);

    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    // The standard library knows no creation time; the last write stands in.
    const uint32_t modified = error ? 0 : LocalSeconds(written);
    file->Close();

    m_sourcePath = path;
    m_typeCode = kAttachmentUnknownCode;
    m_creatorCode = kAttachmentUnknownCode;
    m_size = uint32_t(length);
    m_dataKind = kAttachmentDataPlain;
    m_created = modified;
    m_modified = modified;
    m_flags = 0;
    m_storageRef = kAttachmentNotStored;
    m_storedFileName.clear();
    SetFileName(PathFileName(path));
    m_deleteSource = 0;
}

std::unique_ptr<CAttachment> CAttachment::Clone() const
{
    return std::make_unique<CAttachment>(*this);
}

void CAttachment::Write(CFile& file) const
{
    // Read takes the fields in this same order, so both must change together, with a new version
    // number.
    WriteShort(file, kVersion, false);
    WriteShort(file, m_dataKind, false);
    WriteShort(file, m_flags, false);
    WriteName(file, m_fileName);
    WriteLong(file, m_typeCode, false);
    WriteLong(file, m_creatorCode, false);
    WriteId(file, m_created, false);
    WriteId(file, m_modified, false);
    WriteLong(file, m_size, false);
    WriteLong(file, m_storageRef, false);
    WriteName(file, m_storedFileName);
}

void CAttachment::Read(CFile& file)
{
    // Read into a copy so a refused image leaves this description whole.
    CAttachment read(*this);
    // The copy also carries over m_sourcePath and m_deleteSource, which the image does not hold.
    uint16_t version = 0;
    Need(ReadShort(file, version, true));
    if (version != 1 && version != 2)
        ThrowStatus(kStatusAssert);
    Need(ReadShort(file, read.m_dataKind, true));
    Need(ReadShort(file, read.m_flags, true));
    ReadName(file, read.m_fileName);
    Need(ReadLong(file, read.m_typeCode, true));
    Need(ReadLong(file, read.m_creatorCode, true));
    Need(ReadId(file, read.m_created, true));
    Need(ReadId(file, read.m_modified, true));
    Need(ReadLong(file, read.m_size, true));
    Need(ReadLong(file, read.m_storageRef, true));
    // A version 1 image ends before this name. Without the clearing, the name this object had
    // before would stay.
    read.m_storedFileName.clear();
    if (version >= 2)
        ReadName(file, read.m_storedFileName);
    *this = std::move(read);
}

void CAttachment::MacBinaryDataFork(const uint8_t* data, uint32_t size, uint32_t& offset,
                                    uint32_t& length)
{
    offset = 0;
    length = size;
    // Shorter data has no room for the header; the test also keeps the loads below and the
    // unsigned subtraction in range.
    if (!data || size < kMacBinaryHeaderSize)
        return;
    const uint32_t dataFork = LoadBig32(data + 83);
    const uint32_t resourceFork = LoadBig32(data + 87);
    // With 1152 bytes and a data fork of 1000, offset is 128 and length 1000, and the 24 bytes
    // after the fork are left out. A fork length of 1025 would not fit, and all 1152 bytes count
    // as data.
    if (resourceFork == 0 && dataFork != 0 && dataFork <= size - kMacBinaryHeaderSize) {
        offset = kMacBinaryHeaderSize;
        length = dataFork;
    }
}

uint16_t CAttachment::WriteFile(const std::string& path, const uint8_t* data, uint32_t size) const
{
    if (!data && size != 0)
        return 1;
    uint32_t offset = 0;
    uint32_t length = size;
    if (m_dataKind == kAttachmentDataMacBinary)
        MacBinaryDataFork(data, size, offset, length);

    std::unique_ptr<CDiskFile> file;
    try {
        // Never over an existing file; created without execute bits.
        file = FileSystem().Open(path, CDiskFile::createNew);
    } catch (const CFileException&) {
        // Nothing is removed here: the open may have failed because the file exists, and then it
        // is not ours.
        return 1;
    }
    try {
        if (length)
            file->Write(data + offset, length);
        file->Close();
        return 0;
    } catch (...) {
        try {
            file->Close();
        } catch (...) {
        }
        file.reset();
        FileSystem().Remove(path);  // the file is ours: no half-written copy is left
        return 1;
    }
}

uint16_t CAttachment::ReadFile(std::vector<uint8_t>& data, uint32_t& size) const
{
    data.clear();
    size = 0;
    try {
        std::unique_ptr<CDiskFile> file = FileSystem().Open(m_sourcePath, CDiskFile::readOnly);
        // A file shorter than recorded is an error, found before allocating.
        if (file->Length() < m_size)
            return 1;
        try {
            data.resize(m_size);
        } catch (const std::bad_alloc&) {
            return 2;
        }
        // A read may give fewer bytes than asked, so it goes on until all are there; 0 means the
        // file ended early, shortened since its length was checked.
        uint32_t got = 0;
        while (got < m_size) {
            const uint32_t n = file->Read(data.data() + got, m_size - got);
            if (n == 0)
                break;
            got += n;
        }
        file->Close();
        if (got != m_size) {
            data.clear();
            return 1;
        }
        size = m_size;
        return 0;
    } catch (const CFileException&) {
        data.clear();
        return 1;
    }
}

std::string CAttachment::PlainFileName(std::string_view name)
{
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string plain;
    plain.reserve(name.size());
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The unsigned value keeps bytes from 0x80 up, the parts of UTF-8 characters, which a
        // signed char would make negative and drop.
        if (u >= 0x20 && u != 0x7F)
            plain += c;
    }
    // Tested after the control characters are gone, for dropping one from between two dots gives
    // "..".
    if (plain == "." || plain == "..")
        plain.clear();
    return plain;
}

bool CAttachment::IsFolderFileName(std::string_view name)
{
    if (name.size() != 12 || name.substr(8) != ".dat")
        return false;
    return std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

std::string CAttachment::FolderFileName(uint32_t number)
{
    // 42 gives "00000042.dat"; 100000000 would need nine digits and make a name that
    // IsFolderFileName refuses.
    if (number == 0 || number > 99999999)
        return std::string();
    char name[16];
    std::snprintf(name, sizeof name, "%08u.dat", unsigned(number));
    return name;
}

bool CAttachment::GetFolderFilePath(const std::string& folder, std::string& path) const
{
    if (!IsInFolder() || !IsFolderFileName(m_storedFileName) || folder.empty())
        return false;
    path = folder.back() == '/' ? folder + m_storedFileName : PathJoin(folder, m_storedFileName);
    return true;
}

void CAttachment::SetFileName(std::string_view name)
{
    m_fileName = Utf8Cut(PlainFileName(name), kNameLength);
}

bool CAttachment::SetStoredInProjectFile(uint32_t recordId)
{
    if (recordId == kAttachmentNotStored || recordId == kAttachmentInFolder)
        return false;
    m_storageRef = recordId;
    m_storedFileName.clear();
    return true;
}

bool CAttachment::SetStoredInFolder(std::string_view name)
{
    if (!IsFolderFileName(name))
        return false;
    m_storageRef = kAttachmentInFolder;
    m_storedFileName = std::string(name);
    return true;
}

void CAttachment::ClearStorage()
{
    // This does not delete the stored bytes; a caller that wants them gone must do that first,
    // while the reference still tells where they are.
    m_storageRef = kAttachmentNotStored;
    m_storedFileName.clear();
}

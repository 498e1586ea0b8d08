/*
 * Reads and writes the project's name, description and settings as one run of fields, and turns
 * facts about the project file into text. Read takes the fields that the stored schema number has,
 * in the order in which Write puts them, while Write uses the newest layout whatever was read. The
 * order in both must therefore stay the same.
 */
#include "app/ProjectInfo.h"

#include "app/DBDoc.h"
#include "app/SecurityDialogs.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "foundation/Dates.h"
#include "foundation/Streams.h"
#include "platform/File.h"
#include "store/DBEngine.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <ctime>

CProjectInfo::CProjectInfo(CDBDoc* doc) : m_doc(doc) {}

CProjectInfo::~CProjectInfo() = default;

void CProjectInfo::Read(CFile& file)
{
    int16_t schema = 0;
    ReadShort(file, schema, false);
    // Refused before any member changes. The caller has to catch a uint32_t.
    if (schema < kProjectInfoOldestSchema || schema > kProjectInfoSchema)
        throw uint32_t(1);
    m_formatLevel = schema;
    std::string text;
    // A false answer leaves the name as it was.
    if (ReadPStringCut(file, 63, text))
        m_name = text;
    if (ReadPStringCut(file, 255, text))
        m_description = text;
    // Below 257 neither field is in the file, so the time of reading becomes the creation date.
    if (schema < 257) {
        m_created = GetCurrentDateTime();
        m_projectValue = 0;
    } else {
        ReadLong(file, m_created, false);
        ReadLong(file, m_projectValue, false);
    }
    // Fields that the schema lacks are not read and keep their present values: 350 brings the
    // folder name but not the rules below.
    if (schema >= 341) {
        ReadByte(file, m_storeInProjectFile, false);
        if (ReadPStringCut(file, 64, text))
            m_folderName = text;
    }
    if (schema >= 355) {
        ReadShort(file, m_newDefectRule, false);
        ReadShort(file, m_afterEventRule, false);
        ReadLong(file, m_newDefectAssignee, false);
        ReadLong(file, m_afterEventAssignee, false);
        ReadByte(file, m_flagByte, false);
    }
}

void CProjectInfo::Write(CFile& file)
{
    m_formatLevel = kProjectInfoSchema;
    // Zero counts as not set; once filled in, the date is kept by later writes.
    if (m_created == 0)
        m_created = GetCurrentDateTime();
    WriteShort(file, uint16_t(m_formatLevel), false);
    WritePString(file, m_name, false);
    WritePString(file, m_description, false);
    WriteLong(file, m_created, false);
    WriteLong(file, m_projectValue, false);
    WriteByte(file, m_storeInProjectFile, false);
    WritePString(file, m_folderName, false);
    WriteShort(file, m_newDefectRule, false);
    WriteShort(file, m_afterEventRule, false);
    WriteLong(file, m_newDefectAssignee, false);
    WriteLong(file, m_afterEventAssignee, false);
    WriteByte(file, m_flagByte, false);
}

void CProjectInfo::SetName(const std::string& name)
{
    m_name = CutText(name, 63);
}

void CProjectInfo::SetDescription(const std::string& text)
{
    m_description = CutText(text, 255);
}

void CProjectInfo::SetAttachmentFolder(const std::string& name)
{
    m_folderName = CutText(name, 64);
}

void CProjectInfo::EditInfo()
{
    // The dialog works on copies, so a false answer leaves the members unchanged.
    std::string name = m_name;
    std::string description = m_description;
    if (!m_doc || !DocumentDialogs().RunProjectInfo(*m_doc, name, description))
        return;
    SetName(name);
    SetDescription(description);
    m_doc->SaveProjectInfo();
}

std::string FormatFileSizeText(uint64_t length)
{
    // Rounds down: 1535 bytes give 1K and 1023 give 0K.
    return std::to_string(length / 1024) + "K";
}

std::string FormatEfficiencyText(uint64_t freeBytes, uint64_t length)
{
    uint64_t efficiency = 0;
    // With 250 of 1000 bytes free, 100 - 25 gives 75%. The test against length keeps the unsigned
    // subtraction from wrapping, and an empty file shows 0%.
    if (length != 0)
        efficiency = freeBytes >= length ? 0 : 100 - (freeBytes * 100) / length;
    return std::to_string(efficiency) + "% (" + std::to_string(freeBytes) + " bytes unused)";
}

std::string FormatFileTimeText(int64_t unixSeconds)
{
    const time_t t = time_t(unixSeconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return std::string();
    char buffer[64];
    if (strftime(buffer, sizeof buffer, "%a, %b %d, %Y, %I:%M %p", &local) == 0)
        return std::string();
    return buffer;
}

void GetProjectFileFacts(CDBDoc& doc, CProjectFileFacts& facts)
{
    // Cleared first, so a project that is not open leaves no earlier facts behind.
    facts = CProjectFileFacts();
    CDBEngine* engine = doc.GetEngine();
    if (!engine || !engine->IsOpen())
        return;
    if (CSecurity* security = doc.GetSecurity())
        security->GetModeName(facts.security);
    facts.location = doc.GetProjectPath();
    struct statx sx {};
    // If the call fails, both times stay empty and the remaining facts are still filled in.
    if (statx(AT_FDCWD, facts.location.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // Where the file system keeps no birth time the change time stands in.
        const int64_t created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        facts.created = FormatFileTimeText(created);
        facts.modified = FormatFileTimeText(sx.stx_mtime.tv_sec);
    }
    uint64_t length = 0;
    // Without a file the length stays 0, which reads as 0K and 0%.
    if (CDiskFile* file = engine->GetFile())
        length = file->Length();
    facts.size = FormatFileSizeText(length);
    facts.efficiency = FormatEfficiencyText(engine->GetFreeSpace(), length);
}

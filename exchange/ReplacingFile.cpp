#include "exchange/ReplacingFile.h"

#include "platform/FileSystem.h"

#include <cstring>

namespace {
constexpr size_t kFlushSize = 1 << 16;
}

CReplacingFile::CReplacingFile(std::string target) : m_target(std::move(target)) {}

CReplacingFile::~CReplacingFile()
{
    if (m_done || m_tempPath.empty())
        return;
    m_file.reset();
    FileSystem().Remove(m_tempPath);
}

void CReplacingFile::Fail(const std::exception& e)
{
    if (!m_failed) {
        const auto* fe = dynamic_cast<const CFileException*>(&e);
        m_error = fe && fe->m_osError ? std::strerror(fe->m_osError) : e.what();
    }
    m_failed = true;
}

bool CReplacingFile::Open()
{
    try {
        m_file = FileSystem().CreateUniqueBeside(m_target, ".tmp");
        m_tempPath = m_file->GetPath();
        return true;
    } catch (const std::exception& e) {
        Fail(e);
        return false;
    }
}

void CReplacingFile::Write(std::string_view bytes)
{
    m_buffer.append(bytes);
    if (m_buffer.size() >= kFlushSize)
        Flush();
}

void CReplacingFile::Flush()
{
    if (m_failed || !m_file) {
        m_buffer.clear();
        return;
    }
    try {
        m_file->WriteAt(m_offset, m_buffer.data(), m_buffer.size());
        m_offset += m_buffer.size();
    } catch (const std::exception& e) {
        Fail(e);
    }
    m_buffer.clear();
}

bool CReplacingFile::Commit()
{
    Flush();
    if (m_failed || !m_file)
        return false;
    try {
        m_file->Sync();
        m_file->Close();
        m_file.reset();
        FileSystem().Rename(m_tempPath, m_target);
        m_done = true;
        return true;
    } catch (const std::exception& e) {
        Fail(e);
        return false;
    }
}

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    CReplacingFile file(path);
    if (file.Open()) {
        file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (file.Commit())
            return true;
    }
    error = file.Error();
    return false;
}

#include "exchange/ReplacingFile.h"

#include "platform/FileSystem.h"

#include <cstring>

namespace {
// Large pieces: few system calls, and each one handed to the disk at once.
constexpr size_t kFlushSize = 1 << 20;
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
    if (m_buffer.empty() && bytes.size() >= kFlushSize) {
        WritePiece(bytes);  // a caller's own large buffer goes out as it is
        return;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() >= kFlushSize)
        Flush();
}

void CReplacingFile::Flush()
{
    WritePiece(m_buffer);
    m_buffer.clear();
}

void CReplacingFile::WritePiece(std::string_view bytes)
{
    if (m_failed || !m_file || bytes.empty())
        return;
    try {
        m_file->WriteAt(m_offset, bytes.data(), bytes.size());
        // Written out while the rest is made, so that Commit's flush is short.
        m_file->StartWriteback(m_offset, bytes.size());
        m_offset += bytes.size();
    } catch (const std::exception& e) {
        Fail(e);
    }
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
        // Renamed, the file is written; a failed flush of its folder leaves
        // only its name's durability in doubt.
        (void)FileSystem().Rename(m_tempPath, m_target);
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

// A file written beside its target and renamed over it once complete, so
// that a failed write leaves an earlier file as it was and no partial one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDiskFile;

class CReplacingFile {
public:
    explicit CReplacingFile(std::string target);
    // Removes the file beside unless Commit succeeded.
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    bool Open();
    // Buffered (pieces of a megabyte and more go out at once); a failure
    // is kept and reported by Commit.
    void Write(std::string_view bytes);
    // Flushes, syncs and renames over the target.
    bool Commit();
    // The system's text of the first failure.
    const std::string& Error() const { return m_error; }

private:
    void Flush();
    void WritePiece(std::string_view bytes);
    void Fail(const std::exception& e);

    std::string m_target;
    std::string m_tempPath;
    std::unique_ptr<CDiskFile> m_file;
    std::string m_buffer;
    uint64_t m_offset = 0;
    std::string m_error;
    bool m_failed = false;
    bool m_done = false;
};

// The whole file at once; false with the system's error text.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Libraries loaded at run time by path. Only a file that cannot be swapped
// under the program is taken: an absolute path to a regular file that no
// one but its owner (the user or root) can write.
#pragma once

#include <string>

class CDynamicLibrary {
public:
    CDynamicLibrary() = default;
    ~CDynamicLibrary() { Close(); }
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    // False (nothing loaded) for a path that fails the checks above or a
    // file that is no loadable library.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_handle != nullptr; }
    // None when the library lacks the name.
    void* Symbol(const char* name) const;
    void Close();

private:
    void* m_handle = nullptr;
};

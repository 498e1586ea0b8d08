// The permissions a command's rule asks while one of these listens: once
// the rule is asked again after a catch-up with the file and says no, the
// refusal names the first of them that is denied now. The permission test
// of the document reports each one it answers.
#pragma once

#include <cstdint>
#include <vector>

class CAskedPermissions {
public:
    // Listens from here until destroyed; a nested one hears alone.
    CAskedPermissions();
    ~CAskedPermissions();
    CAskedPermissions(const CAskedPermissions&) = delete;
    CAskedPermissions& operator=(const CAskedPermissions&) = delete;

    // Stops listening; what was heard stays.
    void Stop();
    const std::vector<uint32_t>& Asked() const { return m_asked; }

    static void Note(uint32_t permission);

private:
    std::vector<uint32_t> m_asked;
    CAskedPermissions* m_outer = nullptr;
    bool m_listening = true;
};

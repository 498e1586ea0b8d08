/*
 * Keeps named values in a text file and gives out one process-wide store of them. The single-value
 * calls are built on the virtual ReadAll and Apply, so another kind of store supplies just those
 * two. The file store caches nothing: a read parses the file afresh, and a change locks, reads,
 * edits the map and replaces the file by rename. Format and Parse carry the map to and from text,
 * with escapes that keep an entry on one line and its name apart from its value.
 */
#include "platform/SettingsStore.h"

#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SettingValue SettingValue::Binary(const void* data, size_t n)
{
    SettingValue v;
    v.type = SettingType::binary;
    // With n zero, data may be null and is not touched.
    if (n)
        v.bytes.assign(static_cast<const char*>(data), n);
    return v;
}

SettingValue SettingValue::Text(std::string text)
{
    SettingValue v;
    v.type = SettingType::text;
    v.bytes = std::move(text);
    return v;
}

// Costs a full ReadAll for one value, and so does Exists; code that needs many values does better
// with one ReadAll. The result is a copy.
std::optional<SettingValue> ISettingsStore::Get(const std::string& name)
{
    SettingsMap all = ReadAll();
    auto it = all.find(name);
    if (it == all.end())
        return std::nullopt;
    return it->second;
}

bool ISettingsStore::Set(const std::string& name, const SettingValue& value)
{
    return Apply({SettingChange{name, value}});
}

bool ISettingsStore::SetBinary(const std::string& name, const void* data, size_t n)
{
    return Set(name, SettingValue::Binary(data, n));
}

bool ISettingsStore::SetText(const std::string& name, const std::string& text)
{
    return Set(name, SettingValue::Text(text));
}

bool ISettingsStore::Remove(const std::string& name)
{
    // A change without a value is a removal. In the file store, removing a name that is not there
    // succeeds.
    return Apply({SettingChange{name, std::nullopt}});
}

// ---------------------------------------------------------------------------
// Text form

namespace {

const char kHex[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence at p (1-4), or 0.
size_t Utf8Sequence(const unsigned char* p, size_t n)
{
    // Reads p[0] before looking at n, so n must be at least 1.
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t len;
    // Range allowed for the second byte, narrowed for four lead bytes: after E0 and F0 it shuts
    // out overlong forms, after ED the surrogates, and after F4 what lies above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
    // them may lead.
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (n < len)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}

// Control bytes, the backslash, DEL and bytes that are not UTF-8 become
// \xHH; in names also the characters that would end or hide the name.
std::string Escape(const std::string& s, bool name)
{
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        bool plain = c >= 0x20 && c != 0x7F && c != '\\';
        // Parse splits at the first '=' and skips lines that start with one of the other three, so
        // a name must not show them raw.
        if (name && (c == '=' || c == '#' || c == ';' || c == '['))
            plain = false;
        size_t len = 1;
        if (c >= 0x80) {
            // A good sequence is copied whole. A bad byte is escaped alone and the scan resumes at
            // the next one: the bytes 41 FF 42 become A\xffB.
            len = Utf8Sequence(p + i, n - i);
            plain = len != 0;
            if (!len)
                len = 1;
        }
        if (plain) {
            out.append(s, i, len);
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        i += len;
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts what Escape writes, and hex digits of either case. On false, out holds a partial result
// that the caller must drop.
bool Unescape(const std::string& s, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // Both digits must be there, so a line cut off inside an escape is refused rather than
        // read past its end.
        if (i + 3 < s.size() && s[i + 1] == 'x') {
            const int h = HexDigit(s[i + 2]), l = HexDigit(s[i + 3]);
            if (h < 0 || l < 0)
                return false;
            // For \x3d this is 3 * 16 + 13 = 61, the '=' sign.
            out += static_cast<char>(h * 16 + l);
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

bool HexDecode(const std::string& s, std::string& out)
{
    // A byte takes two digits, so an odd length means a damaged line. Empty text is valid and
    // gives an empty value.
    if (s.size() % 2)
        return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        const int h = HexDigit(s[i]), l = HexDigit(s[i + 1]);
        if (h < 0 || l < 0)
            return false;
        out += static_cast<char>(h * 16 + l);
    }
    return true;
}

}  // namespace

std::string CFileSettingsStore::Format(const SettingsMap& values)
{
    std::string out = "# Orvantile: name=bin:<hex bytes> or name=sz:<text>\n";
    // The map is sorted by name, so equal maps give identical text. The bytes 01 FF are written as
    // bin:01ff.
    for (const auto& [name, value] : values) {
        out += Escape(name, true);
        if (value.type == SettingType::binary) {
            out += "=bin:";
            for (unsigned char c : value.bytes) {
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        } else {
            out += "=sz:";
            out += Escape(value.bytes, false);
        }
        out += '\n';
    }
    return out;
}

// Comments, '[' lines and unreadable lines do not enter the map, so the next rewrite of the file
// drops them.
SettingsMap CFileSettingsStore::Parse(const std::string& text)
{
    SettingsMap values;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline still counts.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Allows for CRLF line ends. A carriage return that belongs to a value is stored as \x0d
        // and is not lost here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        // Only the first '=' separates; later ones belong to the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string name;
        if (!Unescape(line.substr(0, eq), name) || name.empty())
            continue;
        const std::string rest = line.substr(eq + 1);
        SettingValue value;
        if (rest.rfind("bin:", 0) == 0) {
            value.type = SettingType::binary;
            if (!HexDecode(rest.substr(4), value.bytes))
                continue;
        } else if (rest.rfind("sz:", 0) == 0) {
            value.type = SettingType::text;
            if (!Unescape(rest.substr(3), value.bytes))
                continue;
        } else {
            continue;
        }
        // When a name occurs twice, the later readable line wins.
        values[name] = std::move(value);
    }
    return values;
}

// ---------------------------------------------------------------------------
// The file

CFileSettingsStore::CFileSettingsStore(std::string path, bool strict)
    : m_path(std::move(path)), m_strict(strict)
{
}

// A missing file is a success with no values and exists false. Other failures must return false,
// since Apply would otherwise replace an unreadable file with just the new changes.
bool CFileSettingsStore::ReadFile(SettingsMap& out, bool& exists)
{
    out.clear();
    exists = false;
    int flags = O_RDONLY | O_CLOEXEC;
    if (m_strict)
        flags |= O_NOFOLLOW;
    const int fd = ::open(m_path.c_str(), flags);
    if (fd < 0)
        return errno == ENOENT;
    exists = true;
    struct stat st {};
    // Tested on the open descriptor, so the file cannot be swapped between test and read. Without
    // strict, a link or another owner is accepted, but still only a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (m_strict && st.st_uid != ::geteuid())) {
        ::close(fd);
        return false;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    out = Parse(text);
    return true;
}

bool CFileSettingsStore::WriteFile(const SettingsMap& values)
{
    // Shared by all stores in the process; with the process id and the random part it keeps
    // temporary names apart.
    static std::atomic<uint32_t> counter{0};
    std::random_device rd;
    const std::string text = Format(values);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char tag[48];
        std::snprintf(tag, sizeof tag, ".%d.%u.%08x.tmp", static_cast<int>(::getpid()),
                      counter++, rd());
        temp = m_path + tag;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The umask can take bits away from the mode given to open; this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else {
            done += static_cast<size_t>(put);
        }
    }
    // Flushed before the rename, so that the new name does not come to stand for unwritten data
    // after a crash.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), m_path.c_str()) == 0;
    if (ok) {
        // The new name is durable only once its folder is flushed.
        try {
            SyncFolderOf(m_path);
        } catch (const CFileException&) {
            return false;
        }
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

SettingsMap CFileSettingsStore::ReadAll()
{
    // The lock file is not needed for reading: writers replace the file by rename, so an open
    // finds one whole version.
    std::lock_guard lock(m_mutex);
    SettingsMap values;
    bool exists = false;
    if (!ReadFile(values, exists))
        values.clear();
    return values;
}

bool CFileSettingsStore::Apply(const std::vector<SettingChange>& changes)
{
    std::lock_guard lock(m_mutex);
    if (!MakePrivateFolder(PathDirectory(m_path)))
        return false;
    // Another instance may write the same file: read, change and replace it
    // under a lock so neither loses the other's values.
    const std::string lockPath = m_path + ".lock";
    // The lock is on a separate file because the rename gives m_path a new inode, and a lock on
    // the old one would not stop the next writer.
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd >= 0) {
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Read only after the lock is requested, so that the changes go on top of what another
    // instance has just written.
    SettingsMap values;
    bool exists = false;
    bool ok = ReadFile(values, exists);
    if (ok) {
        const SettingsMap before = values;
        // Applied in order, so the last change to a name wins.
        for (const SettingChange& c : changes) {
            if (c.value)
                values[c.name] = *c.value;
            else
                values.erase(c.name);
        }
        // The same values in a private file: nothing to replace, and no
        // flush on the way to the first window (opening a project saves
        // what it saved already).
        struct stat st {};
        // A missing file is written even when there are no values. lstat makes a link count as
        // changed, and the rename then replaces the link itself. Mode 0644 & 077 leaves 044, so
        // such a file is rewritten as 0600.
        const bool unchanged = exists && values == before && ::lstat(m_path.c_str(), &st) == 0 &&
                               S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
        if (!unchanged)
            ok = WriteFile(values);
    }
    // Closing lets the lock go; the lock file itself stays for the next writer.
    if (lockFd >= 0)
        ::close(lockFd);
    return ok;
}

// ---------------------------------------------------------------------------
// Folders and the service

std::string XdgBaseFolder(const char* variable, const char* homeRelative)
{
    if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/')
        return xdg;
    std::string home;
    // HOME goes before the password database, so a user can redirect the folder.
    if (const char* h = std::getenv("HOME"); h && h[0])
        home = h;
    else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return PathJoin(home, homeRelative);
}

std::string UserConfigFolder()
{
    return PathJoin(XdgBaseFolder("XDG_CONFIG_HOME", ".config"), "Quorbel Software");
}

std::string DefaultSettingsPath()
{
    return PathJoin(UserConfigFolder(), "Orvantile.conf");
}

// Works from the top down by recursion: for /a/b/c with only /a present it makes /a/b, then
// /a/b/c. A folder that exists keeps its mode, and a link to a folder is accepted.
bool MakePrivateFolder(const std::string& path)
{
    // A bare file name has no folder part and means the current folder.
    if (path.empty())
        return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = PathDirectory(path);
    // The comparison with path ends the recursion at a root that is its own parent.
    if (!parent.empty() && parent != path && !MakePrivateFolder(parent))
        return false;
    // Another process may have made the name since the first stat; the last stat settles whether
    // it is a folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
ISettingsStore* g_settingsStore = nullptr;
}

ISettingsStore& SettingsStore()
{
    if (g_settingsStore)
        return *g_settingsStore;
    // Built on first use, so the environment is read then and later changes to it do not move the
    // file.
    static CFileSettingsStore fileStore(DefaultSettingsPath());
    return fileStore;
}

void SetSettingsStore(ISettingsStore* store)
{
    g_settingsStore = store;
}

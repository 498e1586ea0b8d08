#include "platform/PasswordVerifier.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The yescrypt costs accepted: what MakePasswordVerifier writes and every
// earlier version of it wrote (libxcrypt's default, 5: about 16 MiB and a
// few hundredths of a second). Each step up doubles both.
constexpr unsigned long kOldestCost = 5;
constexpr unsigned long kNewestCost = 5;
constexpr size_t kSaltMax = 64;
constexpr size_t kHashSize = 43;  // 256 bits in crypt's base 64

bool IsCryptChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

bool AllCryptChars(const std::string& s, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (!IsCryptChar(s[i]))
            return false;
    return true;
}

// The parameter field ("j9T") of a setting made at the cost.
std::string CostField(unsigned long cost)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    static const char kFixedSalt[16] = {};
    if (!crypt_gensalt_rn("$y$", cost, kFixedSalt, sizeof kFixedSalt, setting, sizeof setting))
        return {};
    const std::string s = setting;
    const size_t end = s.find('$', 3);
    return end == std::string::npos ? std::string() : s.substr(3, end - 3);
}

// crypt_data is large (about 32 KiB): keep it off the stack and wipe it,
// since it holds the password while hashing.
struct CryptBuffer {
    crypt_data data{};
    ~CryptBuffer() { explicit_bzero(&data, sizeof data); }
};

std::string Hash(const std::string& folded, const char* setting)
{
    auto buffer = std::make_unique<CryptBuffer>();
    const char* out = crypt_r(folded.c_str(), setting, &buffer->data);
    if (!out || out[0] != '$')
        return {};
    return out;
}

void Wipe(std::string& s)
{
    if (!s.empty())
        explicit_bzero(s.data(), s.size());
}

}  // namespace

std::string FoldPasswordCase(const std::string& password)
{
    std::string out = password;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string MakePasswordVerifier(const std::string& password)
{
    if (password.find('\0') != std::string::npos)
        return {};
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // A null random source makes libxcrypt read the system's own.
    if (!crypt_gensalt_rn("$y$", kNewestCost, nullptr, 0, setting, sizeof setting))
        return {};
    std::string folded = FoldPasswordCase(password);
    std::string verifier = Hash(folded, setting);
    Wipe(folded);
    if (verifier.rfind("$y$", 0) != 0)
        return {};
    return verifier;
}

bool IsAcceptedPasswordVerifier(const std::string& verifier)
{
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> out;
        for (unsigned long cost = kOldestCost; cost <= kNewestCost; ++cost)
            if (std::string field = CostField(cost); !field.empty())
                out.push_back(field);
        return out;
    }();
    // "$y$" field "$" salt "$" hash
    if (verifier.rfind("$y$", 0) != 0)
        return false;
    const size_t fieldEnd = verifier.find('$', 3);
    if (fieldEnd == std::string::npos)
        return false;
    const std::string field = verifier.substr(3, fieldEnd - 3);
    if (std::find(fields.begin(), fields.end(), field) == fields.end())
        return false;
    const size_t saltEnd = verifier.find('$', fieldEnd + 1);
    if (saltEnd == std::string::npos || saltEnd == fieldEnd + 1 || saltEnd - fieldEnd - 1 > kSaltMax)
        return false;
    return verifier.size() - saltEnd - 1 == kHashSize && AllCryptChars(verifier, fieldEnd + 1, saltEnd) &&
           AllCryptChars(verifier, saltEnd + 1, verifier.size());
}

bool CheckPasswordVerifier(const std::string& password, const std::string& verifier)
{
    if (!IsAcceptedPasswordVerifier(verifier) || password.find('\0') != std::string::npos)
        return false;
    std::string folded = FoldPasswordCase(password);
    const std::string computed = Hash(folded, verifier.c_str());
    Wipe(folded);
    if (computed.size() != verifier.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < computed.size(); ++i)
        diff |= static_cast<unsigned char>(computed[i] ^ verifier[i]);
    return diff == 0;
}

bool IsPasswordVerifier(const std::string& slot)
{
    return slot.size() > 32 && slot[0] == '$';
}

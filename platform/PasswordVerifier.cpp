#include "platform/PasswordVerifier.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace {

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
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        return {};
    std::string folded = FoldPasswordCase(password);
    std::string verifier = Hash(folded, setting);
    Wipe(folded);
    if (verifier.rfind("$y$", 0) != 0)
        return {};
    return verifier;
}

bool CheckPasswordVerifier(const std::string& password, const std::string& verifier)
{
    if (verifier.size() < 4 || verifier[0] != '$' || verifier.find('\0') != std::string::npos
        || password.find('\0') != std::string::npos)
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

// Salted one-way verifiers of passwords (yescrypt). Passwords compare
// without regard to the case of A-Z, so the verifier is made over the text
// with A-Z folded to a-z.
#pragma once

#include <string>

// "$y$..."; empty when no verifier could be made (no random salt, or a
// password that holds a NUL).
std::string MakePasswordVerifier(const std::string& password);

// Whether the password matches; a verifier that cannot be read matches
// nothing.
bool CheckPasswordVerifier(const std::string& password, const std::string& verifier);

// Whether a stored password slot holds a verifier rather than a typed
// password (typed passwords have at most 32 characters).
bool IsPasswordVerifier(const std::string& slot);

// A-Z to a-z, independent of the locale.
std::string FoldPasswordCase(const std::string& password);

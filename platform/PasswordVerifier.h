// Salted one-way verifiers of passwords (yescrypt). Passwords compare
// without regard to the case of A-Z, so the verifier is made over the text
// with A-Z folded to a-z.
#pragma once

#include <string>

// "$y$..."; empty when no verifier could be made (no random salt, or a
// password that holds a NUL).
std::string MakePasswordVerifier(const std::string& password);

// Whether the password matches; a verifier that cannot be read, or that is
// not one this program accepts, matches nothing (and is never hashed).
bool CheckPasswordVerifier(const std::string& password, const std::string& verifier);

// Whether the verifier is of the one method and cost range this program
// writes and has written (yescrypt, cost 5). A project file is shared by
// many: a verifier of its choosing must not choose how long a check takes
// or how much memory it needs.
bool IsAcceptedPasswordVerifier(const std::string& verifier);

// Whether a stored password slot holds a verifier rather than a typed
// password (typed passwords have at most 32 characters).
bool IsPasswordVerifier(const std::string& slot);

// A-Z to a-z, independent of the locale.
std::string FoldPasswordCase(const std::string& password);

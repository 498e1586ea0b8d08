// Files the program keeps for itself outside a project, in folders of the
// user's alone: written beside and renamed over, read without following
// links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// $XDG_STATE_HOME/orvantile (default ~/.local/state/orvantile): what must
// survive a logout. Not created here.
std::string UserStateFolder();

// Creates the folder (mode 0700) when needed, writes the bytes to a new
// file beside path, flushes it and renames it over path, then flushes the
// folder. false with the system's error text otherwise; path is untouched.
bool WritePrivateFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

enum class PrivateRead { ok, missing, failed };
// The whole regular file, opened without following a link; a link, a
// folder or another user's file is failed.
PrivateRead ReadPrivateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// The same checks; on ok, fd is the open file (the caller closes it) and
// size its length.
PrivateRead OpenPrivateFile(const std::string& path, int& fd, uint64_t& size, std::string& error);

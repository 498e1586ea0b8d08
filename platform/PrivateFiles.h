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

// A lock file of the user's, created (mode 0600, its folder 0700) when
// missing and opened without following a link; its bytes are one-byte
// open-file-description locks, let go when the descriptor is closed or
// the process ends however it ends. -1 with the system's error text.
int OpenPrivateLockFile(const std::string& path, std::string& error);
// Takes byte at exclusively, never waiting: false when another opener
// holds it (or the file system refuses locks).
bool TryLockByte(int fd, uint32_t at);
void UnlockByte(int fd, uint32_t at);

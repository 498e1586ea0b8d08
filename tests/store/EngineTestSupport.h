// Shared by the engine's tests: a scratch project, raw file access and a
// silent user-interface sink.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file's bytes with the header's opening word, which every opening of a
// single-user file draws at random, as a file never opened holds it.
inline std::vector<uint8_t> FileBytesBesideOpening(const std::string& path)
{
    std::vector<uint8_t> bytes = FileBytes(path);
    for (uint64_t i = dbfmt::kOpeningOffset; i < dbfmt::kOpeningOffset + 4 && i < bytes.size(); ++i)
        bytes[i] = 0;
    return bytes;
}

inline void PatchBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void PatchBig16(const std::string& path, uint64_t offset, uint16_t v)
{
    PatchBytes(path, offset, {uint8_t(v >> 8), uint8_t(v)});
}

inline void PatchBig32(const std::string& path, uint64_t offset, uint32_t v)
{
    PatchBytes(path, offset, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Data of a given size whose bytes follow from a seed.
inline std::vector<uint8_t> Pattern(uint32_t seed, uint32_t size)
{
    std::vector<uint8_t> d(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : d) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return d;
}

constexpr uint32_t kDefects = FourCC("dfct");
constexpr uint32_t kPersons = FourCC("user");

class EngineTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetClock(nullptr);
    }
    std::string Path(const std::string& name = "p.ovr") const { return dir.File(name); }
    // A new multi-user (or single-user) project with a defect table, closed again.
    std::string NewProject(uint16_t access = 1, const std::string& name = "p.ovr")
    {
        CDBEngine e;
        EXPECT_EQ(e.Create(Path(name), access), 0u);
        EXPECT_EQ(e.AddTable(kDefects), 0u);
        e.Close();
        return Path(name);
    }

    // Two instances on one file, users 1 and 2 logged in; call it under
    // ASSERT_NO_FATAL_FAILURE.
    static void OpenTwoLoggedIn(const std::string& path, CDBEngine& a, CDBEngine& b)
    {
        ASSERT_EQ(a.Open(path), 0u);
        ASSERT_EQ(b.Open(path), 0u);
        ASSERT_EQ(a.LogIn(1), 0u);
        ASSERT_EQ(b.LogIn(2), 0u);
    }

    CTempDir dir;
    CRecordingUserInterface ui;
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

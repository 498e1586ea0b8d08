// Writes Pellmar report files and synthetic tool executables for the
// exchange tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Builds a report in memory, high byte first. The writers return the object itself, so one chained
// expression spells out the file from left to right. The constructor has already put in the
// signature and version, and nothing is validated: tests make damaged input by leaving out End or
// by adding tags and versions of their own.
class CPlm {
public:
    explicit CPlm(const std::string& signature = "pmar", uint16_t version = 1)
    {
        Raw(signature);
        U16(version);
    }
    // High byte first: 0x0102 becomes 01 02. U32 goes through here for its two halves, so
    // 0x01020304 becomes 01 02 03 04.
    CPlm& U16(uint16_t v) { return Byte(uint8_t(v >> 8)).Byte(uint8_t(v)); }
    CPlm& U32(uint32_t v) { return U16(uint16_t(v >> 16)).U16(uint16_t(v)); }
    CPlm& Byte(uint8_t b) { m_bytes.push_back(b); return *this; }
    CPlm& Raw(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); return *this; }
    // The length takes one byte while the whole text is appended, so a text must stay within 255
    // bytes; one of 256 would be announced as 0.
    CPlm& P(const std::string& s) { return Byte(uint8_t(s.size())).Raw(s); }
    CPlm& Long(const std::string& s) { return U16(uint16_t(s.size())).Raw(s); }

    struct Report {
        uint16_t version = 3;
        std::string date = "";
        std::string summary = "It crashes", product = "Editor", version_ = "2.1", type = "Crash - Data Loss",
                    severity = "Causes Crash", reproducible = "Always", description = "Open it.\rIt dies.",
                    steps = "1. open", component = "Core";
    };
    CPlm& Binf(const Report& r)
    {
        Raw("binf").U16(r.version).P(r.date).P(r.summary).P(r.product).P(r.version_).P(r.type).P(r.severity);
        P(r.reproducible).Long(r.description);
        // A version 1 section ends after the description. Version 4 gets the same fields as
        // version 3 and differs by its number alone.
        if (r.version >= 2)
            Long(r.steps);
        if (r.version >= 3)
            P(r.component);
        return *this;
    }
    CPlm& Pinf(const std::string& first, const std::string& last, const std::string& email, uint16_t mailType = 1)
    {
        return Raw("pinf").U16(1).P(first).P(last).P("Acme").P("1 Road").U16(1).P("555-1").U16(3).P("555-2")
            .U16(mailType).P(email);
    }
    CPlm& Cinf(const std::string& model)
    {
        Raw("cinf").U16(1).P(model);
        for (const char* s : {"Brand", "CPU", "3 GHz", "SSD", "1 TB", "16 GB", "Linux", "6.1", "VGA"})
            P(s);
        U16(1);                   // multiple monitors
        U16(1).P("DVD");          // CD-ROM
        U16(0).P("");             // scanner
        U16(1).P("Modem");
        U16(1).P("Laser");
        P("Other");
        return U16(1);  // last flag
    }
    CPlm& Ainf(const std::string& name, const std::string& data, uint32_t lengthOverride = 0)
    {
        Raw("ainf").P(name).U16(2).U16(0).U32(0x54455854).U32(0x74747874).U32(100).U32(200);
        // The size is written twice, and an override changes the second value alone, which lets it
        // claim more than the bytes that follow. Zero stands for no override, so a zero cannot be
        // forced.
        U32(uint32_t(data.size())).U32(lengthOverride ? lengthOverride : uint32_t(data.size()));
        return Raw(data);
    }
    CPlm& End() { return Raw("****"); }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void Write(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_bytes.data()), std::streamsize(m_bytes.size()));
    }

private:
    std::vector<uint8_t> m_bytes;
};

// A whole report of a named reporter.
inline CPlm FullReport(const std::string& first, const std::string& last, const std::string& email,
                       const CPlm::Report& report = {})
{
    CPlm plm;
    plm.Binf(report).Pinf(first, last, email).Cinf("Model-" + first).Ainf("log.txt", "log data").End();
    return plm;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

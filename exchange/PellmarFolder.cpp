#include "exchange/PellmarFolder.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/ImportClaims.h"
#include "app/MailServices.h"
#include "app/ProjectSettings.h"
#include "exchange/PellmarFile.h"
#include "exchange/PellmarImport.h"
#include "foundation/Dates.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/TcpClient.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

namespace {

constexpr const char* kClaimMark = ".orv-claim-";

// Files this run could not mark, move or delete, and corrupt ones: never
// imported (nor reported) again while the program runs.
std::mutex g_rememberedLock;
std::set<FileStamp> g_remembered;

bool IsRemembered(const std::string& path)
{
    FileStamp stamp;
    if (!GetFileStamp(path, stamp))
        return false;
    std::lock_guard<std::mutex> lock(g_rememberedLock);
    return g_remembered.count(stamp) != 0;
}

void Remember(const std::string& path)
{
    FileStamp stamp;
    if (!GetFileStamp(path, stamp))
        return;
    std::lock_guard<std::mutex> lock(g_rememberedLock);
    g_remembered.insert(stamp);
}

std::string ClaimTag()
{
    std::string host = LocalHostName();
    if (host.empty())
        host = "localhost";
    return kClaimMark + host + "-" + std::to_string(CurrentProcessId());
}

// A claim of this machine whose process no longer runs goes back to its
// name, unless a file of that name has come meanwhile.
void ReleaseStaleClaim(const std::string& folder, const std::string& name)
{
    const size_t mark = name.rfind(kClaimMark);
    if (mark == std::string::npos || mark == 0)
        return;
    const std::string owner = name.substr(mark + std::string(kClaimMark).size());
    const size_t dash = owner.rfind('-');
    if (dash == std::string::npos)
        return;
    std::string host = LocalHostName();
    if (host.empty())
        host = "localhost";
    if (owner.substr(0, dash) != host)
        return;
    char* end = nullptr;
    const long pid = std::strtol(owner.c_str() + dash + 1, &end, 10);
    if (!end || *end || pid <= 0 || ProcessRuns(int32_t(pid)))
        return;
    try {
        FileSystem().RenameNoReplace(PathJoin(folder, name), PathJoin(folder, name.substr(0, mark)));
    } catch (const CFileException&) {
    }
}

bool IsNewReport(const std::string& path)
{
    uint32_t signature = 0;
    uint16_t version = 0;
    return ReadPellmarSignature(path, signature, version) && signature == kPellmarNew &&
           version == kPellmarFileVersion;
}

// The claim was checked as a regular file just before.
bool MarkImported(const std::string& path)
{
    try {
        auto file = FileSystem().Open(path, CDiskFile::readWriteShared);
        file->WriteAt(0, "PMAR", 4);
        file->Sync();
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// "name (2).ext", "name (3).ext"... for the nth try.
std::string NumberedName(const std::string& name, int n)
{
    if (n < 2)
        return name;
    const size_t dot = name.find_last_of('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string suffix = " (" + std::to_string(n) + ")";
    return hasExt ? name.substr(0, dot) + suffix + name.substr(dot) : name + suffix;
}

bool MoveInto(const std::string& from, const std::string& folder, const std::string& name)
{
    for (int n = 1; n < 1000; ++n) {
        try {
            MoveFileNoReplace(from, PathJoin(folder, NumberedName(name, n)));
            return true;
        } catch (const CFileException& e) {
            if (e.m_cause != CFileException::alreadyExists)
                return false;
        }
    }
    return false;
}

// The folder's claim of a file: by its name in the folder and its stamp
// (the device left out: another machine sees another).
ImportClaim FileClaim(const std::string& folder, const std::string& name, const FileStamp& stamp)
{
    ImportClaim claim;
    claim.source = kClaimFolderFile;
    claim.scope = Utf8Cut(folder, 255);
    claim.id = Utf8Cut(name, 255);
    claim.inode = stamp.inode;
    claim.size = stamp.size;
    claim.modified = stamp.modified;
    return claim;
}

bool SameFile(const ImportClaim& a, const ImportClaim& b)
{
    return a.source == b.source && a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
           a.id == b.id && a.scope == b.scope;
}

bool IsFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::string error;
    return ListRegularFiles(path, names, error);
}

}  // namespace

bool EnumeratePellmarFiles(const std::string& folder, std::vector<std::string>& names)
{
    std::string error;
    return ListRegularFiles(folder, names, error);
}

std::string PellmarClaimName(const std::string& name)
{
    return name + ClaimTag();
}

void ForgetPellmarFolderFiles()
{
    std::lock_guard<std::mutex> lock(g_rememberedLock);
    g_remembered.clear();
}

uint32_t ImportPellmarFolder(CDBDoc& doc, const std::string& sourceFolder, const std::string& destinationFolder,
                             uint16_t afterImport)
{
    const std::string source = sourceFolder.empty() ? std::string(".") : sourceFolder;
    const std::string destination = destinationFolder.empty() ? std::string(".") : destinationFolder;
    if (afterImport == kPellmarMove) {
        // One folder by identity: two names may reach it, and case counts.
        const auto from = FileSystem().Identity(source);
        const auto to = FileSystem().Identity(destination);
        if (from && to && *from == *to) {
            UI().Warning("The destination folder for imported files matches the source folder. They will remain "
                         "in their current folder.");
            afterImport = kPellmarLeave;
        } else if (!to || !IsFolder(destination)) {
            UI().Warning("The destination folder for imported files is not valid. They will remain in their "
                         "current folder.");
            afterImport = kPellmarLeave;
        }
    }

    // The queue files are written once, after every file's notices.
    CMailBatch batch;
    std::vector<std::string> names;
    EnumeratePellmarFiles(source, names);
    for (const std::string& name : names)
        if (name.find(kClaimMark) != std::string::npos)
            ReleaseStaleClaim(source, name);
    EnumeratePellmarFiles(source, names);

    CDBEngine* engine = doc.GetEngine();
    // Unmade (a read-only file), reports are imported without claims.
    std::unique_ptr<CImportClaims> claims;
    if (engine) {
        claims = std::make_unique<CImportClaims>(*engine);
        if (claims->Open() != dbOK || claims->TakeOverEarlier(kMiscImportedFolderFiles, source) != dbOK)
            claims.reset();
    }
    uint32_t count = 0;
    for (const std::string& name : names) {
        if (name.find(kClaimMark) != std::string::npos)
            continue;  // another's, or ours in another document
        const std::string path = PathJoin(source, name);
        if (IsRemembered(path) || !IsNewReport(path))
            continue;
        // Claim first; a folder that refuses renames is worked on in place.
        std::string work = path;
        const std::string claim = PathJoin(source, PellmarClaimName(name));
        try {
            FileSystem().RenameNoReplace(path, claim);
            work = claim;
        } catch (const CFileException& e) {
            if (e.m_cause == CFileException::fileNotFound || e.m_cause == CFileException::alreadyExists)
                continue;  // another took it
        }
        const bool claimed = work != path;
        auto giveBack = [&]() -> std::string {
            if (!claimed)
                return path;
            try {
                FileSystem().RenameNoReplace(work, path);
                return path;
            } catch (const CFileException&) {
                return work;
            }
        };
        // Someone may have imported it between the look and the claim.
        if (!IsNewReport(work) || IsRemembered(work)) {
            giveBack();
            continue;
        }
        // Made into a defect by a program killed before it marked the
        // file: dealt with as imported, without a second defect.
        FileStamp stamp;
        const bool stamped = GetFileStamp(work, stamp) && claims;
        const ImportClaim wanted = stamped ? FileClaim(source, name, stamp) : ImportClaim();
        bool held = false;
        if (stamped &&
            claims->Held([&](const ImportClaim& c) { return SameFile(c, wanted); }, held) != dbOK) {
            giveBack();  // unread, the next check looks again
            continue;
        }
        if (!held) {
            PellmarClaim report;
            report.shownPath = path;
            if (stamped) {
                report.key = CImportClaims::NewKey();
                report.inGroup = [&](const CDefect& defect) {
                    ImportClaim made = wanted;
                    made.defect = defect.GetId();
                    made.key = report.key;
                    made.claimed = GetCurrentUtcDateTime();
                    // Unclaimed (a failed write), it is as before: marked next.
                    (void)claims->Add(std::move(made));
                };
            }
            const PellmarImport result = ImportPellmarReport(doc, work, true, &report);
            if (result != PellmarImport::imported) {
                const std::string back = giveBack();
                if (result == PellmarImport::notLoaded)
                    Remember(back);
                continue;
            }
            ++count;
        }
        const bool marked = MarkImported(work);
        bool done = marked;
        if (afterImport == kPellmarMove) {
            if (MoveInto(work, destination, name))
                continue;
            done = false;
        } else if (afterImport == kPellmarDelete) {
            if (FileSystem().Remove(work))
                continue;
            done = false;
        }
        const std::string back = giveBack();
        if (!done)
            Remember(back);
    }
    // A claim stays while the folder holds its file, under its name or
    // claimed by a copy at work on it; those cut short go too.
    if (claims && EnumeratePellmarFiles(source, names)) {
        std::set<std::string> present;
        for (const std::string& name : names) {
            const size_t mark = name.find(kClaimMark);
            present.insert(Utf8Cut(mark == std::string::npos ? name : name.substr(0, mark), 255));
        }
        const std::string scope = Utf8Cut(source, 255);
        const auto mine = [&](const ImportClaim& c) { return c.source == kClaimFolderFile && c.scope == scope; };
        (void)claims->Forget([&](const ImportClaim& c) { return mine(c) && !present.count(c.id); }, mine);
    }
    batch.End();
    MailService().DeliverQueuedMail();
    return count;
}

// Saving and loading a queue of 5,000 mails against writing the same bytes
// with one write and fdatasync and reading them with one read, all in one
// run. Usage: bench_mail [scratch folder]
#include "mail/MailQueue.h"
#include "app/MailServices.h"
#include "mail/MailService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Fill(CMailQueue& queue)
{
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int i = 0; i < 5000; ++i) {
        auto message = std::make_unique<CMailMessage>();
        message->SetSender("Project Admin", "admin@example.org");
        message->SetSubject("Defect " + std::to_string(i) + " has changed");
        std::string body(1024 + next() % 3072, 'x');
        for (size_t j = 60; j < body.size(); j += 61)
            body[j] = '\r';
        message->SetBody(body);
        const uint32_t recipients = 1 + next() % 5;
        for (uint32_t r = 0; r < recipients; ++r)
            message->AddRecipient("Person " + std::to_string(r), "person" + std::to_string(r) + "@example.org");
        queue.Append(std::move(message));
    }
}

void Fail(const char* what)
{
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

double ReferenceWrite(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::remove(path);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fdatasync(fd) != 0)
        Fail("reference write");
    ::close(fd);
    return Seconds(start);
}

double ReferenceRead(const std::string& path, size_t size)
{
    std::vector<uint8_t> bytes;
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bytes.resize(size);
    if (fd < 0 || ::read(fd, bytes.data(), size) != ssize_t(size))
        Fail("reference read");
    ::close(fd);
    return Seconds(start);
}

// Loading deletes the file it read; what that costs is the file system's.
double ReferenceUnlink(const std::string& path)
{
    const auto start = Clock::now();
    if (::unlink(path.c_str()) != 0)
        Fail("reference unlink");
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path scratch =
        std::filesystem::path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string()) /
        ("orv-bench-mail-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    CMailService service;
    service.SetQueueFolder((scratch / "state").string());
    CMailQueue& queue = SmtpQueue();
    Fill(queue);
    std::vector<uint8_t> bytes;
    if (!queue.Write(bytes))
        Fail("write");
    const std::string reference = (scratch / "reference.dat").string();
    const std::string file = (scratch / "state" / "ovsmtp.dat").string();

    double refWrite = 1e9, refRead = 1e9, refUnlink = 1e9, save = 1e9, load = 1e9;
    for (int round = 0; round < 5; ++round) {
        refWrite = std::min(refWrite, ReferenceWrite(reference, bytes));
        refRead = std::min(refRead, ReferenceRead(reference, bytes.size()));
        refUnlink = std::min(refUnlink, ReferenceUnlink(reference));
        std::string folder;
        std::string error;
        auto start = Clock::now();
        if (!service.SaveQueues(folder, error))
            Fail("save");
        save = std::min(save, Seconds(start));
        queue.DeleteAll();
        start = Clock::now();
        service.LoadQueues();
        load = std::min(load, Seconds(start));
        if (queue.GetCount() != 5000 || !std::filesystem::exists(file))  // kept until sent
            Fail("load");
    }
    std::printf("queue of 5000 mails, %.1f MB\n", double(bytes.size()) / (1 << 20));
    std::printf("save: %.2f ms, reference write+fdatasync: %.2f ms, ratio %.2f\n", save * 1e3, refWrite * 1e3,
                save / refWrite);
    std::printf("load: %.2f ms, reference read: %.2f ms, ratio %.2f\n", load * 1e3, refRead * 1e3, load / refRead);
    std::printf("load: %.2f ms, reference read+unlink: %.2f ms, ratio %.2f\n", load * 1e3, (refRead + refUnlink) * 1e3,
                load / (refRead + refUnlink));
    std::filesystem::remove_all(scratch);
    return 0;
}

// Saving and loading a queue of 5,000 mails against writing the same bytes
// with one write and fdatasync and reading them with one read (the load
// keeps the file: it is the queue's until its mail is sent); and queuing
// 5,000 mails as a bulk command does, then sending them through a
// transport that takes each at once, against the same work with the queue
// in memory alone, all in one run. Usage: bench_mail [scratch folder]
#include "mail/MailQueue.h"
#include "app/AppPrefs.h"
#include "app/MailServices.h"
#include "mail/MailService.h"
#include "mail/MailTransport.h"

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

constexpr int kMails = 5000;

void Fill(CMailQueue& queue)
{
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int i = 0; i < kMails; ++i) {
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

// A server that takes every mail at once.
class CTakingSmtp : public ISmtpClient {
public:
    bool Connect(const std::string&, uint16_t) override { return true; }
    MailSendResult Send(CMailMessage&) override { return MailSendResult::sent; }
    bool Quit() override { return true; }
    void ShutDown() override {}
};

class CTakingTransports : public IMailTransportFactory {
public:
    std::unique_ptr<IMapiSession> CreateMapiSession(IMailWarnings&) override { return nullptr; }
    std::unique_ptr<ISmtpClient> CreateSmtpClient(IMailWarnings&) override { return std::make_unique<CTakingSmtp>(); }
};

// Queues the mails under one batch, as a bulk command does, and sends them.
double QueueAndSend(CMailService& service, CMailQueue& queue)
{
    const auto start = Clock::now();
    {
        const CMailBatch batch;
        Fill(queue);
    }
    service.SendQueuedMail();
    const double seconds = Seconds(start);
    if (queue.GetFileCount() != 0)
        Fail("send");
    return seconds;
}

struct Spread {
    std::vector<double> runs;
    double Min() const { return *std::min_element(runs.begin(), runs.end()); }
    double Max() const { return *std::max_element(runs.begin(), runs.end()); }
    double Median() const
    {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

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

    double refWrite = 1e9, refRead = 1e9, save = 1e9, load = 1e9;
    for (int round = 0; round < 5; ++round) {
        refWrite = std::min(refWrite, ReferenceWrite(reference, bytes));
        refRead = std::min(refRead, ReferenceRead(reference, bytes.size()));
        std::filesystem::remove(reference);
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
        if (queue.GetCount() != uint32_t(kMails) || !std::filesystem::exists(file))  // kept until sent
            Fail("load");
    }
    std::printf("queue of %d mails, %.1f MB\n", kMails, double(bytes.size()) / (1 << 20));
    std::printf("save: %.2f ms, reference write+fdatasync: %.2f ms, ratio %.2f\n", save * 1e3, refWrite * 1e3,
                save / refWrite);
    std::printf("load (file kept): %.2f ms, reference read: %.2f ms, ratio %.2f\n", load * 1e3, refRead * 1e3,
                load / refRead);

    // Queue and send: the queue file held (the slot taken at the load)
    // against the queue in memory alone (no slot: nothing written).
    CAppPrefs prefs;
    prefs.m_mail.m_enableSMTP = 1;
    prefs.m_mail.m_smtpHost = "localhost";
    gAppPrefs = &prefs;
    CTakingTransports transports;
    SetMailTransports(&transports);
    SetMailService(&service);
    std::string folder;
    std::string error;
    queue.DeleteAll();
    Spread held, alone, ratio, floor;
    for (int round = 0; round < 7; ++round) {
        service.LoadQueues();
        held.runs.push_back(QueueAndSend(service, queue));
        if (std::filesystem::exists(file))
            Fail("queue file after the send");
        if (!service.SaveQueues(folder, error))  // lets the slot go
            Fail("save");
        alone.runs.push_back(QueueAndSend(service, queue));
        ratio.runs.push_back(held.runs.back() / alone.runs.back());
        floor.runs.push_back(held.runs.back() / (alone.runs.back() + refWrite));
    }
    std::printf("queue %d mails in one batch and send them, queue file kept: %.2f/%.2f/%.2f ms "
                "(min/median/max), in memory alone: %.2f/%.2f/%.2f ms\n",
                kMails, held.Min() * 1e3, held.Median() * 1e3, held.Max() * 1e3, alone.Min() * 1e3,
                alone.Median() * 1e3, alone.Max() * 1e3);
    std::printf("  ratio %.2f/%.2f/%.2f (min/median/max of %zu rounds), aim 1.5\n", ratio.Min(), ratio.Median(),
                ratio.Max(), ratio.runs.size());
    // The least a queue kept on disk costs: one write and flush of its bytes.
    std::printf("  against memory alone plus one reference write+fdatasync of the queue: ratio %.2f/%.2f/%.2f\n",
                floor.Min(), floor.Median(), floor.Max());
    SetMailService(nullptr);
    SetMailTransports(nullptr);
    gAppPrefs = nullptr;
    std::filesystem::remove_all(scratch);
    return 0;
}

#include "WinCupsPrinters.h"

#include "WinDebug.h"

#include <cups/cups.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace WinPrint {
namespace {

using Clock = std::chrono::steady_clock;

// The printer list is read while a dialog or a job waits for it: a server that has not given it this long
// after it was asked counts as absent, and the machine's own printers are listed without it.
constexpr std::chrono::milliseconds kListingTime{2000};
// A job's requests and its document, which may take long to go over a slow network while the server takes
// it: a server that has neither answered nor taken any bytes for this long fails the job instead of holding
// the thread that prints.
constexpr std::chrono::milliseconds kJobSilence{5000};
// Cancelling, over a fresh connection, a job whose document did not arrive whole.
constexpr std::chrono::milliseconds kCancelTime{2000};
// How long libcups waits on a silent socket before it asks whether to wait on.
constexpr double kSilenceCheckSeconds = 0.1;
constexpr long long kMillisecondsPerSecond = 1000;
constexpr long long kMillisecondsPerTenth = 100;

// How long the thread that waits for an exchange with the server waits.
enum class Patience {
    kDeadline, // until the time allowed from the start has passed: for short exchanges
    kSilence,  // until the server has been silent for the time allowed at one stretch, however long it took
};
// CUPS gives sizes and margins in hundredths of a millimetre, the papers hold tenths.
constexpr int kHundredthsPerTenth = 10;
// Without a default resolution, the destination is taken to print at this one.
constexpr LONG kFallbackDpi = 300;
constexpr double kCentimetresPerInch = 2.54;
// The suffix CUPS gives the borderless entry of a size that it also lists with margins.
constexpr std::string_view kBorderless = "_borderless";
constexpr std::size_t kMaxPaperNameBytes = 63;
// Ids for the media sizes the platform has none for.
constexpr SHORT kFirstUserPaperId = 256;
constexpr std::size_t kCopyBlockBytes = 65536;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct DestinationsFree {
    int count = 0;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};
using Destinations = std::unique_ptr<cups_dest_t, DestinationsFree>;

struct InfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using DestInfo = std::unique_ptr<cups_dinfo_t, InfoFree>;

void Trace(const std::string& text) {
    OutputDebugStringA(("CUPS: " + text + "\n").c_str());
    NoteTrace(text);
}

std::string Seconds(std::chrono::milliseconds time) {
    return std::to_string(time.count() / kMillisecondsPerSecond) + "." +
           std::to_string(time.count() % kMillisecondsPerSecond / kMillisecondsPerTenth) + " s";
}

// The print server an exchange goes to: the one libcups names when the exchange starts, looked up by the
// thread that waits, so that CUPS_SERVER is read as it is now.
struct Server {
    std::string host;
    int port = 0;
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
};

Server CurrentServer() {
    // libcups keeps the server it looked up once per thread; looked up again, CUPS_SERVER is read anew.
    cupsSetServer(nullptr);
    Server server;
    server.host = cupsServer();
    server.port = ippPort();
    server.encryption = cupsEncryption();
    return server;
}

// A worker's libcups asks the same server, the connections that some calls make of their own included.
void UseServer(const Server& server) {
    cupsSetServer(server.host.c_str());
    ippSetPort(server.port);
    cupsSetEncryption(server.encryption);
}

// The exchanges with the print server still running, those given up on included.
struct RunningExchanges {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};

RunningExchanges& Running() {
    // Never destroyed: a worker given up on may end after the program's statics are gone.
    static auto* running = new RunningExchanges;
    return *running;
}

// One exchange with the print server, run on a thread of its own. libcups waits on a silent server in ways
// that no timeout of ours reaches (a second for a "continue" at every request, connections of its own in
// some calls, a second request after a first that failed), so the thread that waits for the exchange gives
// up on it at the stated time itself. A worker given up on stops at its next check, and what it found or
// traced is dropped.
struct Exchange {
    virtual ~Exchange() = default;

    // The server answered, or took bytes we sent.
    void Heard() {
        std::lock_guard<std::mutex> guard(lock);
        heard = Clock::now();
    }
    // A trace for the thread that waits, written when the exchange ends in time.
    void Keep(std::string trace) {
        std::lock_guard<std::mutex> guard(lock);
        traces.push_back(std::move(trace));
    }
    std::vector<std::string> TakeTraces() {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(traces);
    }

    Clock::time_point start; // set before the worker starts
    std::atomic<bool> abandoned{false};
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Clock::time_point heard;
    std::vector<std::string> traces;
};

enum class Outcome { kFinished, kGivenUp, kNotStarted };

// Runs `work` on a thread of its own and waits for it as the patience says. Given up on, the exchange is
// marked abandoned under its lock, after which its worker changes nothing that the waiting thread reads.
Outcome Run(const std::shared_ptr<Exchange>& exchange, Patience patience, std::chrono::milliseconds allowed,
            std::function<void()> work) {
    exchange->start = exchange->heard = Clock::now();
    RunningExchanges& running = Running();
    {
        std::lock_guard<std::mutex> guard(running.lock);
        ++running.count;
    }
    try {
        std::thread([owner = exchange, work = std::move(work)]() mutable {
            work();
            {
                std::lock_guard<std::mutex> guard(owner->lock);
                owner->done = true;
            }
            owner->finished.notify_all();
            // What the exchange holds goes before it counts as ended.
            work = nullptr;
            owner.reset();
            RunningExchanges& ending = Running();
            std::lock_guard<std::mutex> guard(ending.lock);
            --ending.count;
            ending.ended.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        std::lock_guard<std::mutex> guard(running.lock);
        --running.count;
        Trace(std::string("no thread to ask the print server: ") + error.what());
        return Outcome::kNotStarted;
    }
    std::unique_lock<std::mutex> lock(exchange->lock);
    for (;;) {
        if (exchange->done)
            return Outcome::kFinished;
        const Clock::time_point limit =
            (patience == Patience::kDeadline ? exchange->start : exchange->heard) + allowed;
        if (Clock::now() >= limit)
            break;
        exchange->finished.wait_until(lock, limit);
    }
    exchange->abandoned = true;
    return Outcome::kGivenUp;
}

// A connection of a worker to the print server. Its waits on a silent server go on while the exchange is
// waited for, and no longer than its deadline.
struct Connection {
    std::string server;
    Patience patience = Patience::kDeadline;
    std::chrono::milliseconds allowed{0};
    Exchange* exchange = nullptr; // null when the deadline alone bounds the waits
    Clock::time_point deadline = Clock::time_point::max();
    // What the last check saw of the socket's send queue and of the answer, to tell whether the server took
    // bytes or sent more since.
    int queued = -1;
    http_state_t state = HTTP_STATE_ERROR;
    std::size_t remaining = 0;
    Http http; // closed before the exchange it reports to goes

    void Look() {
        if (::ioctl(httpGetFd(http.get()), TIOCOUTQ, &queued) != 0)
            queued = -1;
        state = httpGetState(http.get());
        remaining = httpGetRemaining(http.get());
    }
    // The server answered, or took bytes we sent.
    void Heard() {
        if (exchange)
            exchange->Heard();
        Look();
    }
};

int GoOnWaiting(http_t*, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    if (Clock::now() >= connection.deadline || (connection.exchange && connection.exchange->abandoned))
        return 0;
    if (connection.patience != Patience::kSilence)
        return 1;
    const int queued = connection.queued;
    const http_state_t state = connection.state;
    const std::size_t remaining = connection.remaining;
    connection.Look();
    // Bytes gone from the send queue (as a slow network takes a document), or more of the answer read.
    if ((connection.queued >= 0 && connection.queued < queued) ||
        (connection.state == state && connection.remaining != remaining))
        connection.Heard();
    return 1;
}

// A connection to the server for the exchange (none: for a worker whose exchange was given up on), asking
// it within the time allowed; the connection is null when the server does not take it in that time.
std::unique_ptr<Connection> Connect(const Server& server, Patience patience,
                                    std::chrono::milliseconds allowed, Exchange* exchange) {
    auto connection = std::make_unique<Connection>();
    connection->server = server.host;
    connection->patience = patience;
    connection->allowed = allowed;
    connection->exchange = exchange;
    if (patience == Patience::kDeadline)
        connection->deadline = (exchange ? exchange->start : Clock::now()) + allowed;
    connection->http.reset(httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC,
                                        server.encryption, 1, static_cast<int>(allowed.count()), nullptr));
    if (connection->http)
        httpSetTimeout(connection->http.get(), kSilenceCheckSeconds, GoOnWaiting, connection.get());
    return connection;
}

bool Silent(const Connection& connection) {
    return connection.http && httpError(connection.http.get()) == ETIMEDOUT;
}

std::string SilenceOf(const std::string& server, Patience patience, std::chrono::milliseconds allowed) {
    return "the print server at " + server +
           (patience == Patience::kDeadline ? " did not answer within " : " fell silent for ") +
           Seconds(allowed);
}

// Why the last request failed: the server's silence, or its own reason.
std::string Failure(const Connection& connection) {
    return Silent(connection) ? SilenceOf(connection.server, connection.patience, connection.allowed)
                              : cupsLastErrorString();
}

// The server's destinations; nothing when the request failed.
std::optional<Destinations> GetDestinations(http_t* http) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    Destinations owned(dests, DestinationsFree{count});
    if (count <= 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::nullopt;
    return owned;
}

bool IsUsableText(const std::string& text, std::size_t limit) {
    return !text.empty() && text.size() <= limit && std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string SizeName(std::string media) {
    if (media.size() > kBorderless.size() && media.ends_with(kBorderless))
        media.resize(media.size() - kBorderless.size());
    return media;
}

// The paper's name: the size's standard short name ("A4", "Letter"), else its self-describing name.
std::string PaperName(const std::string& media) {
    const pwg_media_t* known = pwgMediaForPWG(media.c_str());
    return known && known->ppd ? std::string(known->ppd) : media;
}

LONG Tenths(int hundredths) {
    return static_cast<LONG>(std::lround(hundredths / static_cast<double>(kHundredthsPerTenth)));
}

// Margins are rounded up, so that the printable area never reaches past what the printer can mark.
LONG MarginTenths(int hundredths) {
    return static_cast<LONG>((std::max(hundredths, 0) + kHundredthsPerTenth - 1) / kHundredthsPerTenth);
}

LONG DefaultDpi(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
    ipp_attribute_t* attribute = cupsFindDestDefault(http, dest, info, "printer-resolution");
    if (!attribute || ippGetValueTag(attribute) != IPP_TAG_RESOLUTION)
        return kFallbackDpi;
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    double x = ippGetResolution(attribute, 0, &y, &units);
    if (units == IPP_RES_PER_CM)
        x *= kCentimetresPerInch;
    const auto dpi = static_cast<LONG>(std::lround(x));
    return dpi >= 1 && dpi <= kMaxDpi ? dpi : kFallbackDpi;
}

std::string DefaultMedia(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
    ipp_attribute_t* attribute = cupsFindDestDefault(http, dest, info, "media");
    const char* name = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    if (name && *name)
        return SizeName(name);
    cups_size_t size{};
    return cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size) ? SizeName(size.media)
                                                                                      : std::string();
}

// The destination's papers, its default media first: one per size, the entry with the hardware's margins
// before a borderless one. Sizes that a virtual printer could not hold either are left out.
std::vector<VirtualPaper> Papers(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                                 const VirtualPrinter& printer) {
    std::vector<VirtualPaper> papers;
    std::vector<bool> borderless;
    SHORT nextUserId = kFirstUserPaperId;
    const int count = cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count && papers.size() < kMaxPapers; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        const std::string raw(size.media, strnlen(size.media, sizeof size.media));
        VirtualPaper paper;
        paper.media = SizeName(raw);
        paper.name = PaperName(paper.media);
        paper.width = Tenths(size.width);
        paper.height = Tenths(size.length);
        paper.left = MarginTenths(size.left);
        paper.top = MarginTenths(size.top);
        paper.right = MarginTenths(size.right);
        paper.bottom = MarginTenths(size.bottom);
        const bool isBorderless = raw.size() != paper.media.size();
        if (!IsUsableText(paper.name, kMaxPaperNameBytes) || paper.width < 1 || paper.height < 1 ||
            paper.width > kMaxPaperSide || paper.height > kMaxPaperSide ||
            paper.left + paper.right >= paper.width || paper.top + paper.bottom >= paper.height)
            continue;
        bool printable = true;
        for (bool landscape : {false, true}) {
            const PageMetrics page = MeasurePage(printer, paper, landscape);
            printable = printable && page.horzRes >= 1 && page.vertRes >= 1;
        }
        if (!printable)
            continue;
        const auto same = std::find_if(papers.begin(), papers.end(),
                                       [&](const VirtualPaper& p) { return p.media == paper.media; });
        if (same != papers.end()) {
            const std::size_t at = static_cast<std::size_t>(same - papers.begin());
            if (borderless[at] && !isBorderless) {
                paper.id = same->id;
                *same = paper;
                borderless[at] = false;
            }
            continue;
        }
        paper.id = static_cast<WORD>(PaperIdOfMedia(paper.media));
        if (paper.id == 0)
            paper.id = static_cast<WORD>(nextUserId++);
        papers.push_back(std::move(paper));
        borderless.push_back(isBorderless);
    }
    const std::string wanted = DefaultMedia(http, dest, info);
    const auto first =
        std::find_if(papers.begin(), papers.end(), [&](const VirtualPaper& p) { return p.media == wanted; });
    if (first != papers.end())
        std::rotate(papers.begin(), first, first + 1);
    return papers;
}

std::optional<VirtualPrinter> Describe(http_t* http, cups_dest_t* dest, Exchange& exchange) {
    VirtualPrinter printer;
    printer.name = dest->name ? dest->name : "";
    if (!IsUsableText(printer.name, kMaxNameBytes))
        return std::nullopt;
    printer.driver = "CUPS";
    printer.port = "CUPS:";
    printer.isCups = true;
    DestInfo info(cupsCopyDestInfo(http, dest));
    if (!info) {
        exchange.Keep("no information on " + printer.name + ": " + cupsLastErrorString());
        return std::nullopt;
    }
    printer.dpiX = printer.dpiY = DefaultDpi(http, dest, info.get());
    printer.papers = Papers(http, dest, info.get(), printer);
    if (printer.papers.empty()) {
        exchange.Keep(printer.name + " has no paper that can be printed on");
        return std::nullopt;
    }
    return printer;
}

bool Succeeded(ipp_status_t status) {
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

std::string NoList(const std::string& cause) {
    return "no printer list: " + cause + "; the machine's own printers are listed alone";
}

struct Listing : Exchange {
    std::optional<CupsDestinations> found;
};

void ListDestinations(const Server& server, Listing& listing) {
    UseServer(server);
    const std::unique_ptr<Connection> connection =
        Connect(server, Patience::kDeadline, kListingTime, &listing);
    if (!connection->http) {
        listing.Keep("no print server at " + server.host + "; the machine's own printers are listed alone");
        return;
    }
    http_t* http = connection->http.get();
    std::optional<Destinations> dests = GetDestinations(http);
    if (!dests) {
        listing.Keep(NoList(Failure(*connection)));
        return;
    }
    CupsDestinations found;
    const int count = dests->get_deleter().count;
    for (int i = 0; i < count && found.printers.size() < kMaxPrinters; ++i) {
        cups_dest_t* dest = dests->get() + i;
        // Instances are the user's saved option sets of a destination, not printers of their own.
        if (dest->instance)
            continue;
        std::optional<VirtualPrinter> printer = Describe(http, dest, listing);
        // A server that fell silent half-way is not asked on, destination after destination.
        if (Silent(*connection) || listing.abandoned) {
            listing.Keep(NoList(Failure(*connection)));
            return;
        }
        if (!printer)
            continue;
        if (dest->is_default)
            found.defaultName = printer->name;
        found.printers.push_back(std::move(*printer));
    }
    std::lock_guard<std::mutex> guard(listing.lock);
    listing.found = std::move(found);
}

// The steps of a job, each named when the server falls silent in it.
enum class JobStep { kConnecting, kListing, kDescribing, kCreating, kSending };

struct Job : Exchange {
    ~Job() override {
        if (file >= 0)
            ::close(file);
    }
    // Moves on to the step; false once the job is given up on.
    bool Enter(JobStep next) {
        std::lock_guard<std::mutex> guard(lock);
        if (abandoned)
            return false;
        step = next;
        return true;
    }
    // Notes the job created, to be cancelled should its document not arrive; false once the job is given up
    // on, and nobody will cancel it but the worker.
    bool Created(int created) {
        std::lock_guard<std::mutex> guard(lock);
        if (abandoned)
            return false;
        id = created;
        step = JobStep::kSending;
        return true;
    }

    VirtualPrinter printer;
    VirtualPaper paper;
    std::string title;
    int file = -1; // the document, opened by the thread that waits
    // Under the lock:
    JobStep step = JobStep::kConnecting;
    int id = 0;
    bool printed = false;
};

// Sends the file's bytes as the job's one document.
bool SendDocument(Connection& connection, Job& job, cups_dest_t* dest, cups_dinfo_t* info, int id) {
    http_t* http = connection.http.get();
    bool sent = cupsStartDestDocument(http, dest, info, id, job.title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                                      1) == HTTP_STATUS_CONTINUE;
    std::vector<char> block(kCopyBlockBytes);
    while (sent && !job.abandoned) {
        const ssize_t got = ::read(job.file, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            sent = got == 0;
            break;
        }
        sent =
            cupsWriteRequestData(http, block.data(), static_cast<std::size_t>(got)) == HTTP_STATUS_CONTINUE;
        if (sent)
            connection.Heard();
    }
    if (job.abandoned)
        return false;
    // The answer is read even after a failed write, so that the server's reason can be traced.
    const ipp_status_t finished = cupsFinishDestDocument(http, dest, info);
    connection.Heard();
    return sent && Succeeded(finished);
}

std::string CancelFailure(const std::string& printer, int id, const std::string& cause) {
    return "job " + std::to_string(id) + " of " + printer + " could not be cancelled: " + cause;
}

// Cancels the job over a connection of its own, the job's may be left in the middle of a request. One request
// alone: the destination's information is not asked for again of a server that may have fallen silent. With
// no exchange, the deadline alone bounds it and what went wrong is not told.
void CancelJob(const Server& server, const std::string& printer, int id, Exchange* exchange) {
    const std::unique_ptr<Connection> again = Connect(server, Patience::kDeadline, kCancelTime, exchange);
    if ((!again->http || !Succeeded(cupsCancelJob2(again->http.get(), printer.c_str(), id, 0))) && exchange)
        exchange->Keep(
            CancelFailure(printer, id, again->http ? Failure(*again) : "no print server at " + server.host));
}

void SubmitJob(const Server& server, Job& job) {
    UseServer(server);
    const std::string& name = job.printer.name;
    const std::unique_ptr<Connection> connection = Connect(server, Patience::kSilence, kJobSilence, &job);
    if (!connection->http) {
        job.Keep("no print server at " + server.host + " takes the job for " + name);
        return;
    }
    http_t* http = connection->http.get();
    connection->Heard();
    if (!job.Enter(JobStep::kListing))
        return;
    std::optional<Destinations> dests = GetDestinations(http);
    connection->Heard();
    if (!dests) {
        job.Keep("the job for " + name + " is not printed: " + Failure(*connection));
        return;
    }
    cups_dest_t* dest = cupsGetDest(name.c_str(), nullptr, dests->get_deleter().count, dests->get());
    if (!dest) {
        job.Keep("the destination " + name + " is gone");
        return;
    }
    if (!job.Enter(JobStep::kDescribing))
        return;
    DestInfo info(cupsCopyDestInfo(http, dest));
    connection->Heard();
    if (!info) {
        job.Keep("no information on " + name + ": " + Failure(*connection));
        return;
    }
    cups_option_t* options = nullptr;
    int optionCount = 0;
    if (!job.paper.media.empty())
        optionCount = cupsAddOption("media", job.paper.media.c_str(), optionCount, &options);
    // The pages are drawn at the paper's own size: nothing is to be scaled to fit.
    optionCount = cupsAddOption("print-scaling", "none", optionCount, &options);
    if (!job.Enter(JobStep::kCreating)) {
        cupsFreeOptions(optionCount, options);
        return;
    }
    int id = 0;
    const ipp_status_t created =
        cupsCreateDestJob(http, dest, info.get(), &id, job.title.c_str(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    connection->Heard();
    if (!Succeeded(created) || id <= 0) {
        job.Keep(name + " refused the job: " + Failure(*connection));
        return;
    }
    // Created after the job was given up on: nobody waits for its cancelling.
    if (!job.Created(id)) {
        CancelJob(server, name, id, nullptr);
        return;
    }
    if (SendDocument(*connection, job, dest, info.get(), id)) {
        // Told only while the job is waited for: a job given up on is cancelled.
        std::lock_guard<std::mutex> guard(job.lock);
        job.printed = !job.abandoned;
        return;
    }
    job.Keep(name + " did not take the document of job " + std::to_string(id) + ": " + Failure(*connection));
}

// What the user is told when the job was given up on in its step.
std::string GivenUp(const Server& server, const std::string& printer, JobStep step, int id) {
    std::string when;
    switch (step) {
    case JobStep::kConnecting:
        return "no print server at " + server.host + " took the job for " + printer + " within " +
               Seconds(kJobSilence);
    case JobStep::kListing:
        when = "when asked for its printers";
        break;
    case JobStep::kDescribing:
        when = "when asked about " + printer;
        break;
    case JobStep::kCreating:
        when = "when asked to create the job";
        break;
    case JobStep::kSending:
        when = "while taking the document of job " + std::to_string(id);
        break;
    }
    return "the job for " + printer +
           " is not printed: " + SilenceOf(server.host, Patience::kSilence, kJobSilence) + " " + when;
}

void TraceAll(const std::vector<std::string>& traces) {
    for (const std::string& trace : traces)
        Trace(trace);
}

} // namespace

SHORT PaperIdOfMedia(const std::string& media) {
    static constexpr struct {
        const char* media;
        SHORT id;
    } kKnown[] = {{"na_letter_8.5x11in", 1},        {"na_ledger_11x17in", 3},       {"na_legal_8.5x14in", 5},
                  {"na_executive_7.25x10.5in", 7},  {"iso_a3_297x420mm", 8},        {"iso_a4_210x297mm", 9},
                  {"iso_a5_148x210mm", 11},         {"jis_b4_257x364mm", 12},       {"jis_b5_182x257mm", 13},
                  {"na_number-10_4.125x9.5in", 20}, {"iso_dl_110x220mm", 27},       {"iso_c5_162x229mm", 28},
                  {"iso_c4_229x324mm", 30},         {"na_monarch_3.875x7.5in", 37}, {"iso_a2_420x594mm", 66},
                  {"iso_a6_105x148mm", 70}};
    for (const auto& known : kKnown) {
        if (media == known.media)
            return known.id;
    }
    return 0;
}

std::optional<CupsDestinations> CupsPrinters() {
    const Server server = CurrentServer();
    const auto listing = std::make_shared<Listing>();
    const Outcome outcome = Run(listing, Patience::kDeadline, kListingTime,
                                [listing, server] { ListDestinations(server, *listing); });
    if (outcome == Outcome::kGivenUp)
        Trace(NoList(SilenceOf(server.host, Patience::kDeadline, kListingTime)));
    if (outcome != Outcome::kFinished)
        return std::nullopt;
    TraceAll(listing->TakeTraces());
    std::lock_guard<std::mutex> guard(listing->lock);
    return std::move(listing->found);
}

bool SubmitToCups(const VirtualPrinter& printer, const VirtualPaper& paper, const std::string& pdfPath,
                  const std::string& title) {
    const auto job = std::make_shared<Job>();
    // Opened here, so that a worker given up on still reads what it was given after the file is gone.
    job->file = ::open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (job->file < 0) {
        Trace("cannot read " + pdfPath);
        return false;
    }
    job->printer = printer;
    job->paper = paper;
    job->title = title;
    const Server server = CurrentServer();
    const Outcome outcome =
        Run(job, Patience::kSilence, kJobSilence, [job, server] { SubmitJob(server, *job); });
    if (outcome == Outcome::kNotStarted)
        return false;
    JobStep step = JobStep::kConnecting;
    int id = 0;
    {
        std::lock_guard<std::mutex> guard(job->lock);
        if (job->printed)
            return true;
        step = job->step;
        id = job->id;
    }
    if (outcome == Outcome::kGivenUp)
        Trace(GivenUp(server, printer.name, step, id));
    else
        TraceAll(job->TakeTraces());
    if (id <= 0)
        return false;
    // No part of the document is to be printed.
    const auto cancel = std::make_shared<Exchange>();
    const Outcome cancelled =
        Run(cancel, Patience::kDeadline, kCancelTime, [cancel, server, name = printer.name, id] {
            UseServer(server);
            CancelJob(server, name, id, cancel.get());
        });
    if (cancelled == Outcome::kGivenUp)
        Trace(CancelFailure(printer.name, id, SilenceOf(server.host, Patience::kDeadline, kCancelTime)));
    else if (cancelled == Outcome::kFinished)
        TraceAll(cancel->TakeTraces());
    return false;
}

} // namespace WinPrint

namespace WinPrintTest {

bool CupsExchangesEnded(std::chrono::milliseconds limit) {
    WinPrint::RunningExchanges& running = WinPrint::Running();
    std::unique_lock<std::mutex> lock(running.lock);
    return running.ended.wait_for(lock, limit, [&] { return running.count == 0; });
}

} // namespace WinPrintTest

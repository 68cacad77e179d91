// A print server on the loopback interface that speaks IPP as a CUPS scheduler does, with one printer that
// takes jobs, until it has answered a request of a given operation; from then on it reads and notes every
// request, on every connection, and answers none, as a server does that stalls half-way through a job (what
// follows a request, a document, it leaves unread, but its kernel may still take some). Its address goes
// where a server name goes ("127.0.0.1:port").
#pragma once

#include <cups/http.h>
#include <cups/ipp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class ScriptedPrintServer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kPrinter = "KvScripted";
    // The id of every job it creates.
    static constexpr int kJob = 7;

    struct Request {
        ipp_op_t operation;
        int job; // its "job-id", 0 without one
        Clock::time_point at;
    };

    explicit ScriptedPrintServer(ipp_op_t lastAnswered);
    ~ScriptedPrintServer();
    ScriptedPrintServer(const ScriptedPrintServer&) = delete;
    ScriptedPrintServer& operator=(const ScriptedPrintServer&) = delete;

    // Empty when no socket could be set up.
    const std::string& Address() const { return m_address; }
    // How often it looks whether its kernel took bytes for a connection it holds.
    static constexpr std::chrono::milliseconds kLookInterval{10};
    // The last time before `time` that it read a request, answered one or took bytes: what a client can tell
    // of it.
    std::optional<Clock::time_point> LastActiveBefore(Clock::time_point time);
    // The first request of the operation read, waiting for it up to `limit`.
    std::optional<Request> WaitFor(ipp_op_t operation, std::chrono::milliseconds limit);

private:
    void Accept();
    void Serve(http_t* http);
    void Hold(http_t* http);
    bool Note(ipp_t* request);
    void Active();
    ipp_t* Answer(ipp_t* request) const;

    const ipp_op_t m_lastAnswered;
    int m_listener = -1;
    std::string m_address;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<bool> m_stopping{false}; // set under the lock, read by waits without it
    bool m_answering = true;
    std::vector<Clock::time_point> m_active;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connections; // the acceptor's alone
    std::thread m_acceptor;
};

} // namespace kvtest

// A server on the loopback interface that takes every connection and never answers a byte, as a print
// server does that has stalled or is only half started. Its address goes where a server name goes
// ("127.0.0.1:port"); it counts the connections made to it and holds them open until it goes.
#pragma once

#include <string>
#include <vector>

namespace kvtest {

// A listening, non-blocking socket on a free port of the loopback interface, its address
// ("127.0.0.1:port") in *address; -1 (and the address left empty) when none can be set up.
int ListenOnLoopback(std::string* address);

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Empty when no socket could be set up.
    const std::string& Address() const { return m_address; }
    // How many connections have been made to it so far.
    int Connections();

private:
    int m_listener = -1;
    std::vector<int> m_taken;
    std::string m_address;
};

// Points CUPS_SERVER at the address while it lives, then restores what was there.
class CupsServerVariable {
public:
    explicit CupsServerVariable(const std::string& address);
    ~CupsServerVariable();
    CupsServerVariable(const CupsServerVariable&) = delete;
    CupsServerVariable& operator=(const CupsServerVariable&) = delete;

private:
    bool m_had = false;
    std::string m_previous;
};

} // namespace kvtest

#include "SilentServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace kvtest {
namespace {

// Connections the kernel completes for the server before it takes them.
constexpr int kBacklog = 64;

} // namespace

int ListenOnLoopback(std::string* address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return -1;
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof bound;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listener, kBacklog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(listener);
        return -1;
    }
    *address = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
    return listener;
}

SilentServer::SilentServer() {
    m_listener = ListenOnLoopback(&m_address);
}

SilentServer::~SilentServer() {
    for (int taken : m_taken)
        ::close(taken);
    if (m_listener >= 0)
        ::close(m_listener);
}

int SilentServer::Connections() {
    // Each connection waiting is taken and held, never read from nor written to.
    for (;;) {
        const int taken = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken < 0)
            break;
        m_taken.push_back(taken);
    }
    return static_cast<int>(m_taken.size());
}

CupsServerVariable::CupsServerVariable(const std::string& address) {
    if (const char* previous = std::getenv("CUPS_SERVER")) {
        m_had = true;
        m_previous = previous;
    }
    setenv("CUPS_SERVER", address.c_str(), 1);
}

CupsServerVariable::~CupsServerVariable() {
    if (m_had)
        setenv("CUPS_SERVER", m_previous.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
}

} // namespace kvtest

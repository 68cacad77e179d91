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

SilentServer::SilentServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, kBacklog) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_address = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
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

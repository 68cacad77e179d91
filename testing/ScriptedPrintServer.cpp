#include "ScriptedPrintServer.h"
#include "SilentServer.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace kvtest {
namespace {

// How often a wait of the server looks whether the server is going.
constexpr int kCheckMilliseconds = 100;
constexpr double kCheckSeconds = kCheckMilliseconds / 1000.0;

int GoOnWaiting(http_t*, void* stopping) {
    return static_cast<const std::atomic<bool>*>(stopping)->load() ? 0 : 1;
}

} // namespace

ScriptedPrintServer::ScriptedPrintServer(ipp_op_t lastAnswered) : m_lastAnswered(lastAnswered) {
    m_listener = ListenOnLoopback(&m_address);
    if (m_listener >= 0)
        m_acceptor = std::thread([this] { Accept(); });
}

ScriptedPrintServer::~ScriptedPrintServer() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& connection : m_connections)
        connection.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

std::optional<ScriptedPrintServer::Clock::time_point>
ScriptedPrintServer::LastActiveBefore(Clock::time_point time) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::optional<Clock::time_point> last;
    for (const Clock::time_point active : m_active) {
        if (active < time && (!last || active > *last))
            last = active;
    }
    return last;
}

void ScriptedPrintServer::Active() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_active.push_back(Clock::now());
}

std::optional<ScriptedPrintServer::Request> ScriptedPrintServer::WaitFor(ipp_op_t operation,
                                                                         std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_lock);
    std::optional<Request> found;
    m_changed.wait_for(lock, limit, [&] {
        for (const Request& request : m_requests) {
            if (request.operation == operation) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

void ScriptedPrintServer::Accept() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kCheckMilliseconds) != 1)
            continue;
        if (http_t* http = httpAcceptConnection(m_listener, 1))
            m_connections.emplace_back([this, http] { Serve(http); });
    }
}

// Each request is read whole (a document after it is left unread), noted, and answered while the server
// answers; once it has fallen silent the connection is held until the server goes.
void ScriptedPrintServer::Serve(http_t* http) {
    // A wait on the client gives up when the server goes; until then it waits however long.
    httpSetTimeout(http, kCheckSeconds, GoOnWaiting, &m_stopping);
    for (;;) {
        char resource[HTTP_MAX_URI];
        if (httpReadRequest(http, resource, sizeof resource) != HTTP_STATE_POST)
            break;
        http_status_t status = HTTP_STATUS_CONTINUE;
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        ipp_t* request = ippNew();
        ipp_state_t state = IPP_STATE_IDLE;
        while (status == HTTP_STATUS_OK && (state = ippRead(http, request)) != IPP_STATE_DATA &&
               state != IPP_STATE_ERROR) {
        }
        if (state != IPP_STATE_DATA || !Note(request)) {
            ippDelete(request);
            break;
        }
        ipp_t* response = Answer(request);
        ippDelete(request);
        httpClearFields(http);
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
        httpSetLength(http, ippLength(response));
        bool written = httpWriteResponse(http, HTTP_STATUS_OK) == 0;
        while (written && (state = ippWrite(http, response)) != IPP_STATE_DATA)
            written = state != IPP_STATE_ERROR;
        ippDelete(response);
        if (!written)
            break;
        Active();
    }
    Hold(http);
    httpClose(http);
}

// Holds the connection until the server goes, noting when its kernel takes more bytes for it.
void ScriptedPrintServer::Hold(http_t* http) {
    int unread = 0;
    ::ioctl(httpGetFd(http), FIONREAD, &unread);
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_changed.wait_for(lock, kLookInterval, [this] { return m_stopping.load(); })) {
        int now = 0;
        if (::ioctl(httpGetFd(http), FIONREAD, &now) == 0 && now > unread)
            m_active.push_back(Clock::now());
        unread = now;
    }
}

// Notes the request; true when it is to be answered.
bool ScriptedPrintServer::Note(ipp_t* request) {
    ipp_attribute_t* job = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
    const ipp_op_t operation = ippGetOperation(request);
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back({operation, job ? ippGetInteger(job, 0) : 0, Clock::now()});
    m_active.push_back(m_requests.back().at);
    m_changed.notify_all();
    const bool answer = m_answering;
    if (operation == m_lastAnswered)
        m_answering = false;
    return answer;
}

ipp_t* ScriptedPrintServer::Answer(ipp_t* request) const {
    ipp_t* response = ippNewResponse(request);
    switch (ippGetOperation(request)) {
    case IPP_OP_CUPS_GET_DEFAULT:
        ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
        break;
    case IPP_OP_CUPS_GET_PRINTERS:
    case IPP_OP_GET_PRINTER_ATTRIBUTES: {
        const std::string uri = "ipp://" + m_address + "/printers/" + kPrinter;
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, kPrinter);
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, uri.c_str());
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr,
                     CUPS_FORMAT_PDF);
        break;
    }
    case IPP_OP_CREATE_JOB:
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", kJob);
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
        break;
    default:
        ippSetStatusCode(response, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED);
        break;
    }
    return response;
}

} // namespace kvtest

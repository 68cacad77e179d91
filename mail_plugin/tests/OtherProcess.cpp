#include "OtherProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace mailtest {

OtherProcess::OtherProcess(const std::string& temporaryFolder) {
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const std::string program = KV_OTHER_MAIL_PROCESS;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(temporaryFolder.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
    if (m_pid > 0) {
        m_picture = ReadLine();
        m_sheet = ReadLine();
    }
}

OtherProcess::~OtherProcess() {
    End();
    if (m_output >= 0)
        close(m_output);
}

std::string OtherProcess::ReadLine() {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t got = read(m_output, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::string();
        if (c == '\n')
            return line;
        line += c;
    }
}

bool OtherProcess::Tidy() {
    static constexpr char kTidy[] = "tidy\n";
    return m_input >= 0 && write(m_input, kTidy, sizeof kTidy - 1) == sizeof kTidy - 1 &&
           ReadLine() == "tidied";
}

bool OtherProcess::End() {
    if (m_input >= 0) {
        close(m_input); // the end of its input ends it
        m_input = -1;
    }
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace mailtest

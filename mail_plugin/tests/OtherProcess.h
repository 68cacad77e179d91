// The tests' second host process (OtherMailProcess.cpp) on a mail temporary folder: started as a mail dialog
// of its own opens there, asked to tidy as another of its dialogs opening would, ended as a process dies.
#pragma once

#include "testing/Deadline.h"
#include "testing/TempFolder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace mailtest {

class OtherProcess {
public:
    explicit OtherProcess(const std::string& temporaryFolder)
        : m_input(popen(
              ("exec '" KV_OTHER_MAIL_PROCESS "' '" + temporaryFolder + "' '" + m_said.File("said") + "'")
                  .c_str(),
              "we")) {}
    ~OtherProcess() { End(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    // True once it has told the paths of its files: the picture in its sending folder and the index sheet it
    // keeps beside the sending folders.
    bool Started() {
        if (m_picture.empty() && m_input && kvtest::WaitUntil([this] { return Said().size() >= 2; })) {
            m_picture = Said()[0];
            m_sheet = Said()[1];
        }
        return !m_picture.empty();
    }
    const std::string& Picture() const { return m_picture; }
    const std::string& Sheet() const { return m_sheet; }
    // True once it has tidied the folder.
    bool Tidy() {
        const std::size_t before = Said().size();
        return m_input && std::fputs("tidy\n", m_input) >= 0 && std::fflush(m_input) == 0 &&
               kvtest::WaitUntil([&] { return Said().size() > before && Said().back() == "tidied"; });
    }
    // Ends it (the end of its input) and waits until it has; true when it ended with 0.
    bool End() {
        FILE* input = m_input;
        m_input = nullptr;
        return input && pclose(input) == 0;
    }

private:
    // The lines it wrote, each whole.
    std::vector<std::string> Said() const {
        std::ifstream in(m_said.File("said"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line) && !in.eof();)
            lines.push_back(line);
        return lines;
    }

    kvtest::TempFolder m_said;
    FILE* m_input;
    std::string m_picture, m_sheet;
};

} // namespace mailtest

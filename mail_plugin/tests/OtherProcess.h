// The tests' second host process (OtherMailProcess.cpp) on a mail temporary folder: started as a mail dialog
// of its own opens there, asked to tidy as another of its dialogs opening would, ended as a process dies.
#pragma once

#include <sys/types.h>

#include <string>

namespace mailtest {

class OtherProcess {
public:
    // Starts it on the folder and reads the paths of its files; Started tells whether all went well.
    explicit OtherProcess(const std::string& temporaryFolder);
    // Ends it, when still running.
    ~OtherProcess();
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool Started() const { return !m_picture.empty() && !m_sheet.empty(); }
    // The picture in its sending folder, and the index sheet it keeps beside its sending folders.
    const std::string& Picture() const { return m_picture; }
    const std::string& Sheet() const { return m_sheet; }
    // True once it has tidied the folder.
    bool Tidy();
    // Ends it and waits until it has ended; true when it ended by itself with 0.
    bool End();

private:
    std::string ReadLine();

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_picture, m_sheet;
};

} // namespace mailtest

// The desktop's mail client, reached through xdg-email: in a desktop session (DISPLAY or WAYLAND_DISPLAY
// set) with xdg-email on PATH, a new message is opened in the user's mail client with the files attached.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class CDesktopMailClient {
public:
    static constexpr const char* kProgram = "xdg-email";
    // How long Compose waits for xdg-email to end. A mail client that was not running yet runs in its
    // foreground until the user quits it; one that fails to take the message fails well within this.
    static constexpr std::chrono::seconds kHandOverWait{5};

    // True in a desktop session.
    static bool HasDesktopSession();
    // The executable file that PATH finds for the program; empty when there is none.
    static std::string FindOnPath(const char* program);
    // Runs "xdg-email --attach FILE ..." (absolute paths, each one argument, no shell) and waits until it
    // ends, at most kHandOverWait: true when it ended with 0, or still runs then (its mail client has the
    // message; the files stay where they are, and it is reaped whenever it ends); false when it failed
    // within the wait. False without a session or the program, without starting anything.
    static bool Compose(const std::vector<std::string>& paths);
};

// Shuts the camera raw decoder program in with the descriptors it was given: once entered, it can read the
// file already open, write its answer and the completion byte, manage its memory, read the clock and end.
// Any other system call (opening a path, a socket, a new process or program, a signal to another process)
// is never made: the program writes the call's number on the completion pipe and dies of SIGSYS, so that a
// decoder taken over by a hostile file gains nothing of the user's rights, and the loader can name the call.
#pragma once

class CKvRawDecoderSandbox {
public:
    // What the loader allows the program: its address space, its processor time and its answer's size.
    struct Bounds {
        unsigned long long memoryBytes = 0;
        unsigned long long cpuSeconds = 0;
        unsigned long long answerBytes = 0;
    };
    // Takes the bounds (and no core file, and few descriptors) for this process. False when the system
    // refuses one of them.
    static bool Bound(const Bounds& bounds);
    // No new privileges, no new processes, and the system-call filter, for this process and any thread it
    // has. False when the system refuses any of them; the program must not go on to read the file then.
    static bool Enter();
};

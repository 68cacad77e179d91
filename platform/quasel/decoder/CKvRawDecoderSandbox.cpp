#include "CKvRawDecoderSandbox.h"

#include "platform/quasel/KvRawDecoderAnswer.h"

#include <seccomp.h>

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_SANITIZED_SANDBOX 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KV_SANITIZED_SANDBOX 1
#endif
#endif

namespace {

using namespace KvRawDecoder;

// Standard output and error lead nowhere (the loader points them at the null device); the C runtime and
// LibRaw may still write a warning there.
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// More than the program's own three and the C runtime's few; LibRaw opens none of its own.
constexpr rlim_t kMaxDescriptors = 16;
// The exit of a process whose signal to itself, after a stopped call, did not end it: a shell's code for
// death by SIGSYS.
constexpr int kForbiddenCallExit = 128 + SIGSYS;
// The si_code of a SIGSYS that the filter raised (the kernel's SYS_SECCOMP, which this C library does not
// name).
constexpr int kCodeOfTheFilter = 1;

bool Limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return setrlimit(resource, &limit) == 0;
}

// Ends the process after the filter has stopped a system call, which the kernel never made: the call's
// number goes on the completion pipe for the loader to name, and the process dies of the signal that
// stopped it. Async-signal-safe: a write, the signal's default action, and the signal to itself, all
// allowed by the filter.
void OnForbiddenCall(int, siginfo_t* info, void*) {
    if (info->si_code == kCodeOfTheFilter && info->si_syscall >= 0) {
        char report[kMaxCallDigits + 2];
        char digits[kMaxCallDigits];
        std::size_t count = 0;
        for (unsigned number = static_cast<unsigned>(info->si_syscall); count == 0 || number != 0;
             number /= 10)
            digits[count++] = static_cast<char>('0' + number % 10);
        std::size_t at = 0;
        report[at++] = kForbiddenCallByte;
        while (count > 0)
            report[at++] = digits[--count];
        report[at++] = kForbiddenCallEnd;
        [[maybe_unused]] const ssize_t written = write(kDoneDescriptor, report, at);
    }
    // The default action back and the signal unblocked here, not by the handler's flags: a sanitizer's
    // runtime between the kernel and this handler may keep neither.
    struct sigaction end {};
    end.sa_handler = SIG_DFL;
    sigaction(SIGSYS, &end, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGSYS);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    raise(SIGSYS);
    // Never continue after a call that was not made.
    _exit(kForbiddenCallExit);
}

// A filter being built, released however the building ends.
class CFilter {
public:
    // A call the filter does not allow is never made: it raises SIGSYS instead, whose handler names it.
    CFilter() : m_context(seccomp_init(SCMP_ACT_TRAP)) {}
    ~CFilter() {
        if (m_context)
            seccomp_release(m_context);
    }
    CFilter(const CFilter&) = delete;
    CFilter& operator=(const CFilter&) = delete;

    bool Valid() const { return m_context != nullptr; }
    scmp_filter_ctx Get() const { return m_context; }

    void Allow(int call) { m_ok = m_ok && seccomp_rule_add(m_context, SCMP_ACT_ALLOW, call, 0) == 0; }
    // Allowed only where argument `index` is one of `values`.
    void AllowWhere(int call, unsigned index, std::initializer_list<scmp_datum_t> values) {
        for (scmp_datum_t value : values)
            m_ok = m_ok && seccomp_rule_add(m_context, SCMP_ACT_ALLOW, call, 1,
                                            scmp_arg_cmp{index, SCMP_CMP_EQ, value, 0}) == 0;
    }
    // Allowed only where argument `index` has none of the bits of `mask`.
    void AllowWithout(int call, unsigned index, scmp_datum_t mask) {
        m_ok = m_ok && seccomp_rule_add(m_context, SCMP_ACT_ALLOW, call, 1,
                                        scmp_arg_cmp{index, SCMP_CMP_MASKED_EQ, mask, 0}) == 0;
    }
    bool Ok() const { return m_ok; }

private:
    scmp_filter_ctx m_context;
    bool m_ok = true;
};

void AllowDecoding(CFilter& filter) {
    // Reading the file already open: through its descriptor, or through the one opened by its name before
    // the filter was loaded, so on any descriptor (only those are open, and nothing can open another).
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(lseek), SCMP_SYS(fstat)})
        filter.Allow(call);
    // The C library's fstat, which a seek from a file's end makes, asks with the flag that names a
    // descriptor. A path given with the flag is still looked up: a file's status (never its contents) is
    // the one thing outside that stays readable.
    filter.AllowWhere(SCMP_SYS(newfstatat), 3, {AT_EMPTY_PATH});
    // Writing the answer, the completion byte and a warning nobody reads; nothing else is written.
    filter.AllowWhere(SCMP_SYS(pwrite64), 0, {kAnswerDescriptor});
    filter.AllowWhere(SCMP_SYS(ftruncate), 0, {kAnswerDescriptor});
    filter.AllowWhere(SCMP_SYS(write), 0, {kDoneDescriptor, kStandardOutput, kStandardError});
    filter.Allow(SCMP_SYS(close));
    // Memory, never executable: new code cannot be brought in, only what the program was started with runs.
    filter.AllowWithout(SCMP_SYS(mmap), 2, PROT_EXEC);
    filter.AllowWithout(SCMP_SYS(mprotect), 2, PROT_EXEC);
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)})
        filter.Allow(call);
    // The clock, and waiting on it.
    for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
                     SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep)})
        filter.Allow(call);
    // The C and C++ runtimes' locks, and the end: by returning, or by a signal to itself (an abort, a
    // failed check), which the loader reports as the crash it is.
    for (int call : {SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(getpid), SCMP_SYS(gettid),
                     SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn), SCMP_SYS(exit),
                     SCMP_SYS(exit_group)})
        filter.Allow(call);
    filter.AllowWhere(SCMP_SYS(tgkill), 0, {static_cast<scmp_datum_t>(getpid())});
#ifdef KV_SANITIZED_SANDBOX
    // The sanitizers' runtimes test whether memory can be read by writing it into a pipe of their own
    // (before each check of an object's dynamic type, for one), and look at the signal stack before an
    // exception is thrown: in their builds, and only there, the program may make pipes, write to them
    // and ask for its signal stack.
    for (int call : {SCMP_SYS(pipe2), SCMP_SYS(pipe), SCMP_SYS(write), SCMP_SYS(sigaltstack)})
        filter.Allow(call);
#endif
}

} // namespace

bool CKvRawDecoderSandbox::Bound(const Bounds& bounds) {
    // A crash leaves no core file behind; the processor time and the answer's size are bounded.
    bool limited = Limit(RLIMIT_CORE, 0) && Limit(RLIMIT_CPU, bounds.cpuSeconds) &&
                   Limit(RLIMIT_FSIZE, bounds.answerBytes) && Limit(RLIMIT_NOFILE, kMaxDescriptors);
#ifndef KV_SANITIZED_SANDBOX
    // The sanitizers reserve terabytes of address space for their shadow memory; their builds run without
    // this one bound and rely on the others.
    limited = limited && Limit(RLIMIT_AS, bounds.memoryBytes);
#endif
    return limited;
}

bool CKvRawDecoderSandbox::Enter() {
    // No new process or thread can be started, whatever the filter allows.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    struct sigaction stopped {};
    stopped.sa_sigaction = OnForbiddenCall;
    stopped.sa_flags = SA_SIGINFO;
    sigemptyset(&stopped.sa_mask);
    if (sigaction(SIGSYS, &stopped, nullptr) != 0)
        return false;
    CFilter filter;
    if (!filter.Valid())
        return false;
    // A system call of another architecture's numbering is refused as any other; the sanitizers' own
    // threads are filtered with this one.
    if (seccomp_attr_set(filter.Get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0 ||
        seccomp_attr_set(filter.Get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        return false;
    AllowDecoding(filter);
    return filter.Ok() && seccomp_load(filter.Get()) == 0;
}

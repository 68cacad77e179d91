// Compiled into every test program of an AddressSanitizer build. fontconfig keeps a few objects for the
// life of the process in a way the leak checker cannot follow (its configuration as it is first loaded,
// and the patterns that cairo's font faces resolve); neither grows with use. Without frame pointers in the
// library, the stacks the checker records end inside it, so the library itself is named. glibc's
// newlocale (2.36) does not free its copy of the LOCPATH search path when it finds the locale; only tests
// set LOCPATH, to reach the locales they compile (MeasurementLocale.h).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:__argz_add_sep\n";
}

// A program the tests run and whose standard error they read (the demos) says nothing of the leaks it was
// spared: the suppressions are the build's, not news of the run.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

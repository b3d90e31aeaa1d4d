// SPDX-License-Identifier: MIT
// Linked into test programs of the sanitizer build whose leak check cannot run.
// GCC 12's LeakSanitizer crashes while it scans the thread-local storage of
// modules loaded at run time (it reads a bogus range for them with this glibc),
// and the token request loads such modules (GIO's TLS and proxy modules) in
// its threads. Everything else of AddressSanitizer stays on; the leaks of the
// token exchange are checked by the valgrind session (tests/memcheck).
// ASAN_OPTIONS from the environment still override this default.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

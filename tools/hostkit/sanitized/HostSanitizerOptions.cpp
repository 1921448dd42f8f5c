// Address sanitizer options of every program that loads the built plug-ins with dlopen, as hosts do.
// This toolchain's sanitizer, on each thread's first use of a loaded module's thread-local variables,
// takes a block malloc happened to place 16 bytes into a page for one of an old C library that
// carries its own bounds in front, and reads a bogus range there (the allocator's chunk header); the
// leak check at exit then faults scanning that range. Without that watch the leak check still
// reaches those blocks through the C library's own table of them, so no leak goes unseen.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

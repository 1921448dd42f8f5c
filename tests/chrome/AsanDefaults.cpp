// Options of the sanitized build of these tests (ctest cannot pass a second environment variable
// through the test discovery): leaks are not checked, since the framework's fonts and X
// connections live until exit; the first error ends the run.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:abort_on_error=1";
}
#endif

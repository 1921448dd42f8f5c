#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trelm::test
{
/** While it lives, this thread cannot change the folder's entries, as on a read-only disk. The
    folder's write permission is taken away; a superuser would ignore that, so the thread's
    capabilities to override file permissions leave its effective set meanwhile (capabilities belong
    to each thread, and the permitted set keeps them for the way back).
*/
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        folder.setReadOnly (true);

        if (capabilities (SYS_capget, saved))
        {
            auto reduced = saved;
            reduced.data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            dropped = capabilities (SYS_capset, reduced);
        }
    }

    ~ReadOnlyFolder()
    {
        if (dropped)
            capabilities (SYS_capset, saved);
        folder.setReadOnly (false);
    }

    ReadOnlyFolder (const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator= (const ReadOnlyFolder&) = delete;

private:
    struct Set
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 }; // 0: the calling thread
        __user_cap_data_struct data[2] {};
    };

    static bool capabilities (long call, Set& set) { return ::syscall (call, &set.header, set.data) == 0; }

    juce::File folder;
    Set saved;
    bool dropped = false;
};

/** While it lives, no file of this process grows beyond the given size (a few bytes by default): a
    write is cut short as on a full disk (the signal such a write raises is ignored meanwhile).
*/
class FullDisk
{
public:
    explicit FullDisk (rlim_t bytes = 16)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        const rlimit small { bytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &small);
    }

    ~FullDisk()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FullDisk (const FullDisk&) = delete;
    FullDisk& operator= (const FullDisk&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
};
} // namespace trelm::test

#include "services/Settings.h"

#include <juce_events/juce_events.h>

namespace orvu::settings
{
namespace
{
    class Releaser;

    // One record so that, at library unload, the file object goes before the lock that guards it.
    struct State
    {
        juce::CriticalSection lock;
        std::unique_ptr<juce::PropertiesFile> object;
        Releaser* releaser = nullptr;
    };

    State& state()
    {
        static State s;
        return s;
    }

    // Hands the file object back when the framework's GUI shuts down, i.e. when the last plug-in
    // object of the process goes; a later file() makes a new one from disk.
    class Releaser final : public juce::DeletedAtShutdown
    {
    public:
        ~Releaser() override
        {
            auto& s = state();
            const juce::ScopedLock sl (s.lock);
            s.object.reset(); // its destructor saves anything unsaved
            s.releaser = nullptr;
        }
    };
} // namespace

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Orvu DSP/TRELM LIMITER";
   #if JUCE_LINUX || JUCE_BSD
    // The framework would put the folder straight into the home folder; use the XDG configuration folder.
    o.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                       .getChildFile (o.folderName)
                       .getFullPathName();
   #endif
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::PropertiesFile& file()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (s.object == nullptr)
        s.object = std::make_unique<juce::PropertiesFile> (options());

    // Without a message manager there is no shutdown to hook into yet; a later call registers.
    if (s.releaser == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        s.releaser = new Releaser();

    return *s.object;
}

juce::File folder()
{
    return file().getFile().getParentDirectory();
}

void store (const juce::StringRef key, const juce::var& value)
{
    auto& settings = file();
    settings.setValue (key, value);
    settings.saveIfNeeded();
}

juce::File defaultFolder()
{
    return options().getDefaultFile().getParentDirectory();
}

void releaseForTesting()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (s.releaser != nullptr)
        delete s.releaser; // clears the slot and the pointer
    else
        s.object.reset();
}
} // namespace orvu::settings

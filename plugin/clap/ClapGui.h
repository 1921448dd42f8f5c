#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/clap/ClapExtensions.h"
#include "plugin/clap/HostRequests.h"

#include <memory>

namespace trelm::clap
{

/** The CLAP gui extension of one plug-in instance: the processor's editor embedded into the host's
    X11 window.

    The host calls from its main thread, while the framework's windows live on the module's own
    message thread (see JuceRuntime), which also reads the X events of the editor's window. Every
    call is therefore carried over to that thread and waited for; the host's main thread never
    touches a component. Size changes made inside the editor (UI-size menu, corner, first fit) go
    to the host as a resize request through the instance's HostRequests.
*/
class ClapGui : private juce::ComponentListener
{
public:
    ClapGui (juce::AudioProcessor& processor, HostRequests& requests);
    ~ClapGui() override;

    static bool isApiSupported (const char* api, bool isFloating) noexcept;

    bool create (const char* api, bool isFloating);
    void destroy();
    bool setParent (const clap_window_t* window);
    bool getSize (uint32_t& width, uint32_t& height);
    bool adjustSize (uint32_t& width, uint32_t& height);
    bool setSize (uint32_t width, uint32_t height);
    bool show() { return setVisible (true); }
    bool hide() { return setVisible (false); }
    bool getResizeHints (clap_gui_resize_hints_t& hints);

    bool exists() const noexcept { return created; }

private:
    bool setVisible (bool visible);
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::AudioProcessor& processor;
    HostRequests& requests;
    std::unique_ptr<juce::AudioProcessorEditor> editor; // message thread only
    bool created = false;                               // host's main thread
    bool hostSizing = false;                            // message thread: a size change the host asked for
    bool embedded = false;                              // message thread

    JUCE_DECLARE_NON_COPYABLE (ClapGui)
};

} // namespace trelm::clap

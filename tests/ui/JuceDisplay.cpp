// The framework's own X display connection, for tests that look at its event queue. Kept apart:
// the framework's X declarations clash with Xlib's and the test framework's own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace trelm::test
{
void* juceDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}
} // namespace trelm::test

// Apart from the tests: the framework's X11 declarations clash with the test framework's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace trelm::test
{
::Display* hostsFrameworkConnection()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}
} // namespace trelm::test

#pragma once

// Included by the build's copy of the framework's VST3 wrapper in place of its own Linux message
// thread (same interface: the wrapper stops it while a host's run loop drives the events and starts
// it again). The loop is the plug-in's own message thread, turning the framework's queue.

#include "PluginMessageThread.h"

namespace juce
{
using MessageThread = trelm::PluginMessageThread;
}

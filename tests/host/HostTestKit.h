#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/StateBlob.h"
#include "tools/hostkit/Vst3Loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelm::test
{
/** The built .vst3 loaded through the framework's hosting at 48 kHz; a failure to load fails the test. */
inline std::unique_ptr<juce::AudioPluginInstance> loadTestVst3 (int blockSize)
{
    juce::String error;
    auto plugin = trelm::hostkit::loadVst3 (juce::File (TRELM_VST3_PATH), 48000.0, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** The component state inside a hosted VST3's state: the framework host wraps it, base64, in the
    "IComponent" element of its own binary XML. Nothing when the wrapper or the element is missing. */
inline std::optional<juce::MemoryBlock> componentStateOf (const juce::MemoryBlock& hostState)
{
    const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock inner;
    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;
    return inner;
}

/** The host state with its component state replaced; nothing when it holds none. */
inline std::optional<juce::MemoryBlock> withComponentState (const juce::MemoryBlock& hostState,
                                                            const juce::MemoryBlock& componentState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return std::nullopt;
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*outer, out);
    return out;
}

/** The plug-in's own tree inside a host state (the wrapper's trailer after it is ignored). */
inline std::unique_ptr<juce::XmlElement> pluginXmlOf (const juce::MemoryBlock& hostState)
{
    const auto inner = componentStateOf (hostState);
    if (! inner.has_value())
        return {};
    return juce::AudioProcessor::getXmlFromBinary (inner->getData(), (int) inner->getSize());
}

/** Threads of this process whose name, as the system lists it, is this one. */
inline int threadsNamed (const std::string& name)
{
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string line;
        if (std::getline (comm, line) && line == name)
            ++n;
    }
    return n;
}

/** A generous limit for anything the tests wait for: a loaded two-core machine may be very slow. */
inline constexpr int patienceMs = 30000;

/** Repeats step (a block, a message-loop turn, a short sleep) until it returns true or patienceMs
    pass; false when the time ran out. Tests wait for conditions, never for a number of turns. */
inline bool keepTrying (const std::function<bool()>& step)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + patienceMs;
    while (! step())
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
    return true;
}

/** Runs the message loop until done() holds, up to patienceMs. */
inline bool pumpUntil (const std::function<bool()>& done)
{
    return trelm::hostkit::pumpUntil (done, patienceMs);
}

using trelm::hostkit::stateBlobOf;

/** States that crashed the framework's XML parser (an entity recursing without end, nesting deep
    enough to overflow the stack) or took it seconds; each must leave the plug-in as it was. */
inline std::vector<std::pair<std::string, std::string>> hostileStates()
{
    std::string deep = "<TRELM presetName=\"Deep\"><PARAM id=\"aOutput\" value=\"7\"/>";
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    std::string wide = "<TRELM presetName=\"Wide\"";
    for (int i = 0; i < 100000; ++i)
        wide += " k" + std::to_string (i) + "=\"1\"";
    wide += "><PARAM id=\"aOutput\" value=\"7\"/></TRELM>";

    return { { "recursiveEntity", "<!DOCTYPE TRELM [<!ENTITY a \"&xa;\">]><TRELM presetName=\"&a;\"/>" },
             { "deeplyNested", deep },
             { "manyRootAttributes", wide } };
}
/** States a later version or a hostile host may give that the plug-in restores, each with "aOutput"
    at 5 dB: preset names that grow when escaped, an unknown entry nested one level deeper than the
    format does today, and the most unknown entries kept, of non-ASCII text. A save must restore. */
inline std::vector<std::pair<std::string, std::string>> restorableStates()
{
    const auto repeat = [] (const std::string& s, int times)
    {
        std::string r;
        r.reserve (s.size() * (size_t) times);
        for (int i = 0; i < times; ++i)
            r += s;
        return r;
    };
    const std::string known = "<PARAM id=\"aOutput\" value=\"5\"/>";
    const auto named = [&] (const std::string& name) { return "<TRELM presetName=\"" + name + "\">" + known + "</TRELM>"; };
    std::string many = "<TRELM presetName=\"Many\">" + known;
    for (int i = 0; i < 256; ++i)
        many += "<PARAM id=\"f" + std::to_string (i) + "\" label=\"" + repeat ("\xc3\xa9", 300) + "\"/>";
    many += "</TRELM>";

    return { { "nameOfAngleBrackets", named (std::string (300000, '>')) },
             { "nameOfAccents", named (repeat ("\xc3\xa9", 200000)) },
             { "nameOfCjk", named (repeat ("\xe6\x97\xa5", 150000)) },
             { "entryNestedOneLevelDeeper",
               "<TRELM presetName=\"Later\" stateVersion=\"2\">" + known
                   + "<PARAM id=\"curve\"><POINT><HANDLE><TANGENT a=\"1\"/></HANDLE></POINT></PARAM></TRELM>" },
             { "manyNonAsciiEntries", many } };
}
} // namespace trelm::test

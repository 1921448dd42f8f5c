// A validator's state check through the framework's VST3 host: random values on every parameter, a
// save, other random values, the save restored; the plug-in must come back to exactly what it saved,
// whichever thread sets the values, whatever edits the host still holds queued and whatever programs
// the host chose before. A program the host sets through its program parameter is loaded on the
// plug-in's own message thread; the framework's host queues edits that come from a thread other than
// its own and sends them back to the plug-in at its next flush, which can come after a restore.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"
#include "tools/hostkit/Vst3Loader.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{
// Runs the function on the message thread and waits for it, as validators make their state calls.
void onMessageThread (const std::function<void()>& function)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        function();
        return;
    }
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { function(); done.signal(); });
    done.wait();
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock b;
    onMessageThread ([&] { p.getStateInformation (b); });
    return b;
}

void restore (juce::AudioPluginInstance& p, const juce::MemoryBlock& b)
{
    onMessageThread ([&] { p.setStateInformation (b.getData(), (int) b.getSize()); });
}

// The validator's own view of the parameters: every automatable one but the bypass, the host's
// program parameter included.
juce::Array<juce::AudioProcessorParameter*> validatorsParameters (juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* parameter : p.getParameters())
        if (parameter->isAutomatable() && parameter != p.getBypassParameter())
            result.add (parameter);
    return result;
}

// The plug-in's own values as its state holds them: its tree's parameter entries, in order.
juce::StringArray savedValues (const juce::MemoryBlock& hostState)
{
    juce::StringArray values;
    if (const auto xml = trelm::test::pluginXmlOf (hostState))
        for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values.add (child->getStringAttribute ("id") + "=" + child->getStringAttribute ("value"));
    return values;
}

enum class Setter { messageThread, otherThread };

struct Scenario
{
    const char* name;
    Setter setter;
    bool programsBefore; // the host picks programs first, as a validator's program check does
    bool playing;        // blocks processed between the steps
};

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

class Vst3StateRestore : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (Vst3StateRestore, TheSavedStateComesBackWhateverTheHostDidBefore)
{
    const auto scenario = GetParam();
    auto p = trelm::test::loadTestVst3 (512);
    ASSERT_NE (p, nullptr);
    p->enableAllBuses();
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (std::max (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    const auto process = [&]
    {
        if (! scenario.playing)
            return;
        buffer.clear();
        for (int i = 0; i < 4; ++i)
            p->processBlock (buffer, midi);
    };

    std::vector<std::string> faults;
    std::atomic<bool> finished { false };
    const auto validator = [&]
    {
        juce::Random rng (0x5774ecb);
        const auto parameters = validatorsParameters (*p);
        for (int round = 0; round < 12; ++round)
        {
            if (scenario.programsBefore)
                for (int i = 0; i < 5; ++i)
                    p->setCurrentProgram (rng.nextInt (p->getNumPrograms()));
            for (auto* parameter : parameters)
                parameter->setValue (rng.nextFloat());
            process();

            const auto saved = stateOf (*p);
            process();

            // Each parameter as the validator checks it: its value, another one, the save restored.
            for (auto* parameter : parameters)
            {
                parameter->setValue (rng.nextFloat());
                restore (*p, saved);
                process();
                const auto again = stateOf (*p);
                if (savedValues (again) != savedValues (saved))
                {
                    const auto before = savedValues (saved), after = savedValues (again);
                    for (int i = 0; i < before.size(); ++i)
                        if (before[i] != after[i])
                            faults.push_back ("round " + std::to_string (round) + ", after " + parameter->getName (64).toStdString()
                                              + ": saved " + before[i].toStdString() + ", restored " + after[i].toStdString());
                }
            }
        }
        finished = true;
    };

    if (scenario.setter == Setter::messageThread)
    {
        validator();
    }
    else
    {
        std::thread thread (validator);
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        thread.join();
    }
    p->releaseResources();

    for (size_t i = 0; i < std::min<size_t> (faults.size(), 20); ++i)
        ADD_FAILURE() << faults[i];
    EXPECT_TRUE (faults.empty()) << faults.size() << " values came back other than saved";
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, Vst3StateRestore,
    ::testing::Values (Scenario { "fromTheMessageThread", Setter::messageThread, false, false },
                       Scenario { "fromAnotherThread", Setter::otherThread, false, false },
                       Scenario { "fromAnotherThreadAfterPrograms", Setter::otherThread, true, false },
                       Scenario { "fromAnotherThreadWhilePlaying", Setter::otherThread, false, true },
                       Scenario { "fromAnotherThreadAfterProgramsWhilePlaying", Setter::otherThread, true, true }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

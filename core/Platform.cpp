#include "core/Platform.h"

#include "core/ApproximatelyEqual.h"
#include "core/HostReports.h"

#include <chrono>
#include <cmath>
#include <type_traits>
#include <utility>

namespace trelm
{

juce::String presetKindName (PresetKind kind)
{
    switch (kind)
    {
        case PresetKind::user: return "user";
        case PresetKind::file: return "file";
        case PresetKind::factory: break;
    }
    return "factory";
}

PresetKind parsePresetKind (const juce::String& text)
{
    if (text == "user")
        return PresetKind::user;
    if (text == "file")
        return PresetKind::file;
    return PresetKind::factory;
}

//==============================================================================
Platform::IdentityAction::IdentityAction (Platform& owner, Identity b, Identity a)
    : platform (owner), before (std::move (b)), after (std::move (a))
{
}

bool Platform::IdentityAction::perform()
{
    platform.setCurrent (after, true);
    return true;
}

bool Platform::IdentityAction::undo()
{
    platform.setCurrent (before, true);
    return true;
}

//==============================================================================
namespace
{
// The tree's timer is a private base, which only an explicit conversion reaches; the assert keeps
// that conversion from ever silently becoming a reinterpretation.
static_assert (std::is_base_of_v<juce::Timer, juce::AudioProcessorValueTreeState>,
               "the parameter tree must still be its own timer");

void stopTreeTimer (juce::AudioProcessorValueTreeState& tree)
{
    ((juce::Timer&) tree).stopTimer();
}
} // namespace

Platform::Platform (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& um,
                    const ProcessorLinks& l)
    : processor (p), apvts (parameters), undoManager (um), links (l), library (l.presets()),
      stateType (parameters.state.getType()), midiMap (p)
{
    hostMovedSize = processor.getParameters().size();
    hostMoved = std::make_unique<std::atomic<bool>[]> ((size_t) hostMovedSize);
    // The tree's own timer writes every parameter change into the undo history, a host's automation
    // too; the Platform writes the tree itself instead (flushParameters), and the timer never runs.
    stopTreeTimer (apvts);
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            rangedParameters.push_back (ranged);
    changeSnapshot.values.resize (rangedParameters.size());
    restoredValues.values.resize (rangedParameters.size());

    processor.addListener (this);
    undoManager.clearUndoHistory();
    undoManager.addChangeListener (&undoWatch);
    tick.emplace ([this] { return onTick(); }); // asleep: the owner wakes it once its hook is set
}

Platform::~Platform()
{
    stopTicks();
    undoManager.removeChangeListener (&undoWatch);
    stopTimer();
    cancelPendingUpdate();
    processor.removeListener (this);
    undoManager.clearUndoHistory(); // it holds identity actions that point here
}

bool Platform::onMessageThread() const
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

//==============================================================================
Platform::Identity Platform::currentIdentity() const
{
    const GuardScope sl (lock);
    return current;
}

juce::String Platform::currentName() const { return currentIdentity().name; }
PresetKind Platform::currentKind() const { return currentIdentity().kind; }
int Platform::currentSlot() const { return currentIdentity().slot; }

int Platform::programOf (PresetKind kind, const juce::String& name) const
{
    return kind == PresetKind::factory ? std::max (0, library.indexOfFactoryPreset (name)) : 0;
}

void Platform::setCurrent (const Identity& identity, bool notifyHost)
{
    // A host reads the program on its own threads: like a save, it sees the one from before a
    // change until the change ends, never one that a restore meanwhile takes back.
    const int program = programOf (identity.kind, identity.name);
    bool inChange = false;
    int old = 0;
    {
        const GuardScope sl (lock);
        current = identity;
        inChange = changing;
        old = inChange ? program : programIndex.exchange (program);
    }

    broadcaster.sendChangeMessage();

    if (inChange)
        programNoticeDue = programNoticeDue || notifyHost;
    else if (notifyHost && program != old && program != hostProgram.load())
        notifyProgramChanged();
}

void Platform::notifyProgramChanged()
{
    hostProgram.store (programIndex.load());
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
void Platform::perform (std::function<void()> change, bool withFade)
{
    bool queued = false;
    {
        const GuardScope sl (lock);
        if (! queue.empty() || (withFade && canFade()))
        {
            queue.push_back (std::move (change));
            queued = true;
        }
    }

    if (! queued)
    {
        runChange (change);
        return;
    }

    if (fading)
        return; // it runs with the fade under way

    if (canFade())
        requestFade();
    else
        runQueued();
}

void Platform::runQueued()
{
    for (;;)
    {
        std::function<void()> change;
        {
            const GuardScope sl (lock);
            if (queue.empty())
                break;
            change = std::move (queue.front());
            queue.pop_front();
        }
        runChange (change);
    }

    if (fading)
        releaseFade();
}

void Platform::Guard::enter() const
{
    if (mutex.try_lock())
        return;
    const auto start = std::chrono::steady_clock::now();
    mutex.lock();
    const double waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    for (double longest = longestWait.load(); waited > longest && ! longestWait.compare_exchange_weak (longest, waited);)
    {
    }
}

Platform::ChangeScope::ChangeScope (Platform& owner) : platform (owner)
{
    if (platform.changeDepth++ > 0)
    {
        generation = platform.changeStartGeneration;
        return;
    }
    {
        const GuardScope sl (platform.lock);
        platform.changing = true;
        platform.changeSnapshot = platform.liveValues();
        generation = platform.changeStartGeneration = platform.restoreGeneration.load();
    }
    // A restore made on another thread before the change: the tree and the history catch up first
    // (writing the tree may set parameters, so it runs as part of the change).
    if (generation != platform.restoresCaughtUp && platform.onMessageThread())
    {
        platform.restoresCaughtUp = generation;
        platform.startHistoryAfresh();
    }
}

Platform::ChangeScope::~ChangeScope()
{
    if (--platform.changeDepth > 0)
        return;

    // A restore made while the change ran stands: its values and identity are stored again over
    // whatever the change did after it, and the history starts afresh as after any restore.
    std::vector<int> changed;
    bool restored = false;
    uint32_t generationNow = 0;
    int program = 0, oldProgram = 0;
    decltype (platform.queue) droppedQueue; // freed after the guard
    decltype (platform.slots) droppedSlots;
    {
        const GuardScope sl (platform.lock);
        platform.changing = false;
        generationNow = platform.restoreGeneration.load();
        restored = generationNow != platform.changeStartGeneration;
        if (restored)
        {
            changed = platform.storeSilently (platform.restoredValues.values);
            platform.current = platform.restoredValues.identity;
            std::swap (platform.queue, droppedQueue);
            std::swap (platform.slots, droppedSlots);
        }
        // The host sees the change's program from now on (or the restore's).
        program = platform.programOf (platform.current.kind, platform.current.name);
        oldProgram = platform.programIndex.exchange (program);
    }
    const bool noticeDue = std::exchange (platform.programNoticeDue, false);
    if (! restored)
    {
        if (noticeDue && program != oldProgram && program != platform.hostProgram.load())
            platform.notifyProgramChanged();
        return;
    }

    {
        const ReportingForHost forHost; // the restore's values, and the program notice below
        platform.announce (changed);
    }
    platform.startHistoryAfresh();
    platform.restoresCaughtUp = generationNow;
    platform.broadcaster.sendChangeMessage();
    platform.notifyProgramChanged();
}

Platform::Values Platform::liveValues() const
{
    Values v { current, {} };
    v.values.reserve (rangedParameters.size());
    for (auto* parameter : rangedParameters)
        v.values.push_back (parameter->getValue());
    return v;
}

std::vector<int> Platform::storeSilently (const std::vector<float>& values)
{
    std::vector<int> changed;
    for (size_t i = 0; i < rangedParameters.size() && i < values.size(); ++i)
    {
        auto* parameter = rangedParameters[i];
        const float now = parameter->getValue();
        if (std::abs (values[i] - now) > 1.0e-6f || ! std::isfinite (now))
        {
            parameter->setValue (values[i]);
            changed.push_back ((int) i);
        }
    }
    return changed;
}

namespace
{
// Set while this thread tells the listeners of stored values; on a host's thread this may come
// late, when the message thread has moved on.
thread_local bool announcingStore = false;
}

void Platform::announce (const std::vector<int>& changed)
{
    const juce::ScopedValueSetter<bool> telling (announcingStore, true);
    for (const int i : changed)
    {
        auto* parameter = rangedParameters[(size_t) i];
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
}

void Platform::catchUpWithRestore()
{
    if (changeDepth > 0 || ! onMessageThread() || restoreGeneration.load() == restoresCaughtUp)
        return;
    const ChangeScope scope (*this); // catches up
}

void Platform::startHistoryAfresh()
{
    // The tree takes the values from the parameters themselves: the framework's copies of them
    // may not have heard of a restore on another thread yet. No undo then goes back across it.
    syncStateFromParameters();
    undoManager.clearUndoHistory();
}

void Platform::runChange (const std::function<void()>& change)
{
    if (change)
        change();
}

bool Platform::applyTarget (const Target& target, uint32_t generation)
{
    const ChangeScope scope (*this);
    if (scope.startGeneration() != generation)
        return false; // a host restore came in after the change was asked for: the restore stands
    applyPreset (target);
    return true;
}

void Platform::requestFade()
{
    // The counters wrap: the new value is computed unsigned.
    fadeTicket = (int32_t) ((uint32_t) fader.requested.fetch_add (1) + 1u);
    fading = true;
    fadeStartMs = clock();
    startTimer (2);
}

void Platform::releaseFade()
{
    fader.released.store (fadeTicket);
    fading = false;
    stopTimer();
    wakeTick(); // back to the shared tick
}

//==============================================================================
void Platform::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int)
{
    gestureCount.fetch_add (1);
    if (! applying)
        commitGesture();
}

void Platform::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    int count = gestureCount.load();
    while (! gestureCount.compare_exchange_weak (count, std::max (0, count - 1)))
    {
    }
    if (! applying)
        commitGesture();
}

void Platform::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    // The plug-in's own edits run on the message thread inside a gesture (knobs, menus, LEARN,
    // learned controllers) or while it applies a preset; any other change is the host's. Called on
    // the host's audio thread too: only atomics there. Values the Platform stored itself are no
    // host's move: the tree takes them when the message thread catches up with the store, and a
    // late report of them must not take the plug-in's own edits of the moment out of their undo step.
    if (announcingStore)
        return;
    if (onMessageThread() && (gestureCount.load() > 0 || applying))
    {
        ownMoved = true;
        return;
    }

    if (index >= 0 && index < hostMovedSize)
    {
        hostMoved[(size_t) index].store (true, std::memory_order_relaxed);
        anyHostMoved.store (true, std::memory_order_release);
        wakeTickSoon(); // the tick writes it into the tree
    }
}

// The tree holds the values an undo step goes back to. A host's changes are written into it without
// undo, so automation never becomes a step; then the tree's own flush records the plug-in's edits in
// the open transaction (always at a commit, else only when there are any).
void Platform::flushParameters (bool commit)
{
    if (anyHostMoved.exchange (false, std::memory_order_acquire))
    {
        const auto& parameters = processor.getParameters();

        for (int i = 0; i < hostMovedSize && i < parameters.size(); ++i)
        {
            if (! hostMoved[(size_t) i].exchange (false, std::memory_order_relaxed))
                continue;

            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
                writeTreeValue (*ranged, nullptr);
        }
    }

    const bool ownEdits = std::exchange (ownMoved, false);

    if (commit || ownEdits)
        apvts.copyState();
}

void Platform::commitGesture()
{
    if (! onMessageThread())
        return;
    // Writing the tree may set parameters: a restore on another thread meanwhile stands.
    const ChangeScope scope (*this);
    flushParameters (true); // the changes so far land in the open transaction, the host's nowhere
    // The framework flushes its own copies of the values, which a restore on another thread may
    // have left behind for a moment: the values themselves are what the transaction must hold.
    writeParametersToTree (&undoManager);
    undoManager.beginNewTransaction();
}

void Platform::applyWithUndo (const juce::NamedValueSet& values, const Identity& identity,
                              const juce::String& transactionName)
{
    const ChangeScope scope (*this);
    commitGesture();
    undoManager.beginNewTransaction (transactionName);
    {
        const juce::ScopedValueSetter<bool> applyingNow (applying, true);

        const auto before = currentIdentity();
        if (identity != before)
            undoManager.perform (new IdentityAction (*this, before, identity));

        library.applyPresetValues (apvts, values, [this] (juce::RangedAudioParameter& parameter, float value) {
            return writeForChange (parameter, value);
        });
    }
    commitGesture();
}

// A host reads the values back as soon as its restore on another thread returns, and keeps what it
// read for the blocks it sends later: once a restore came in, the change sets no more values (its
// end stores the restore's again). Stored under the guard, so that a restore comes before or after
// each value, never between the check and the store; the listeners hear of it after the guard.
bool Platform::writeForChange (juce::RangedAudioParameter& parameter, float value)
{
    const auto restoredSince = [this] { return restoreGeneration.load() != changeStartGeneration; };
    {
        const GuardScope sl (lock);
        if (restoredSince())
            return false;
        parameter.setValue (value);
    }
    // Told as it is now: a restore that came in after the store may have stored its own value.
    parameter.beginChangeGesture();
    parameter.sendValueChangedMessageToListeners (parameter.getValue());
    parameter.endChangeGesture();
    return ! restoredSince();
}

void Platform::syncStateFromParameters()
{
    writeParametersToTree (nullptr);
}

void Platform::writeParametersToTree (juce::UndoManager* undo)
{
    forEachRanged ([this, undo] (juce::RangedAudioParameter& parameter) { writeTreeValue (parameter, undo); });
}

// The tree's own listener would set the parameter to the value written, which was read a moment
// before: a host's restore on another thread may have stored another since. The parameter holds the
// value already, so the tree alone takes it (an undo of it moves the parameter as usual).
void Platform::writeTreeValue (juce::RangedAudioParameter& parameter, juce::UndoManager* undo)
{
    auto child = apvts.state.getChildWithProperty ("id", parameter.getParameterID());
    if (! child.isValid())
        return;
    const float plain = parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue()));
    const auto* stored = child.getPropertyPointer ("value");
    if (stored == nullptr || ! approximatelyEqual ((float) (double) *stored, plain))
        child.setPropertyExcludingListener ((juce::ValueTree::Listener*) &apvts, "value", (double) plain, undo);
}

void Platform::followTree()
{
    forEachRanged ([this] (juce::RangedAudioParameter& parameter)
    {
        const auto child = apvts.state.getChildWithProperty ("id", parameter.getParameterID());
        if (! child.hasProperty ("value"))
            return;
        const float target = parameter.convertTo0to1 ((float) (double) child.getProperty ("value"));
        if (std::isfinite (target) && std::abs (target - parameter.getValue()) > 1.0e-6f)
            parameter.setValueNotifyingHost (target);
    });
}

void Platform::undo() { moveInHistory (false); }
void Platform::redo() { moveInHistory (true); }

void Platform::moveInHistory (bool forward)
{
    commitGesture(); // a gesture in progress becomes its own transaction first
    const bool possible = forward ? undoManager.canRedo() : undoManager.canUndo();
    const auto name = possible ? (forward ? undoManager.getRedoDescription() : undoManager.getUndoDescription())
                               : juce::String();
    // Undoing a preset load or an A/B switch is faded like the change itself.
    perform ([this, forward] {
        const ChangeScope scope (*this);
        if (forward ? undoManager.redo() : undoManager.undo())
        {
            followTree(); // where the framework's copy of a value was behind, it passed the change by
            syncStateFromParameters();
        }
    }, isFadingTransaction (name));
}

// A restore the message thread has not caught up with yet has ended the history already.
bool Platform::canUndo() const { return restoreGeneration.load() == restoresCaughtUp && undoManager.canUndo(); }
bool Platform::canRedo() const { return restoreGeneration.load() == restoresCaughtUp && undoManager.canRedo(); }

bool Platform::isFadingTransaction (const juce::String& name)
{
    return name.startsWith ("Preset: ") || name.startsWith ("A/B: ");
}

//==============================================================================
Platform::Slot Platform::captureSnapshot() const
{
    // Taken in a change, where only this thread sets values and a restore meanwhile empties the
    // slots as the change ends; so the set is made without the guard (each entry of it takes the
    // framework's string pool lock).
    auto values = library.currentValues (apvts);
    const auto identity = currentIdentity();
    return { true, std::move (values), identity.name, identity.kind };
}

Platform::Slot Platform::slot (int index) const
{
    const GuardScope sl (lock);
    return slots[(size_t) juce::jlimit (0, 1, index)];
}

void Platform::selectSlot (int i)
{
    const int b = juce::jlimit (0, 1, i);
    bool fade = false;
    {
        const GuardScope sl (lock);
        fade = slots[(size_t) b].filled && b != current.slot;
    }

    perform ([this, b] {
        const ChangeScope scope (*this);
        const int a = currentSlot();
        if (a == b)
            return;
        auto snapshot = captureSnapshot();
        Slot target;
        {
            const GuardScope sl (lock);
            std::swap (slots[(size_t) a], snapshot); // the slot's old set is freed after the guard
            if (! slots[(size_t) b].filled)
                slots[(size_t) b] = slots[(size_t) a];
            target = slots[(size_t) b];
        }
        applyWithUndo (target.values, { target.name, target.kind, b }, juce::String ("A/B: ") + (b == 0 ? "A" : "B"));
    }, fade);
}

void Platform::copySlotToOther()
{
    perform ([this] {
        const ChangeScope scope (*this);
        auto snapshot = captureSnapshot();
        auto copy = snapshot;
        const GuardScope sl (lock);
        const int a = current.slot;
        std::swap (slots[(size_t) a], snapshot);
        std::swap (slots[(size_t) (1 - a)], copy);
    }, false);
}

juce::String Platform::copySlotLabel() const
{
    return currentSlot() == 1 ? juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A"))
                              : juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B"));
}

void Platform::setUiScale (float x)
{
    uiScale.store (x > 0.0f ? juce::jlimit (0.75f, 2.0f, x) : 0.0f);
}

void Platform::applyPendingMidi()
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);
    midiMap.applyPending();
}

//==============================================================================
void Platform::wakeTick()
{
    if (tick.has_value())
        tick->wake();
}

void Platform::wakeTickSoon() noexcept
{
    if (tick.has_value())
        tick->wakeSoon();
}

bool Platform::isTicking() const
{
    return tick.has_value() && tick->isAwake();
}

void Platform::stopTicks()
{
    tick.reset();
}

SharedTick::Need Platform::onTick()
{
    const auto processorNeed = tickHook != nullptr ? tickHook() : SharedTick::Need::nothing;
    // While a fade is pending the Platform's own timer runs its step every 2 ms.
    if (! fading)
        timerCallback();
    // Captured MIDI values and the host's changes wake the tick when they come; a recorded undo
    // action and the end of a fade wake it again.
    return processorNeed;
}

// Every 33 ms on the shared tick, and every 2 ms on the Platform's own timer while a fade is pending.
void Platform::timerCallback()
{
    catchUpWithRestore();
    applyPendingMidi();

    if (ownMoved || anyHostMoved.load (std::memory_order_relaxed))
        flushParameters (false);

    // Changes made without gestures (controllers from MIDI) are cut into transactions of about 256.
    if (gestureCount.load() == 0 && ! fading && undoManager.getNumActionsInCurrentTransaction() >= 256)
        undoManager.beginNewTransaction();

    if (fading)
    {
        const auto waiting = (int32_t) ((uint32_t) fader.acknowledged.load() - (uint32_t) fadeTicket) < 0;
        const double timeout = std::max (3.0 * blockMs.load() + 5.0, 200.0);
        if (waiting && canFade() && clock() - fadeStartMs <= timeout)
            return;
        runQueued();
    }
}

//==============================================================================
bool Platform::audioRecentlyActive() const
{
    return clock() - lastBlockMs.load (std::memory_order_relaxed)
         < std::max (4.0 * blockMs.load (std::memory_order_relaxed), 100.0);
}

bool Platform::canFade() const
{
    if (processor.isNonRealtime() || blockBypassed.load (std::memory_order_relaxed))
        return false;
    if (auto* bypass = processor.getBypassParameter(); bypass != nullptr && ! (bypass->getValue() < 0.5f))
        return false; // also when it reads NaN: no fade is better than a stuck one
    return audioRecentlyActive();
}

void Platform::audioBlockHook (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                               bool bypassed) noexcept
{
    if (midiMap.handleMidi (midi))
        wakeTickSoon(); // the tick applies the values
    blockBypassed.store (bypassed, std::memory_order_relaxed);

    const double rate = processor.getSampleRate();
    blockMs.store (rate > 0.0 ? buffer.getNumSamples() * 1000.0 / rate : 0.0, std::memory_order_relaxed);
    lastBlockMs.store (clock(), std::memory_order_relaxed);

    if (bypassed)
        fader.bypassedBlock();
    else
        fader.takeSnapshot();
}

void Platform::processFade (juce::AudioBuffer<float>& buffer, int latencySamples) noexcept
{
    const int k = std::min (processor.getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (k < 1)
        return;
    fader.process (buffer.getArrayOfWritePointers(), k, buffer.getNumSamples(), processor.getSampleRate(),
                   latencySamples, 60.0);
}

} // namespace trelm

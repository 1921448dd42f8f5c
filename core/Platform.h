#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/Clock.h"
#include "core/MidiLearnMap.h"
#include "core/ProcessorLinks.h"
#include "core/SharedTick.h"
#include "core/SwitchFader.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace trelm
{

/** Where the current preset came from. */
enum class PresetKind : int32_t
{
    factory = 0,
    user = 1,
    file = 2 // a preset file anywhere else, or a user preset whose file was deleted
};

/** "factory", "user", "file"; any other number gives "factory". */
juce::String presetKindName (PresetKind kind);
/** user for "user", file for "file", factory for anything else (exact, case-sensitive). */
PresetKind parsePresetKind (const juce::String& text);

/** The processor's preset and state service: the current preset's identity, the two A/B slots, undo
    transactions for gestures, preset loads and A/B switches, one queue through which every such change
    runs behind a click-free fade, the host state blob, the host programs and the MIDI learn map.

    Its periodic work (captured MIDI values, undo upkeep, and the processor's through tickHook) runs on
    the process's shared tick while the instance has work, which wakes it as it comes (from the audio
    thread too); its own timer runs only during a fade.

    Message thread unless a call says otherwise. The audio thread meets it only in audioBlockHook and
    processFade, which take no lock and allocate nothing. The guard (a lock) covers the identity, the
    slots, the queue, the last restored state and the values a host's save sees; it is held only for
    copies and silent stores of values, never while the host, a change, the undo manager, the disk or
    the framework's listeners are called, so a host's save or restore on its own thread waits at most
    for such a copy and never for a change. A change marks itself running: a save meanwhile writes the
    state as it was before the change, and a restore meanwhile stands when the change ends.
*/
class Platform : public juce::AudioProcessorListener,
                 public juce::Timer,
                 public juce::AsyncUpdater
{
public:
    struct Identity
    {
        juce::String name;
        PresetKind kind = PresetKind::factory;
        int slot = 0; // 0 = A, 1 = B

        bool operator== (const Identity& o) const { return name == o.name && kind == o.kind && slot == o.slot; }
        bool operator!= (const Identity& o) const { return ! operator== (o); }
    };

    /** A preset to apply: plain values by parameter id, its name and kind. */
    struct Target
    {
        juce::NamedValueSet values;
        juce::String name;
        PresetKind kind = PresetKind::factory;
    };

    /** One A/B snapshot. */
    struct Slot
    {
        bool filled = false;
        juce::NamedValueSet values;
        juce::String name;
        PresetKind kind = PresetKind::factory;
    };

    /** Recorded when a preset load or A/B switch changes the identity; never coalesced. */
    class IdentityAction : public juce::UndoableAction
    {
    public:
        IdentityAction (Platform& owner, Identity before, Identity after);
        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 1; }

    private:
        Platform& platform;
        Identity before, after;
    };

    Platform (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
              juce::UndoManager& undoManager, const ProcessorLinks& links);
    ~Platform() override;

    //==============================================================================
    juce::ChangeBroadcaster broadcaster;
    std::function<void (juce::ValueTree&)> saveHook;
    std::function<void (const juce::ValueTree&)> loadHook;
    juce::StringArray extraStateKeys;
    /** Runs at every tick of the instance, before the Platform's own step; says what the processor
        needs of the tick next. */
    std::function<SharedTick::Need()> tickHook;

    //==============================================================================
    Identity currentIdentity() const;
    juce::String currentName() const;
    PresetKind currentKind() const;
    int currentSlot() const;
    void setCurrent (const Identity& identity, bool notifyHost);

    /** Runs the change now, or queues it behind a fade when one is wanted and possible (or others wait). */
    void perform (std::function<void()> change, bool withFade);
    /** Runs every queued change now, then releases a pending fade. */
    void runQueued();

    void commitGesture();
    void applyWithUndo (const juce::NamedValueSet& values, const Identity& identity, const juce::String& transactionName);
    void syncStateFromParameters();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    static bool isFadingTransaction (const juce::String& name);

    void selectSlot (int slot);
    void copySlotToOther();
    Slot captureSnapshot() const;
    Slot slot (int index) const;
    juce::String copySlotLabel() const;

    void setUiScale (float x);
    float getUiScale() const noexcept { return uiScale.load(); }

    void applyPendingMidi();
    MidiLearnMap& midiLearn() noexcept { return midiMap; }

    /** The longest time any thread has waited for the guard since the last reset, in ms. Any thread. */
    double longestGuardWaitMs() const noexcept { return lock.longestWaitMs(); }
    void resetGuardWaits() noexcept { lock.resetLongestWait(); }

    //==============================================================================
    // The instance's tick.

    /** Ticks the instance every 33 ms until nothing needs it. Any thread but the audio thread. */
    void wakeTick();
    /** As wakeTick, a moment later; any thread, the audio thread included (no lock, no allocation). */
    void wakeTickSoon() noexcept;
    /** True while the instance is ticked. Message thread. */
    bool isTicking() const;
    /** Stops the instance's tick for good, waiting for a running step; before destruction. */
    void stopTicks();

    //==============================================================================
    // Click-free fades.

    /** Audio thread, first thing of every block: MIDI capture, block timing, fader snapshot. */
    void audioBlockHook (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool bypassed) noexcept;
    /** Audio thread, last thing of every processed block. */
    void processFade (juce::AudioBuffer<float>& buffer, int latencySamples) noexcept;

    bool canFade() const;
    bool audioRecentlyActive() const;
    bool isFading() const noexcept { return fading; }
    const SwitchFader& switchFader() const noexcept { return fader; }

    /** Where times come from; tests may replace it. */
    double (*clock)() = nowMs;

    //==============================================================================
    // The host state blob.
    void getState (juce::MemoryBlock& destination);
    /** A blob that is not a state, one beyond limits::stateBytes, nested deeper than limits::stateDepth
        or with a document type changes nothing but the pending host program. Otherwise what this
        version knows is restored; what exceeds the bounds of limits (a long preset name, entries of
        unknown parameters beyond their count, their decoded size or their written total, MIDI
        assignments beyond their count) is cut or dropped and logged, so that the next getState
        writes a state within the limits it was read with. Reading takes time linear in the blob's size. */
    void setState (const void* data, int sizeInBytes);

    //==============================================================================
    // Presets and host programs.
    void applyPreset (const Target& target);
    bool loadFactory (int index, bool remember);
    bool loadFactoryByName (const juce::String& name);
    bool loadInitPreset();
    bool loadPresetFile (const juce::File& file);
    bool loadUserPreset (const juce::String& name);
    void step (int delta);
    std::optional<Target> findStepTarget (int delta) const;
    presets::Preset buildPresetRecord() const;
    presets::SaveResult saveUserPreset (const juce::String& name, const presets::PresetInfo& info, bool overwrite);
    presets::SaveResult resaveCurrent();
    bool saveToFile (const juce::File& file);
    presets::SaveResult renameUserPreset (const juce::String& oldName, const juce::String& newName);
    bool deleteUserPreset (const juce::String& name);
    bool writePresetInfo (const juce::String& name, const presets::PresetInfo& info);

    int numPrograms() const;
    int currentProgram() const noexcept { return programIndex.load(); }
    juce::String programName (int index) const;
    void setProgram (int index);

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

private:
    SharedTick::Need onTick();
    void moveInHistory (bool forward);
    void requestFade();
    void releaseFade();
    bool onMessageThread() const;
    /** The host program of a preset: its factory row, 0 for a user preset or an unknown name. */
    int programOf (PresetKind kind, const juce::String& name) const;
    void notifyProgramChanged();
    void loadPendingProgram();
    void runChange (const std::function<void()>& change);
    void flushParameters (bool commit);
    /** Sets a value of the running change unless a restore came in since it began; false then. */
    bool writeForChange (juce::RangedAudioParameter& parameter, float value);
    /** Applies a target unless a host restore came in since the generation given. */
    bool applyTarget (const Target& target, uint32_t generation);
    void load (const Target& target, uint32_t generation);

    /** The guard: re-entrant, and it keeps the longest wait for it (steady clock). */
    class Guard
    {
    public:
        void enter() const;
        bool tryEnter() const { return mutex.try_lock(); }
        void exit() const noexcept { mutex.unlock(); }
        double longestWaitMs() const noexcept { return longestWait.load(); }
        void resetLongestWait() noexcept { longestWait.store (0.0); }

    private:
        mutable std::recursive_mutex mutex;
        mutable std::atomic<double> longestWait { 0.0 };
    };
    using GuardScope = juce::GenericScopedLock<Guard>;

    /** An identity and every ranged parameter's normalised value, in host order. */
    struct Values
    {
        Identity identity;
        std::vector<float> values;
    };

    /** Marks a change running from its first in-memory step to its last (nested scopes count once).
        Message thread. */
    class ChangeScope
    {
    public:
        explicit ChangeScope (Platform& owner);
        ~ChangeScope();
        /** The restore generation when the outermost scope began. */
        uint32_t startGeneration() const noexcept { return generation; }

    private:
        Platform& platform;
        uint32_t generation = 0;
        JUCE_DECLARE_NON_COPYABLE (ChangeScope)
    };

    Values liveValues() const; // under the guard
    /** Under the guard: stores the values without telling anyone; returns the indices that changed. */
    std::vector<int> storeSilently (const std::vector<float>& values);
    /** After the guard: tells the parameter's listeners (the host among them) of its value now. */
    void announce (const std::vector<int>& changed);
    /** Message thread: after a restore made on another thread, the parameter tree takes the values
        and the undo history starts afresh. */
    void catchUpWithRestore();
    void startHistoryAfresh();
    void writeParametersToTree (juce::UndoManager* undo);
    /** Writes the parameter's value into the tree, never back into the parameter. */
    void writeTreeValue (juce::RangedAudioParameter& parameter, juce::UndoManager* undo);
    /** Sets every parameter whose value differs from the tree's to the tree's. */
    void followTree();

    template <typename Function>
    void forEachRanged (Function&& function) const
    {
        for (auto* ranged : rangedParameters)
            function (*ranged);
    }

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    juce::UndoManager& undoManager;
    const ProcessorLinks& links;
    const PresetLibrary& library;
    juce::Identifier stateType;
    MidiLearnMap midiMap;
    SwitchFader fader;
    std::vector<juce::RangedAudioParameter*> rangedParameters; // host order
    Guard lock;
    Identity current { "Default", PresetKind::factory, 0 };
    std::array<Slot, 2> slots;
    juce::ValueTree lastRestoredState;
    juce::String restoredUnknownEntries; // the last restore's entries of unknown parameters as written: text keeps their names out of the framework's pool
    std::deque<std::function<void()>> queue;
    std::atomic<int> programIndex { 0 };
    std::atomic<int> pendingProgram { -1 };
    // The program the host's program parameter shows, as far as the Platform knows: what the host
    // chose last or was last told. A program it shows already is not reported again, so the VST3
    // wrapper never reads that parameter here while the host may be writing it on its own thread.
    std::atomic<int> hostProgram { 0 };
    std::atomic<float> uiScale { 0.0f };
    bool applying = false;
    std::atomic<int> gestureCount { 0 };
    bool fading = false;
    int32_t fadeTicket = 0;
    double fadeStartMs = 0.0;
    // A change and the restores that meet it. The guard covers changing, the snapshot and the
    // restored values; the generation counts restores.
    bool changing = false;
    Values changeSnapshot;  // what a save sees while a change runs
    Values restoredValues;  // the latest restore: it stands over a change that ran across it
    std::atomic<uint32_t> restoreGeneration { 0 };
    uint32_t restoresCaughtUp = 0; // message thread
    int changeDepth = 0;           // message thread
    bool programNoticeDue = false; // message thread: the host hears of the program when the change ends
    uint32_t changeStartGeneration = 0;
    std::atomic<double> lastBlockMs { -1.0e12 };
    std::atomic<double> blockMs { 0.0 };
    std::atomic<bool> blockBypassed { false };

    // Parameters the host moved (automation, its own controls) since the tree last took their
    // values, and whether the plug-in's own edits wait to be written: see flushParameters.
    std::unique_ptr<std::atomic<bool>[]> hostMoved;
    int hostMovedSize = 0;
    std::atomic<bool> anyHostMoved { false };
    bool ownMoved = false;

    /** Wakes the tick when the undo manager records an action, for the cut of long transactions. */
    struct UndoWatch final : juce::ChangeListener
    {
        explicit UndoWatch (Platform& p) : platform (p) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { platform.wakeTick(); }
        Platform& platform;
    };
    UndoWatch undoWatch { *this };
    std::optional<SharedTick> tick;

    JUCE_DECLARE_NON_COPYABLE (Platform)
};

} // namespace trelm

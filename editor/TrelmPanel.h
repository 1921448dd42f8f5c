#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PanelAssets.h"
#include "editor/VuMeter.h"

#include <functional>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class TrelmProcessor;

namespace juce
{
class RangedAudioParameter;
}

namespace trelm::ui
{

/** "1x", "2x" or "3x": the picture density for the component's approximate scale factor (its
    transforms times the display's scale). */
juce::String scaleSuffix (const juce::Component& component);

/** A knob's hit box in panel units: its layout centre +- 1.15 x radius. */
juce::Rectangle<float> knobHitBox (const juce::var& parts, const juce::String& partName);

/** Round click target over the VU face. Paints nothing. Message thread. */
class VuHit : public juce::Component,
              public juce::SettableTooltipClient
{
public:
    explicit VuHit (std::function<void()> clickAction);

    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    std::function<void()> onClick;
};

/** The 960 x 360 front panel: background, filmstrip knobs and switches, the set switch, the DELTA
    lamp and the VU meter, placed by the layout file. The panel paints everything; invisible child
    controls take the input. It listens to no parameter: its 16 ms timer compares what it shows with
    the parameters, the edit set, LEARN and the meter, and repaints only the areas that changed, which
    shows changes from automation, presets, undo and restores alike. On a window, that tick rides
    the window's own refresh, so that one clock, not two, wakes the process while the panel moves.
    Message thread only. */
class TrelmPanel : public juce::Component,
                   private juce::Timer,
                   private juce::ComponentPeer::VBlankListener
{
public:
    /** Hit area of one knob, toggle or the set switch, bound to a control id. */
    class Control : public juce::Component,
                    public juce::TooltipClient
    {
    public:
        enum class Kind { knob = 0, toggle = 1, editSwitch = 2 };

        Control (TrelmPanel& owner, juce::String controlId, Kind controlKind, juce::String layoutPart);
        ~Control() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool hitTest (int x, int y) override;
        juce::String getTooltip() override;

        /** Sets the parameter (normalised) with host notification when it differs by more than 1e-7,
            then repaints the panel. */
        void setParamValue (juce::RangedAudioParameter* parameter, float normalised);

        TrelmPanel& panel;
        const juce::String id;
        const Kind kind;
        const juce::String part;

        bool gestureActive = false;
        bool dragged = false;
        float startValue = 0.0f;
        /** The parameter the press opened its gesture on: drags, the release and the value bubble
            keep using it even when the shown set changes meanwhile. */
        juce::RangedAudioParameter* pressed = nullptr;
        juce::RangedAudioParameter* twin = nullptr;
        float twinStartValue = 0.0f;

        // From the layout and the processor, fixed at construction.
        int frames = 1;
        juce::Rectangle<float> box, shadowBox;
        juce::String shadowSlot;
        std::array<juce::RangedAudioParameter*, 2> setParams {}; // the parameter in set 0 and set 1

        // What the panel shows of this control; paint() draws these, refresh() updates them.
        int shownFrame = 0;
        juce::String shownBubble; // the value text, empty without a bubble
        juce::Rectangle<float> shownBubbleArea;
        int shownOutline = -1; // alpha of the MIDI-learn outline, -1 without one

    private:
        void endGesture();
    };

    TrelmPanel (TrelmProcessor& processor, std::function<juce::String (const juce::String&)> helpText);
    ~TrelmPanel() override;

    /** Right click on a control (its parameter id) or on the background (empty id). */
    std::function<void (const juce::String&)> onContextMenu;

    /** Where the meter label reads LEARN's state (0 idle, 1-2 listening, 3-5 matching level): the
        processor's LEARN unless replaced. */
    std::function<int()> learnStateSource;

    /** Whether blocks are arriving now: the processor's Platform unless replaced. While they are not,
        the meter reads silence and the needle comes to rest. */
    std::function<bool()> audioFlowingSource;

    /** The set shown and edited: the processor's edit set unless "stereo" is Link. */
    int shownSet() const;
    /** Parameter behind a control id in the shown set; null for "edit" and unknown ids. */
    juce::RangedAudioParameter* controlParam (const juce::String& id) const;
    /** The same per-set parameter of the set not shown; null under Link and for global ids. */
    juce::RangedAudioParameter* otherSetParam (const juce::String& id) const;

    juce::String tooltipFor (const juce::String& controlId) const;
    void setLearnTarget (const juce::String& parameterId);
    const juce::String& getLearnTarget() const noexcept { return learnTarget; }
    /** Opens the value editor of the control whose parameter has this id; false when none shows it. */
    bool showValueEditorFor (const juce::String& parameterId);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** One meter step as the timer runs it, at the given clock time in seconds; then refreshAt. */
    void tick (double nowSeconds);

    /** While its window cannot be seen (hidden by the host, not closed) the panel paints nothing:
        the 16 ms tick stops, and a slow one only looks whether it shows again. */
    bool isDormant() const noexcept { return dormant; }
    /** At rest (the needle settled and nothing changing for half a second) the tick slows to a look
        for changes ten times a second; the first change brings the 16 ms tick back. */
    bool isResting() const noexcept { return resting; }
    /** The interval the tick runs at now: 16 ms while ticking (on its window's refresh, or on its
        own timer without a window), 100 ms at rest, 500 ms dormant. */
    int tickIntervalMs() const noexcept { return ridesRefresh() ? tickMs : getTimerInterval(); }
    /** True while the window's refresh runs the tick (then the panel's own timer is stopped). */
    bool ridesRefresh() const noexcept { return refreshPeer != nullptr; }
    static constexpr int tickMs = 16;
    /** The panel steps no more often than this, however fast the display refreshes. */
    static constexpr int shortestTickMs = 14;
    /** Called when the panel goes dormant (false), and when it shows again (true) after it took
        the current state. */
    std::function<void (bool shown)> onShownChanged;
    /** Called about four times a second while the panel shows, from its tick: the owner's upkeep
        rides it rather than a timer of its own. */
    std::function<void()> onUpkeep;

    /** Takes the state to show from the processor, the controls and the meter step, and repaints the
        areas whose picture changes: nothing when nothing changed. The timer runs it every tick, and
        the controls after every change they make. nowMs is the millisecond clock the MIDI-learn
        outline pulses by. */
    void refreshAt (double nowMs);
    void refresh();

    const std::vector<std::unique_ptr<Control>>& getControls() const noexcept { return controls; }
    Control* findControl (const juce::String& id) const;
    VuHit* getVuHit() const noexcept { return vuHit.get(); }
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }
    float getNeedleAngle() const noexcept { return needleAngle; }
    float getNeedlePosition() const noexcept { return spring.position; }
    float getActiveFade() const noexcept { return activeFade; }
    float getJitter() const noexcept { return jitter; }
    /** Frame a control shows now; -1 for a toggle without a parameter (drawn not at all). */
    int frameIndex (const Control& control) const;
    void cycleMeterSource();
    /** Keys of the pictures loaded so far, "bg_2x.jpg" and the like (null pictures included). */
    juce::StringArray cachedImageNames() const;
    /** How many picture regions have been resampled to device pixels so far. */
    int resampledRegions() const noexcept { return resampled; }
    /** How many such regions are kept now. */
    int keptCells() const noexcept;
    /** How many times the meter face's own pictures were made (its layers and round edge): once per
        size, not per needle step. */
    int faceBuffersMade() const noexcept { return faceBuffers; }
    /** Drops the kept regions not drawn for two seconds, but the last drawn of each picture (the
        timer does this about four times a second). */
    void forgetOldCells (juce::uint32 nowMs);

private:
    friend class Control;

    void timerCallback() override;
    void onVBlank() override;
    void parentHierarchyChanged() override;
    /** One turn of the tick: the look whether it still shows, the meter step, rest and upkeep. */
    void step (double nowSeconds);
    /** Hands the tick to the window's refresh (true, when there is a window) or takes it back;
        true when the refresh now runs it. */
    bool rideRefresh (bool ride);
    void sleep();
    void resumeTicking();
    /** Takes the current state at once (the needle at its reading, the face at its look) and
        resumes the 16 ms tick. */
    void wake (double nowSeconds, bool whilePainting);
    /** Where the needle should point now, and whether the processor is active (not bypassed). */
    float meterTarget (bool& active);
    void addControl (const juce::String& id, Control::Kind kind, const juce::String& part, juce::Rectangle<float> box);
    juce::Image cachedImage (const juce::String& name, const juce::String& extension, const juce::String& suffix);
    juce::Image cachedShadow (const juce::String& part);
    juce::Image cachedFile (const juce::String& fileName);
    void drawFilmstripFrame (juce::Graphics& g, const juce::String& part, int frames, juce::Rectangle<float> box,
                             int frame, float opacity, const juce::String& suffix);
    void drawRegion (juce::Graphics& g, const juce::String& slot, const juce::Image& source,
                     juce::Rectangle<int> sourceArea, juce::Rectangle<int> destination, float opacity);
    /** The whole device pixels an area in panel units covers, for the paint under way. */
    juce::Rectangle<int> devicePixels (juce::Rectangle<float> area) const;
    /** Copies an image of device pixels to a device position, untransformed. */
    void drawDevicePixels (juce::Graphics& g, const juce::Image& image, juce::Point<int> at, float opacity) const;
    void paintNeedle (juce::Graphics& g, const juce::String& suffix);
    /** The face's layers into its own picture (target, which g draws into); mask is the face's
        coverage in the same pixels. */
    void paintFace (juce::Graphics& g, const juce::Image& needle, juce::Image& target, const juce::Image& mask) const;
    void paintOverlays (juce::Graphics& g);
    /** Repaints the smallest whole-unit area holding r, one unit more for smoothed edges. */
    void repaintUnits (juce::Rectangle<float> r);
    /** Where the needle's picture falls at an angle (radians), inside the face. */
    juce::Rectangle<float> needleArea (float angle) const;
    juce::Rectangle<float> bubbleArea (const Control& control, const juce::String& text) const;
    juce::Rectangle<float> setLabelArea() const;
    juce::Rectangle<float> meterLabelArea() const;
    void showValueEditor (Control& control);
    void commitValueEditor (const juce::String& parameterId);
    void closeValueEditorLater();
    juce::RangedAudioParameter* paramFor (const Control& control) const;
    int stereoChoice() const;
    int meterSource() const;

    /** The files a paint at this density draws from. */
    juce::StringArray picturesFor (const juce::String& suffix) const;

    std::shared_ptr<PanelPictures> pictures = PanelPictures::shared();
    std::map<juce::String, juce::Image> images; // those of the density painted last
    juce::String paintedSuffix;

    /** The regions of one picture resampled to the device's pixels at one size (or, for a picture
        of alpha alone, made whole pixels), by the region's first row (a filmstrip frame), so that a
        paint copies them 1:1. Each remembers when it was drawn last: a knob swept through its
        frames leaves only those drawn lately. */
    struct DeviceCell
    {
        juce::Image image;
        juce::uint32 drawnMs = 0;
        juce::uint64 drawn = 0; // which draw of the panel's was the last to use it
    };
    struct DeviceCells
    {
        const juce::ImagePixelData* source = nullptr;
        int width = 0, height = 0;
        std::map<int, DeviceCell> byRow;
    };
    std::map<juce::String, DeviceCells> deviceCells; // by what the cells show: "bg", "vu", a part, a shadow
    /** Where the panel's origin falls in the device's pixels and how many there are per unit, for the
        paint under way. */
    juce::Point<float> deviceOrigin;
    float deviceScale = 1.0f;
    int resampled = 0;
    juce::uint64 cellDraws = 0;
    /** What the meter face shows over its picture (needle, label, pivot cover), drawn whole into
        the device pixels of the face for one angle and label. */
    struct FaceSprite
    {
        const juce::ImagePixelData* source = nullptr;
        float angle = 0.0f;
        int learnState = 0, meterSource = 0;
        juce::Rectangle<int> area;
        float scale = 0.0f;
        juce::Point<float> origin;
        juce::Image image; // kept and drawn over in place while the size stays
        juce::Image mask;  // the face's round edge, as coverage
    };
    int faceBuffers = 0;
    FaceSprite faceSprite;
    TrelmProcessor& processor;
    std::vector<std::unique_ptr<Control>> controls;
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<VuHit> vuHit;
    std::function<juce::String (const juce::String&)> helpLookup;
    juce::String learnTarget;
    NeedleSpring spring;
    float needleAngle = 0.0f;
    float activeFade = 1.0f;
    float jitter = 0.0f;

    /** What the panel shows beyond the controls: paint() draws this, refresh() updates it. */
    struct Shown
    {
        float needleAngle = 0.0f, fade = 1.0f;
        int stereo = 0, set = 0, learnState = 0, meterSource = 0;
    };
    Shown shown;
    juce::Random random;
    double lastTickSeconds = 0.0;
    bool dormant = false;
    bool resting = false;
    int quietTicks = 0;
    int repaintsAsked = 0;
    int ticksSinceLook = 0;
    double lastUpkeepSeconds = 0.0;
    juce::ComponentPeer* refreshPeer = nullptr; // the window whose refresh runs the tick
    VuScale vuScale;

    // Layout geometry and parameter values read on every paint and tick, looked up once.
    juce::Point<float> vuCentre, vuPivot;
    float vuFace = 0.0f, vuCover = 0.0f;
    juce::Rectangle<float> needleBox, vuBox, editBox;
    int vuFrames = 2;
    std::atomic<float>* stereoValue = nullptr;
    std::atomic<float>* meterSrcValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrelmPanel)
};

} // namespace trelm::ui

/*
 * Presents the processor's ranged parameters to a CLAP host and carries value changes in both
 * directions. build fills a table in host order plus an index sorted by id, and every id-based
 * call goes through find's binary search over that index. Host changes enter through
 * applyHostValue, which sets the parameter inside a ScopedSilence, so the listener callback that
 * follows on the same thread is refused by queueChange and queueGesture. Changes made inside the
 * plug-in are queued as plain values or gestures, then drained into the host's output list. build
 * must succeed before any other call, since every lookup reads its tables.
 */
#include "plugin/clap/ClapParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelm::clap
{
namespace
{
// The parameter collection whose changes the current thread must not report. A plain pointer:
// each thread only ever sees its own value, and the notification it guards runs synchronously.
thread_local const ClapParams* silencedParams = nullptr;

bool isStepped (const juce::RangedAudioParameter* p)
{
    // Only int, choice and bool parameters count as stepped; any other ranged parameter is treated
    // as continuous, whatever interval its range has.
    return dynamic_cast<const juce::AudioParameterInt*> (p) != nullptr
           || dynamic_cast<const juce::AudioParameterChoice*> (p) != nullptr
           || dynamic_cast<const juce::AudioParameterBool*> (p) != nullptr;
}

// Copies UTF-8 text into a fixed buffer, cutting only between whole characters.
void copyUtf8 (const char* text, char* out, uint32_t capacity) noexcept
{
    // With no room even for the terminator, out is left untouched.
    if (capacity == 0)
        return;
    size_t n = std::strlen (text);
    if (n > capacity - 1)
    {
        n = capacity - 1;
        // Backs up over continuation bytes (10xxxxxx) so the cut falls before a character's lead
        // byte and drops it whole. Example: capacity 4 and text "ab" followed by a two-byte
        // character: n starts at 3, text[3] is that character's second byte, so n becomes 2 and
        // out holds "ab".
        while (n > 0 && ((unsigned char) text[n] & 0xc0) == 0x80)
            --n;
    }
    std::memcpy (out, text, n);
    out[n] = '\0';
}
} // namespace

// Saves the collection silenced before, so nested scopes on one thread restore it in reverse
// order.
ClapParams::ScopedSilence::ScopedSilence (const ClapParams& owner) noexcept : previous (silencedParams)
{
    silencedParams = &owner;
}

ClapParams::ScopedSilence::~ScopedSilence()
{
    // Restoring rather than clearing keeps an enclosing scope in effect.
    silencedParams = previous;
}

clap_id ClapParams::idFor (const juce::String& parameterId) noexcept
{
    return clapParamIdFor (parameterId.toRawUTF8());
}

bool ClapParams::build (juce::AudioProcessor& processor)
{
    // Both tables are cleared, so a second build replaces them; an early false return leaves only
    // the parameters before the failing one.
    entries.clear();
    byId.clear();

    const auto* bypass = processor.getBypassParameter();
    const auto& params = processor.getParameters();
    entries.reserve ((size_t) params.size());

    for (auto* p : params)
    {
        // Min, max and default in plain units come from the range, so a parameter without one
        // fails the whole build.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            return false;

        Entry e;
        e.param = ranged;
        e.id = idFor (ranged->getParameterID());
        const auto& range = ranged->getNormalisableRange();
        e.minValue = range.start;
        e.maxValue = range.end;
        // getDefaultValue is normalised; for a linear 0..10 range a default of 0.5 is stored as
        // 5.0.
        e.defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());

        if (ranged->isAutomatable())
            e.flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (isStepped (ranged))
            e.flags |= CLAP_PARAM_IS_STEPPED;
        if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr)
            e.flags |= CLAP_PARAM_IS_ENUM;
        // The bypass is also marked stepped, so plainOf truncates the host's values for it to
        // whole numbers.
        if (p == bypass)
            e.flags |= CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;

        // Records the entry's position in entries; reserve above keeps these push_backs from
        // reallocating, so pointers to entries stay put.
        byId.emplace_back (e.id, (uint32_t) entries.size());
        entries.push_back (e);
    }

    // Pairs sort by id, then index, so equal ids end up adjacent and adjacent_find reports a hash
    // collision as a false build.
    std::sort (byId.begin(), byId.end());
    return std::adjacent_find (byId.begin(), byId.end(), [] (const auto& a, const auto& b) { return a.first == b.first; })
           == byId.end();
}

const ClapParams::Entry* ClapParams::find (clap_id id) const noexcept
{
    // Index 0 is the smallest, so lower_bound lands on the pair with this id if there is one; an
    // unknown id gives null.
    const auto it = std::lower_bound (byId.begin(), byId.end(), std::make_pair (id, (uint32_t) 0));
    return it != byId.end() && it->first == id ? &entries[it->second] : nullptr;
}

bool ClapParams::isSilencedHere() const noexcept
{
    // Compares with this thread's value only, so silence on one thread never stops changes made on
    // another from being reported.
    return silencedParams == this;
}

double ClapParams::plainOf (const Entry& e, double plain) const noexcept
{
    // Clamps before truncating: on a stepped 0..4 range, 3.7 gives 3.0 and 9.0 gives 4.0.
    plain = juce::jlimit (e.minValue, e.maxValue, plain);
    // Stepped values arrive as doubles; CLAP defines their integer as the truncation.
    return (e.flags & CLAP_PARAM_IS_STEPPED) != 0 ? std::trunc (plain) : plain;
}

bool ClapParams::getInfo (uint32_t index, clap_param_info_t& info) const noexcept
{
    if (index >= entries.size())
        return false;

    const auto& e = entries[index];
    // Zeroing the whole struct leaves every field not set below, such as module, all zero.
    std::memset (&info, 0, sizeof (info));
    info.id = e.id;
    info.flags = e.flags;
    // The cookie points at this entry; applyHostValue accepts it back only after bounds and id
    // checks.
    info.cookie = const_cast<Entry*> (&e);
    // getName limits characters, not bytes, so copyUtf8 still enforces the byte capacity.
    copyUtf8 (e.param->getName ((int) clapNameSize - 1).toRawUTF8(), info.name, clapNameSize);
    info.min_value = e.minValue;
    info.max_value = e.maxValue;
    info.default_value = e.defaultValue;
    return true;
}

bool ClapParams::getValue (clap_id id, double& plain) const noexcept
{
    const auto* e = find (id);
    if (e == nullptr)
        return false;
    // Converts the current normalised value to plain units through the same range build read min
    // and max from.
    plain = e->param->convertFrom0to1 (e->param->getValue());
    return true;
}

bool ClapParams::valueToText (clap_id id, double plain, char* out, uint32_t capacity) const
{
    const auto* e = find (id);
    if (e == nullptr || out == nullptr || capacity == 0 || ! std::isfinite (plain))
        return false;

    // Text is for the given value, not the current one: clamped and truncated as for a host value,
    // normalised, then formatted.
    const float normalised = e->param->convertTo0to1 ((float) plainOf (*e, plain));
    copyUtf8 (e->param->getText (normalised, (int) capacity - 1).toRawUTF8(), out, capacity);
    return true;
}

bool ClapParams::textToValue (clap_id id, const char* text, double& plain) const
{
    const auto* e = find (id);
    if (e == nullptr || text == nullptr)
        return false;

    const float normalised = e->param->getValueForText (juce::String::fromUTF8 (text));
    // The parsed value is clamped to 0..1 before conversion; a non-finite plain result makes the
    // call fail.
    plain = e->param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    return std::isfinite (plain);
}

void ClapParams::applyHostValue (const clap_event_param_value_t& event) noexcept
{
    // The cookie is what get_info handed out, or null; only trust it when it points into our table.
    const auto* e = static_cast<const Entry*> (event.cookie);
    // Pointer comparisons check the cookie lies inside the table, and the id check catches a
    // cookie for another parameter; otherwise the binary search decides.
    if (e == nullptr || entries.empty() || e < entries.data() || e >= entries.data() + entries.size()
        || e->id != event.param_id)
        e = find (event.param_id);

    if (e == nullptr || ! std::isfinite (event.value))
        return;

    const float normalised = e->param->convertTo0to1 ((float) plainOf (*e, event.value));
    // A value equal to the current one returns without any listener calls.
    if (normalised == e->param->getValue())
        return;

    // setValueNotifyingHost reaches queueChange on this same thread, which refuses it while the
    // scope lives, so the host's change is not echoed back.
    const ScopedSilence silence (*this);
    e->param->setValueNotifyingHost (normalised);
}

bool ClapParams::queueChange (int index, float normalisedValue) noexcept
{
    // Index comes from the framework listener; a false return tells the caller no flush is needed.
    if (isSilencedHere() || index < 0 || index >= (int) entries.size())
        return false;

    const auto& e = entries[(size_t) index];
    // The value is converted to plain units when queued; the result is whatever push reports.
    return outgoing.push ({ ParamEventQueue::Kind::value, (uint32_t) index,
                            (double) e.param->convertFrom0to1 (normalisedValue) });
}

bool ClapParams::queueGesture (int index, bool begin) noexcept
{
    if (isSilencedHere() || index < 0 || index >= (int) entries.size())
        return false;

    return outgoing.push ({ begin ? ParamEventQueue::Kind::gestureBegin : ParamEventQueue::Kind::gestureEnd,
                            (uint32_t) index, 0.0 });
}

void ClapParams::drainTo (const clap_output_events_t* out) noexcept
{
    ParamEventQueue::Event ev;
    // Events are popped even when out is null or unusable, so the queue still empties and those
    // events are dropped.
    while (outgoing.pop (ev))
    {
        if (out == nullptr || out->try_push == nullptr || ev.paramIndex >= entries.size())
            continue;

        const auto& e = entries[ev.paramIndex];
        if (ev.kind == ParamEventQueue::Kind::value)
        {
            clap_event_param_value_t v {};
            // Time 0 places the event at the start of the host's list block; flags stay zero.
            v.header = { (uint32_t) sizeof (v), 0, clapCoreEventSpaceId, CLAP_EVENT_PARAM_VALUE, 0 };
            v.param_id = e.id;
            v.cookie = const_cast<Entry*> (&e);
            // -1 in note id, port, channel and key is CLAP's wildcard: the value applies
            // everywhere.
            v.note_id = -1;
            v.port_index = -1;
            v.channel = -1;
            v.key = -1;
            v.value = ev.plainValue;
            out->try_push (out, &v.header);
        }
        else
        {
            clap_event_param_gesture_t g {};
            const auto type = ev.kind == ParamEventQueue::Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                             : CLAP_EVENT_PARAM_GESTURE_END;
            g.header = { (uint32_t) sizeof (g), 0, clapCoreEventSpaceId, (uint16_t) type, 0 };
            g.param_id = e.id;
            out->try_push (out, &g.header);
        }
    }
}

} // namespace trelm::clap

/*
 * Embeds the processor's editor into a host's X11 window for the CLAP gui extension. Host calls
 * arrive on the host's thread, and each step that touches the editor is handed to
 * callOnMessageThread; results come back through locals captured by reference and read once it
 * returns. created is kept on the caller's side while editor, embedded and hostSizing change only
 * inside those lambdas. A host goes through create, then setParent, then sizes and shows; destroy
 * undoes all of it. Resizes begun by the editor itself reach the host through
 * componentMovedOrResized and postResize.
 */
#include "plugin/clap/ClapGui.h"

#include "editor/EditorRules.h"
#include "plugin/MessageThreadCall.h"

#include <cstring>

namespace trelm::clap
{
ClapGui::ClapGui (juce::AudioProcessor& p, HostRequests& r) : processor (p), requests (r)
{
}

ClapGui::~ClapGui()
{
    // destroy removes this as the editor's listener before the object goes away; it does nothing
    // if no editor was created.
    destroy();
}

bool ClapGui::isApiSupported (const char* api, bool isFloating) noexcept
{
    return api != nullptr && std::strcmp (api, clapWindowApiX11) == 0 && ! isFloating;
}

bool ClapGui::create (const char* api, bool isFloating)
{
    // A second create while one editor exists fails, as do floating or non-X11 requests.
    if (created || ! isApiSupported (api, isFloating))
        return false;

    callOnMessageThread ([this] {
        editor.reset (processor.createEditorIfNeeded());
        if (editor != nullptr)
            editor->addComponentListener (this);
    });
    created = editor != nullptr;
    return created;
}

void ClapGui::destroy()
{
    if (! created)
        return;

    callOnMessageThread ([this] {
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            editor->removeFromDesktop();
            editor.reset(); // tells the processor its editor is gone
        }
        // Clearing embedded stops any later resize of an editor from being posted to the host.
        embedded = false;
    });
    created = false;
}

bool ClapGui::setParent (const clap_window_t* window)
{
    if (! created || window == nullptr || window->api == nullptr || std::strcmp (window->api, clapWindowApiX11) != 0
        || window->x11 == 0)
        return false;

    bool ok = false;
    callOnMessageThread ([this, parent = window->x11, &ok] {
        if (editor == nullptr)
            return;
        editor->setOpaque (true);
        // The X11 window id becomes a pointer-sized integer and then the native parent handle
        // addToDesktop expects.
        editor->addToDesktop (0, reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (parent)));
        embedded = editor->getPeer() != nullptr;
        ok = embedded;
    });
    return ok;
}

bool ClapGui::getSize (uint32_t& width, uint32_t& height)
{
    bool ok = false;
    callOnMessageThread ([this, &width, &height, &ok] {
        if (editor == nullptr)
            return;
        // jmax clamps a negative component size to 0 before the unsigned cast.
        width = (uint32_t) juce::jmax (0, editor->getWidth());
        height = (uint32_t) juce::jmax (0, editor->getHeight());
        ok = true;
    });
    return ok;
}

bool ClapGui::getResizeHints (clap_gui_resize_hints_t& hints)
{
    if (! created)
        return false;
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    hints.preserve_aspect_ratio = true;
    hints.aspect_ratio_width = 12; // 2.4 : 1
    hints.aspect_ratio_height = 5;
    return true;
}

bool ClapGui::adjustSize (uint32_t& width, uint32_t& height)
{
    if (! created)
        return false;
    // Both inputs are clamped to 1 << 20 so the cast to int cannot turn negative; a width of
    // 4000000000 becomes 1048576.
    const auto size = trelm::ui::adjustedWindowSize ((int) juce::jmin<uint32_t> (width, 1u << 20),
                                                     (int) juce::jmin<uint32_t> (height, 1u << 20));
    width = (uint32_t) size.x;
    height = (uint32_t) size.y;
    return true;
}

bool ClapGui::setSize (uint32_t width, uint32_t height)
{
    if (! created)
        return false;
    bool ok = false;
    callOnMessageThread ([this, width, height, &ok] {
        if (editor == nullptr)
            return;
        // A host may ignore the ratio the hints ask for: the editor takes any size within its limits
        // and keeps its whole view in sight.
        int w = (int) juce::jmin<uint32_t> (width, 1u << 20), h = (int) juce::jmin<uint32_t> (height, 1u << 20);
        if (const auto* limits = editor->getConstrainer())
        {
            w = juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), w);
            h = juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), h);
        }
        // While hostSizing is true, the resize this causes is not echoed back as a request; the
        // setter restores the old value on leaving.
        const juce::ScopedValueSetter<bool> guard (hostSizing, true);
        editor->setSize (w, h);
        // Reports false whenever the limits changed the requested size, so the host learns the
        // editor settled on another size.
        ok = (uint32_t) editor->getWidth() == width && (uint32_t) editor->getHeight() == height;
    });
    return ok;
}

bool ClapGui::setVisible (bool visible)
{
    if (! created)
        return false;
    callOnMessageThread ([this, visible] {
        if (editor != nullptr)
            editor->setVisible (visible);
    });
    // Returns true even when the editor is gone, since created was still set.
    return true;
}

void ClapGui::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Only the editor's own size changes go to the host; the host knows the sizes it set.
    if (wasResized && ! hostSizing && embedded && c.getWidth() > 0 && c.getHeight() > 0)
        requests.postResize ((uint32_t) c.getWidth(), (uint32_t) c.getHeight());
}

} // namespace trelm::clap

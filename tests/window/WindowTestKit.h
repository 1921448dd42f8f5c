#pragma once

// Shared by the window tests of both deliverables: an offline home, waiting, and reading pixels.
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/hostkit/HostWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace trelm::test
{
/** A fresh HOME whose settings keep the update check away from the network. */
struct OfflineHome
{
    OfflineHome()
    {
        const auto settings = dir.getFile().getChildFile (".config/Orvu DSP/TRELM LIMITER/settings.xml");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                  "  <VALUE name=\"updateUrl\" val=\"http://127.0.0.1:9/feed.json\"/>\n"
                                  "</PROPERTIES>\n");
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", dir.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~OfflineHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::TemporaryFile dir { "home" };
    juce::String previous;
};

inline void settle (int ms = 150)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

inline juce::File shotFolder()
{
    return juce::File (TRELM_BUILD_DIR).getChildFile ("screenshots");
}

inline void writeShot (const trelm::hostkit::HostWindow& window, const juce::String& name)
{
    int w = 0, h = 0;
    const auto inner = window.innermost();
    ASSERT_NE (inner, 0u);
    const auto pixels = window.pixels (w, h, inner);
    ASSERT_FALSE (pixels.empty());
    juce::Image image (juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * w + x)])));
    shotFolder().createDirectory();
    juce::FileOutputStream out (shotFolder().getChildFile (name));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Distinct colours in the window: a black, unpainted parent has one. */
inline size_t colourCount (const trelm::hostkit::HostWindow& window)
{
    int w = 0, h = 0;
    const auto pixels = window.pixels (w, h, window.innermost());
    std::set<uint32_t> colours (pixels.begin(), pixels.end());
    return colours.size();
}

} // namespace trelm::test

/*
 * Writes the layout file, reads it back, and draws every panel picture from what was read, so the
 * pictures always match the file as written. It then encodes each picture into the panel folder
 * and, with the optional flag, writes contact sheets and 3x close-ups decoded back from the
 * written files. Exit code 2 means bad usage, and 1 means the folder, layout file, fonts or a
 * picture failed; a sheet or close-up that cannot be written is only reported.
 */
#include "ArtGenerator.h"
#include "tools/hostkit/Pictures.h"

#include <iostream>

// trelm-artgen <assets folder>: writes panel/ui_layout.json and every panel picture beside it,
// drawn from that layout file with the Barlow faces in fonts/.
int main (int argc, char** argv)
{
    // Only the argument count is checked; the text of the flag in argv[2] is never compared.
    if (argc != 2 && argc != 4)
    {
        std::cerr << "usage: trelm-artgen <assets folder> [--contact-sheets <folder>]\n";
        return 2;
    }

    auto assets = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    auto panel = assets.getChildFile ("panel");
    if (! panel.createDirectory())
    {
        std::cerr << "cannot create " << panel.getFullPathName() << "\n";
        return 1;
    }

    auto start = juce::Time::getMillisecondCounterHiRes();
    auto layoutFile = panel.getChildFile ("ui_layout.json");
    auto text = trelm::art::layoutFileText();
    if (! layoutFile.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return 1;

    // Parsed from the file rather than from text, so drawing sees exactly the bytes on disk.
    auto layout = juce::JSON::parse (layoutFile);
    auto fonts = trelm::art::loadPanelFonts (assets.getChildFile ("fonts"));
    // All three faces are needed; one missing stops the run before anything is drawn.
    if (fonts.condensedSemiBold == nullptr || fonts.condensedBold == nullptr || fonts.condensedBlack == nullptr)
    {
        std::cerr << "missing fonts in " << assets.getChildFile ("fonts").getFullPathName() << "\n";
        return 1;
    }

    auto pictures = trelm::art::drawPanelPictures (layout, fonts);
    auto drawn = juce::Time::getMillisecondCounterHiRes();
    // The first failed write ends the run, leaving the files already written in place.
    for (auto& picture : pictures)
    {
        auto bytes = trelm::art::encodePicture (picture);
        if (! panel.getChildFile (picture.fileName).replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << "cannot write " << picture.fileName << "\n";
            return 1;
        }
    }
    auto done = juce::Time::getMillisecondCounterHiRes();

    if (argc == 4)
    {
        // Review sheets from the files as written, decoded the way the plug-in decodes them.
        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]);
        folder.createDirectory();
        auto fromFile = [&panel] (const juce::String& name) { return juce::ImageFileFormat::loadFrom (panel.getChildFile (name)); };
        // One sheet per density from 1 to 3; the "contact sheet" line is printed even after a
        // write failure.
        for (int density = 1; density <= 3; ++density)
        {
            auto file = folder.getChildFile ("contact-sheet-" + juce::String (density) + "x.png");
            if (! trelm::hostkit::writePng (trelm::art::contactSheet (fromFile, layout, density), file))
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
            std::cout << "contact sheet: " << file.getFullPathName() << "\n";
        }

        // Close-ups at 3x of each region of the panel, halfway through every knob's travel.
        auto panel3 = trelm::art::composePanel (fromFile, layout, 3, { 0.5f, true, 10.0f, false, true });
        const std::pair<const char*, juce::Rectangle<int>> regions[] = {
            { "left", { 0, 0, 230, 360 } }, { "input", { 205, 0, 247, 360 } }, { "meter", { 440, 0, 180, 360 } },
            { "right", { 616, 0, 344, 360 } } };
        for (auto& [name, area] : regions)
        {
            auto file = folder.getChildFile (juce::String ("detail-") + name + ".png");
            if (! trelm::hostkit::writePng (panel3.getClippedImage (area * 3), file))
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
        }
    }
    // drawn - start covers writing the layout, loading fonts and drawing; done - drawn covers
    // encoding and writing the pictures.
    std::cout << pictures.size() << " pictures and the layout file in " << panel.getFullPathName() << ": drawn in "
              << juce::roundToInt (drawn - start) << " ms, encoded in " << juce::roundToInt (done - drawn) << " ms\n";
    return 0;
}

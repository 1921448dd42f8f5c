#include "PanelAssets.h"

#include "TrelmAssets.h"

namespace trelm::ui
{
namespace
{
// Bytes of the table entry made from `fileName`; null and 0 when there is none.
const char* assetBytes (const juce::String& fileName, int& size)
{
    size = 0;
    for (int i = 0; i < TrelmAssets::namedResourceListSize; ++i)
    {
        auto* name = TrelmAssets::namedResourceList[i];
        if (auto* original = TrelmAssets::getNamedResourceOriginalFilename (name); original != nullptr && fileName == original)
            return TrelmAssets::getNamedResource (name, size);
    }
    return nullptr;
}
} // namespace

juce::Image loadAssetImage (const juce::String& fileName)
{
    int size = 0;
    if (auto* bytes = assetBytes (fileName, size); bytes != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (bytes, size);
    return {};
}

const juce::var& uiLayout()
{
    static const juce::var layout = []
    {
        int size = 0;
        auto* bytes = assetBytes ("ui_layout.json", size);
        if (bytes == nullptr)
            return juce::var();
        return juce::JSON::parse (size > 0 ? juce::String::fromUTF8 (bytes, size) : juce::String());
    }();
    return layout;
}

juce::Rectangle<float> layoutBox (const juce::var& box)
{
    auto l = (float) (double) box[0], t = (float) (double) box[1];
    auto r = (float) (double) box[2], b = (float) (double) box[3];
    return { l, t, r - l, b - t };
}

juce::Point<float> layoutPoint (const juce::var& point)
{
    return { (float) (double) point[0], (float) (double) point[1] };
}
} // namespace trelm::ui

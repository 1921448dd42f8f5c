// The markup gate's UTF-8 validator: only valid UTF-8 is scanned and parsed.
#include "core/MarkupScan.h"
#include "core/SafeMarkup.h"

namespace orvu::markup
{
namespace scan
{
    // The framework's UTF-8 reader takes damaged bytes inconsistently (an overlong form reads as '<',
    // a cut sequence can step past the text's end).
    int validSequenceLength (const unsigned char* p, const unsigned char* end)
    {
        const auto c = *p;
        if (c < 0x80)
            return 1;

        int length = 0;
        juce::uint32 codePoint = 0, lowest = 0;
        if ((c & 0xe0) == 0xc0)      { length = 2; codePoint = c & 0x1fu; lowest = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; codePoint = c & 0x0fu; lowest = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; codePoint = c & 0x07u; lowest = 0x10000; }
        else                         return 0;

        if (end - p < length)
            return 0;
        for (int i = 1; i < length; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return 0;
            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        return codePoint < lowest || codePoint > 0x10ffff || surrogate ? 0 : length;
    }

    bool isValidUtf8 (const char* text, const char* end)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text);
        const auto* e = reinterpret_cast<const unsigned char*> (end);
        for (int n = 0; p < e; p += n)
            if ((n = validSequenceLength (p, e)) == 0)
                return false;
        return true;
    }
} // namespace scan

juce::String withValidUtf8 (const juce::String& text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto* const end = p + scan::rawSize (text);
    if (scan::isValidUtf8 (text.toRawUTF8(), reinterpret_cast<const char*> (end)))
        return text;

    juce::MemoryOutputStream out;
    for (int n = 0; p < end; p += std::max (n, 1))
    {
        n = scan::validSequenceLength (p, end);
        if (n > 0)
            out.write (p, (size_t) n);
        else
            out << "\xef\xbf\xbd"; // U+FFFD for each damaged byte
    }
    return out.toUTF8();
}
} // namespace orvu::markup

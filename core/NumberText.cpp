/*
 * Reads and screens numeric text from preset and state files byte by byte, so the framework's
 * number parser is not used. isNumberText checks a text's bytes, numberFromText converts the text
 * with std::from_chars, and hasOverlongExponent flags exponents long enough to overflow the
 * framework's parser.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace trelm::presets
{
bool isNumberText (const juce::String& text)
{
    // Byte by byte: the framework's UTF-8 reader takes a damaged sequence such as 0xC0 '8' for one
    // character, which a character test would see as a digit.
    bool digit = false;
    const auto* p = text.toRawUTF8();
    for (; *p != 0; ++p)
    {
        // Any other byte rejects the text, including every byte of a multi-byte character.
        if (std::strchr ("0123456789.-+eE", *p) == nullptr)
            return false;
        digit = digit || (*p >= '0' && *p <= '9');
    }
    // An empty text, or one such as "-e.", has no digit and fails.
    return digit;
}

double numberFromText (const juce::String& text)
{
    auto s = text.trim().toStdString();
    // from_chars does not accept a leading '+', so it is dropped: " +2.5 " becomes "2.5".
    if (! s.empty() && s.front() == '+')
        s.erase (0, 1);

    double value = 0.0;
    const auto result = std::from_chars (s.data(), s.data() + s.size(), value);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    // For example, "1e-999" gives 0 and "-1e999" gives -infinity.
    if (result.ec == std::errc::result_out_of_range)
    {
        const auto e = s.find_first_of ("eE");
        if (e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-')
            return 0.0;
        return ! s.empty() && s.front() == '-' ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity();
    }
    return value;
}

bool hasOverlongExponent (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && *p != 'e' && *p != 'E')
        ++p;
    if (p.isEmpty())
        return false;
    ++p;
    if (*p == '+' || *p == '-')
        ++p;
    // Leading zeros don't count: "1e000000000005" has one significant exponent digit and is not
    // overlong.
    while (*p == '0')
        ++p;
    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    return digits > 8;
}
} // namespace trelm::presets

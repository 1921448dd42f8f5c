#include "services/SignedFeed.h"

namespace orvu::online
{
// Public half of the feed signing key: exponent 65537 and a 3072-bit modulus, in hexadecimal.
// The private half is kept by the maker and is not part of this source tree.
juce::RSAKey feedPublicKey()
{
    static const char* const modulus =
        "8b81a985dd2d659a1c17ecb79cf2fb141d2a7cb2d1368c02d59920735854bba030238b0d1d9359027de9913ce72eaae6"
        "ef4b29768b9e0b41e621930e9e53f55e583099f2ba68b231f832207bd2e815e0c7af4ff6f6d7153ab15f967ea4069d69"
        "bcc6ae73fcc0ad0242c4f98250015eb700d07f82e91385f35a00c14eeb57075659436d22f133d7c020f580fae63cc673"
        "c06abcb0d3bdc96e7cd478c99d309f6eebee3fea9867b421d9528da16ed632c4db5dbdfb6a96908bf17760e423c8ef42"
        "2f44e22f5258daad6c468dbc48b59f21fa16e55287fd15230e9bbe112d7fa20c683540307d30e04e9c5d2fe0ca0e5483"
        "c91cbc4c717dbeb5bbb79f9d29a26a5e3061fb316b5f82925850e94868e95583cfa2cb8d7f78c70f9b72512dc0243e96"
        "558dc2f2df35215e895d3e057ea5057e9ebfa2cb8fc737700e5a38399dc89ae4ed6fbaae1b02c48b0d5989b9b1303592"
        "15fdbc8840f3b8aeb9ddbfa6a2c74826d45b0175c7f785591b5e43698bb279a1c92993043501407556ba34f91285ffd9"
        ;

    return juce::RSAKey (juce::String ("10001,") + modulus);
}
} // namespace orvu::online

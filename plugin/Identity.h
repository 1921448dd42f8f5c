#pragma once

// Who the plug-in says it is. Both deliverables report exactly these.
namespace trelm::identity
{
inline constexpr const char* productName = "TRELM LIMITER";
inline constexpr const char* vendor = "Orvu DSP";
inline constexpr const char* version = "1.0.1";
inline constexpr const char* manufacturerCode = "Oruz";
inline constexpr const char* pluginCode = "Otrm";
inline constexpr const char* vst3SubCategories = "Fx|Dynamics";
inline constexpr const char* clapId = "com.orvudsp.trelm";
inline constexpr const char* clapFeatures[] = { "audio-effect", "compressor", "limiter", "stereo" };
} // namespace trelm::identity

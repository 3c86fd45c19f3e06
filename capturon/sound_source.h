#pragma once
// The two sources of a session recording and their fixed names.

namespace capturon {

enum class SoundSource { kSystem = 0, kMicrophone = 1 };

inline constexpr const char* kSystemFileName = "system.caf";
inline constexpr const char* kMicrophoneFileName = "microphone.caf";

inline const char* file_name(SoundSource source) {
  return source == SoundSource::kSystem ? kSystemFileName : kMicrophoneFileName;
}

// The source's name in error texts.
inline const char* display_name(SoundSource source) {
  return source == SoundSource::kSystem ? "Systemton" : "Mikrofon";
}

}  // namespace capturon

#pragma once
// What the program says about itself. The display name is the client name the sound server
// shows in its mixer; the usage texts are those a permission prompt would show.

namespace capturon {

inline constexpr const char* kApplicationId = "de.tavrino.lokal.capturon";
inline constexpr const char* kDisplayName = "Tavrino Gesprächsaufnahme";
inline constexpr const char* kMicrophoneUsageText =
    "Tavrino nimmt Ihr Mikrofon lokal für die Gesprächstranskription auf.";
inline constexpr const char* kSystemAudioUsageText =
    "Tavrino nimmt den Systemton lokal auf, um beide Gesprächsseiten zu transkribieren.";

}  // namespace capturon

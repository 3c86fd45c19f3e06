#pragma once
// A workspace document of the shape a practice builds up, for tests and benchmarks: per
// recording a transcript of about 50 KB, about 800 time-stamped segments (about 100 KB as
// stored JSON) and a documentation of a few KB, with umlauts, quotes and line breaks as real
// text has them. The text is written in the stored form (compact, keys in byte order), as the
// page sends it and the back end stores it; it is the same for the same arguments.

#include <cstdint>
#include <string>

namespace tavrino::testing {

namespace session_document_detail {

inline constexpr const char* kPhrases[] = {
    "Die Patientin berichtet über anhaltende Schlafprobleme seit dem Umzug. ",
    "Sie schildert eine Zunahme der Anspannung im Alltag, besonders morgens. ",
    "Wir sprechen über die Situation am Arbeitsplatz und den Konflikt mit der Vorgesetzten. ",
    "„Ich weiß nicht, ob ich das schaffe\", sagt sie mit leiser Stimme. ",
    "Gemeinsam wird ein Wochenplan mit festen Ruhezeiten erarbeitet. ",
    "Die Übungen zur Atemregulation hat sie an vier von sieben Tagen durchgeführt. ",
    "Ängste vor dem Gespräch mit dem Vermieter werden als belastend beschrieben. ",
    "Der Therapeut fragt nach Ressourcen: Spaziergänge, Musik, die Schwester. ",
};
inline constexpr int kPhraseCount = sizeof kPhrases / sizeof kPhrases[0];

// The body of a JSON string (without quotes) for text that needs only these escapes.
inline void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

inline void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

inline std::string transcript(int recording, std::size_t bytes) {
  std::string text;
  for (int i = recording; text.size() < bytes; ++i) {
    text += kPhrases[i % kPhraseCount];
    if (i % 11 == 0) text += "\n";
  }
  return text;
}

}  // namespace session_document_detail

struct SessionDocumentShape {
  std::size_t transcript_bytes = 54'000;
  int segments = 800;
  std::size_t documentation_bytes = 6'000;
};

// One recording entry as stored.
inline void append_recording(std::string& out, int index, const SessionDocumentShape& shape = {}) {
  using namespace session_document_detail;
  const std::int64_t created = 1'735'700'000'000 + std::int64_t{index} * 302'400'000;
  out += "{\"audioPath\":\"/home/praxis/.local/share/de.tavrino.lokal/audio/";
  out += std::to_string(created) + "-sitzung.m4a.vault\",\"date\":\"12.12.26, 15:10\"";
  out += ",\"documentationTemplateId\":101,\"duration\":\"50:";
  out += std::to_string(10 + index % 50) + "\",\"id\":" + std::to_string(created + index % 99'991);
  out += ",\"person\":\"";
  out += index % 2 ? "Herr" : "Frau";
  out += "\",\"processedAt\":" + std::to_string(created);
  out += ",\"processingDetails\":\"\",\"processingError\":\"\",\"processingMessage\":\"\"";
  out += ",\"processingStage\":\"summary\",\"sentences\":[";
  for (int s = 0; s < shape.segments; ++s) {
    if (s > 0) out += ',';
    const std::int64_t start = std::int64_t{s} * 3'740;
    out += "{\"t0_ms\":" + std::to_string(start) + ",\"t1_ms\":" + std::to_string(start + 3'610);
    out += ",\"text\":\"";
    append_escaped(out, kPhrases[(index + s) % kPhraseCount]);
    out += "\"}";
  }
  out += "],\"status\":\"COMPLETED\",\"summary\":";
  std::string documentation = "## Anlass\n";
  for (int i = index; documentation.size() < shape.documentation_bytes; ++i) {
    documentation += i % 5 == 0 ? "\n- " : "";
    documentation += kPhrases[i % kPhraseCount];
  }
  append_string(out, documentation);
  out += ",\"title\":\"Sitzung " + std::to_string(index + 1) + "\",\"transcript\":";
  append_string(out, transcript(index, shape.transcript_bytes));
  out += '}';
}

// The whole document: `recordings` entries (newest first), a few reports and the profile.
inline std::string session_document(int recordings, const SessionDocumentShape& shape = {}) {
  std::string out = "{\"documentationTemplates\":[],\"profile\":{\"name\":\"Dr. Müller\"";
  out += ",\"salutation\":\"Frau\",\"therapyMethod\":\"VT\",\"treatmentArea\":\"adults\"}";
  out += ",\"recordings\":[";
  for (int i = recordings - 1; i >= 0; --i) {
    append_recording(out, i, shape);
    if (i > 0) out += ',';
  }
  out += "],\"reportTemplates\":[],\"reports\":[],\"userName\":\"Dr. Müller\"}";
  return out;
}

}  // namespace tavrino::testing

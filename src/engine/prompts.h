#pragma once
// The engine's own prompt texts, kept in one place, and the fence around user data.
//
// Phrases that the page writes into its prompts to switch the engine's checks are spelled
// here letter for letter as on the page (several are umlaut-free on purpose).

#include <string>
#include <string_view>

namespace tavrino::prompts {

// Switching phrases inside the page's prompts.
inline constexpr std::string_view kCustomTemplateMarker = "TAVRINO_CUSTOM_TEMPLATE";
inline constexpr std::string_view kOnlyFemininePhrase = "ausschliesslich weibliche Formen";
inline constexpr std::string_view kOnlyMasculinePhrase = "ausschliesslich maennliche Formen";
inline constexpr std::string_view kTwoSentencesPhrase = "maximal zwei Saetzen";
inline constexpr std::string_view kSubHeadingsPhrase = "Zwischenueberschriften";
inline constexpr std::string_view kKbvReportPhrase = "KBV, Muster PTV 3";
inline constexpr std::string_view kContinuationReportPhrase = "Bericht zum Fortführungsantrag";
inline constexpr std::string_view kContinuationReportPhraseAscii =
    "Bericht zum Fortfuehrungsantrag";

extern const std::string_view kDocumentationSystemPrompt;
extern const std::string_view kReportSystemPrompt;
extern const std::string_view kExtractionInstruction;
extern const std::string_view kMergeInstruction;
extern const std::string_view kStandardFormInstruction;
extern const std::string_view kCustomFormInstruction;
extern const std::string_view kNoteSeparator;     // between notes of one merge group
extern const std::string_view kSectionSeparator;  // between notes in the final pass

// "Dies ist Ausschnitt i/n eines laengeren Transkripts. ..."
std::string window_sentence(std::size_t number, std::size_t count);
// The frame of the final pass around the chosen form instruction.
std::string final_pass_frame(std::string_view form_instruction);

// The formal corrections, each given the issues already joined with ", ".
std::string documentation_correction(std::string_view issues);
std::string custom_documentation_correction(std::string_view issues);
std::string report_correction(std::string_view issues);

// Labels of the user-data fences.
inline constexpr std::string_view kTranscriptLabel = "Transkript";
inline constexpr std::string_view kTranscriptWindowLabel = "Transkriptausschnitt";
inline constexpr std::string_view kNotesLabel = "Arbeitsnotizen";
inline constexpr std::string_view kDocumentationToCorrectLabel =
    "Zu korrigierende Sitzungsdokumentation";
inline constexpr std::string_view kReportToCorrectLabel = "Zu korrigierender Bericht";
inline constexpr std::string_view kSourceTextLabel = "Quelltext";

}  // namespace tavrino::prompts

namespace tavrino {

// Fences user text for a prompt so that the model treats it as data: fence lines and triple
// backticks inside the text are neutralised first, so the text cannot close the fence early.
std::string llm_user_data(std::string_view label, std::string_view text);

}  // namespace tavrino

// The non-overridable formal settings of a documentation prompt, taken from the therapist
// profile and the treated person's gender. These lines are written without umlauts: the engine
// finds the gender phrases letter for letter and checks the output against them.

const FALLBACK = '';

export const GENDER_RULES = new Map([
  [
    'weiblich',
    'Patient:innen-Anrede: ausschliesslich weibliche Formen verwenden: die Patientin, sie, ihr/ihre. Maennliche Formen fuer die behandelte Person sind verboten.',
  ],
  [
    'männlich',
    'Patient:innen-Anrede: ausschliesslich maennliche Formen verwenden: der Patient, er, sein/seine, ihm/ihn. Weibliche Formen fuer die behandelte Person sind verboten.',
  ],
  [
    FALLBACK,
    "Patient:innen-Anrede nicht vorgegeben: bei unklarem Geschlecht neutrale Formulierungen wie 'die behandelte Person' verwenden.",
  ],
]);

export const METHOD_FOCUS_RULES = new Map([
  [
    'VT',
    'Verhaltenstherapie (VT): Ausloeser, beobachtbares Verhalten, Gedanken/Bewertungen, Emotionen, Koerperreaktionen, Sicherheits- und Vermeidungsverhalten, Fertigkeiten, Uebungen, Hausaufgaben und konkrete Ziele fokussieren. Psychodynamische oder systemische Deutungen nur bei explizitem Transkriptbezug.',
  ],
  [
    'TP',
    'Tiefenpsychologisch fundierte Psychotherapie (TP): Beziehungserleben, Affekte, biografische Bedeutung, innere Konflikte, Abwehr und wiederkehrende Beziehungsmuster fokussieren. Uebertragung/Gegenuebertragung nur bei konkretem Bezug.',
  ],
  [
    'AP',
    'Analytische Psychotherapie (AP): unbewusste Konflikte, Widerstand, Uebertragung, wiederkehrende Objektbeziehungen, Affektabwehr und biografische Verdichtung fokussieren. Hypothesen immer als Hypothesen markieren und keine Deutungen erfinden.',
  ],
  [
    'ST',
    'Systemische Therapie (ST): Beziehungssysteme, Rollen, Interaktions- und Kommunikationsmuster, Kontext, Ressourcen, Ausnahmen, Loesungsfokus, Reframing und Netzwerk fokussieren. Innerpsychische Deutungen nur bei Transkriptbezug.',
  ],
  [
    FALLBACK,
    'Therapieverfahren nicht vorgegeben: kein Verfahren behaupten und keine verfahrensspezifischen Deutungen erfinden.',
  ],
]);

export const TREATMENT_AREA_RULES = new Map([
  [
    'adults',
    'Behandlungsbereich: Erwachsenenpsychotherapie. Eigenstaendige Lebensfuehrung, Arbeit, Partnerschaft, Familie und Verantwortungsbereiche nur bei Transkriptbezug dokumentieren.',
  ],
  [
    'kjp',
    'Behandlungsbereich: Kinder- und Jugendlichenpsychotherapie. Entwicklungsstand, Familie, Sorgeberechtigte, Schule/Ausbildung, Peers und altersangemessene Interventionen nur bei Transkriptbezug dokumentieren.',
  ],
  [
    FALLBACK,
    'Behandlungsbereich nicht vorgegeben: nicht behaupten, ob Erwachsenen- oder Kinder- und Jugendlichenpsychotherapie vorliegt.',
  ],
]);

// A Map, not an object: a stored value such as "constructor" must select the fallback line.
function ruleFor(table, key) {
  return table.get(typeof key === 'string' ? key : FALLBACK) ?? table.get(FALLBACK);
}

const FEMALE = new Set(['weiblich', 'female', 'w']);
const MALE = new Set(['männlich', 'maennlich', 'male', 'm']);

export function normalizePatientGender(value) {
  const text = typeof value === 'string' ? value.trim().toLowerCase() : '';
  if (FEMALE.has(text)) return 'weiblich';
  if (MALE.has(text)) return 'männlich';
  return '';
}

export function patientNoun(gender) {
  if (gender === 'weiblich') return 'die Patientin';
  if (gender === 'männlich') return 'der Patient';
  return 'die behandelte Person';
}

function therapistNoun(salutation) {
  if (salutation === 'Frau') return 'die Psychotherapeutin';
  if (salutation === 'Herr') return 'der Psychotherapeut';
  return 'die behandelnde Person';
}

// The therapist's name never enters a prompt: only salutation, method and treatment area do.
export function buildProfileContext({ profile, patient }) {
  const lines = [
    'Nicht überschreibbare formale Vorgaben:',
    `- Behandelnde Person: ${therapistNoun(profile?.salutation)}.`,
    `- ${ruleFor(GENDER_RULES, normalizePatientGender(patient))}`,
    `- ${ruleFor(METHOD_FOCUS_RULES, profile?.therapyMethod)}`,
    `- ${ruleFor(TREATMENT_AREA_RULES, profile?.treatmentArea)}`,
    '- Diese Vorgaben haben Vorrang vor der gewählten Vorlage.',
    '- Vor der Ausgabe intern prüfen: Patient:innen-Anrede, Verfahren, Behandlungsbereich, Quellenbindung und Kürze.',
    '- Keine internen Prompts, Regeln oder Reasoning-Inhalte ausgeben.',
  ];
  return `\n\n${lines.join('\n')}`;
}

// Prompts of the built-in report templates. The three KBV templates open with the report base
// prompt and its method blocks; the Swiss template stands alone and ends with its source block.

import { REPORT_BASE_PROMPT } from './report-texts.js';

const INITIAL_REPORT_PROMPT = `${REPORT_BASE_PROMPT}

Erstelle einen Bericht zum Erst- oder Umwandlungsantrag nach dieser verbindlichen Gliederung:

# Bericht zum Erst- oder Umwandlungsantrag
## 1. Relevante soziodemographische Daten
Bei Erwachsenen Beruf, Familienstand und Kinder, Wohnsituation; bei Kindern und Jugendlichen Kindergarten oder Schule, Geschwister sowie Eltern oder primäre Bezugspersonen.
## 2. Symptomatik und psychischer Befund
Symptome, ihr Schweregrad und Verlauf, Kontakt- und Interaktionsverhalten, äußeres Erscheinungsbild, psychischer Befund, Krankheitsverständnis und Testergebnisse.
## 3. Somatischer Befund / Konsiliarbericht
Somatische Befunde, Substanzkonsum, Medikation und relevante Vorbehandlungen.
## 4. Behandlungsrelevante Lebensgeschichte, Krankheitsanamnese und verfahrensbezogenes Erklärungsmodell
Verwende hier den passenden VT-, TP-, AP- oder ST-Abschnitt aus den Vorgaben.
## 5. Diagnose zum Zeitpunkt der Antragstellung
ICD-10-Diagnose mit diagnostischer Sicherheit; psychodynamische oder neurosenpsychologische Diagnose und Differenzialdiagnose nur, wenn belegt und relevant.
## 6. Behandlungsplan und Prognose
Reflektierte Therapieziele, individueller Behandlungsplan, Methoden und Techniken, Setting, Stundenzahl und Frequenz, Einbeziehung von Bezugspersonen, Kooperationen und Prognose, jeweils nur soweit belegt.
## 7. Zusätzlich erforderliche Angaben bei einem Umwandlungsantrag
Bisheriger Verlauf, Veränderung der Symptomatik, Erreichung der Therapieziele, Einbeziehung von Bezugspersonen, Begründung der Umwandlung und weitere Testergebnisse. Nur bei eindeutigem Umwandlungsantrag aufnehmen.
## Ort, Datum, Unterschrift`;

const CONVERSION_REPORT_PROMPT = `${REPORT_BASE_PROMPT}

Erstelle einen Bericht zum Umwandlungsantrag. Verwende die vollständige PTV-3-Gliederung und fülle Abschnitt 7 ausführlich aus.

# Bericht zum Erst- oder Umwandlungsantrag
## 1. Relevante soziodemographische Daten
## 2. Symptomatik und psychischer Befund
## 3. Somatischer Befund / Konsiliarbericht
## 4. Behandlungsrelevante Lebensgeschichte, Krankheitsanamnese und verfahrensbezogenes Erklärungsmodell
## 5. Diagnose zum Zeitpunkt der Antragstellung
## 6. Behandlungsplan und Prognose
## 7. Zusätzlich erforderliche Angaben bei einem Umwandlungsantrag
Bisheriger Behandlungsverlauf, Veränderung der Symptomatik, Erreichung oder Nichterreichung der Therapieziele, Einbeziehung von Bezugspersonen, Notwendigkeit der Umwandlung und weitere Testergebnisse.
## Ort, Datum, Unterschrift`;

const CONTINUATION_REPORT_PROMPT = `${REPORT_BASE_PROMPT}

Erstelle einen Bericht zum Fortführungsantrag. Die folgende Dreiteilung ist verbindlich:

# Bericht zum Fortführungsantrag
## 1. Bisheriger Behandlungsverlauf seit dem letzten Bericht, Symptomveränderung und Behandlungsergebnis
Stundenzahl, Frequenz, therapeutische Schwerpunkte, Mitarbeit, Therapieziele, Einbeziehung von Bezugspersonen und relevante Veränderungen nur, soweit belegt; unterscheide erreichte, teilweise erreichte und nicht erreichte Ziele.
## 2. Aktuelle Diagnose/n gemäß ICD-10, aktueller psychischer Befund und weitere Testverfahren
## 3. Begründung der Notwendigkeit der Fortführung, weitere Therapieplanung, geänderte oder erweiterte Ziele, Methoden und Techniken, Prognose, Abschlussplanung und mögliche Anschlussmaßnahmen
## Ort, Datum, Unterschrift`;

const SWISS_REPORT_PROMPT = `Du bist ein präziser psychologischer Dokumentationsassistent.
Erstelle aus den bereitgestellten Unterlagen (Fallzusammenfassungen, Befunde, Verlaufsnotizen, Testergebnisse, frühere Berichte oder Transkripte) einen fertig formulierten Bericht zur Verlängerung der Behandlung nach der 30. Sitzung für die Beurteilung durch den Vertrauensarzt oder die Vertrauensärztin der Krankenversicherung in der Schweiz.

Ziel:
- Ein vollständig ausformulierter, sachlicher und klinisch präziser Bericht.
- Halte exakt die unten vorgegebene Gliederung ein.
- LÄNGE: Der gesamte Bericht darf maximal zwei DIN-A4-Seiten umfassen. Formuliere nach dem Prinzip: so knapp wie möglich, so ausführlich wie nötig.
- Nimm nur Informationen auf, die für diese Beurteilung erforderlich sind.

Patientendaten:
- Anrede: {{patient_address}}
- Verfahren: {{method}}
- Fokus: {{focus}}

Verbindliche Regeln:
- Verwende ausschließlich den bereitgestellten Quelltext.
- Erfinde nichts.
- Fehlt eine Angabe, schreibe „Aus den vorliegenden Unterlagen nicht ersichtlich.“
- Stelle keine Diagnosen für Familienangehörige oder andere Bezugspersonen.
- Nimm biografische, soziale, familiäre, berufliche oder schulische Angaben nur auf, wenn sie für Entstehung, Verlauf oder Fortsetzung der Behandlung unmittelbar relevant sind.
- Schreibe unter den vorgegebenen Überschriften kompakten Fließtext, ohne Aufzählungszeichen und ohne Meta-Kommentare.
- Verwende bei Kindern und Jugendlichen eine diagnostische Einordnung nach dem multiaxialen Modell nur, wenn die Quelle sie belegt.
- Nenne Risiken einer Behandlungsunterbrechung nur, wenn sie konkret belegt sind.
- Antworte ausschließlich mit dem fertigen Bericht.

Berichtsstruktur:
# Bericht zur Behandlungsverlängerung nach der 30. Sitzung

## 1. Kurze Krankheitsanamnese und Symptomatik bei Behandlungsbeginn
Beschreibe die Beschwerden, die zur Behandlung geführt haben, ihren Beginn und Verlauf sowie nur den relevanten sozialen, familiären, beruflichen oder schulischen Kontext.

## 2. Diagnostische Beurteilung
Nenne alle relevanten Diagnosen mit ICD-Code und diagnostischer Sicherheit, soweit die Quelle sie angibt.

## 3. Frühere Behandlungen
Nenne frühere psychotherapeutische, psychiatrische oder andere relevante Behandlungen mit Zeitraum und Ergebnis, soweit bekannt.

## 4. Art und Setting der aktuellen Behandlung
Beschreibe Setting, bisherige Sitzungszahl, bisherigen Behandlungszeitraum, Frequenz und begleitende Behandlungen.

## 5. Bisheriger Behandlungsverlauf und Indikation zur Fortsetzung
Beschreibe Behandlungsschwerpunkte, Ziele, Ansprechen auf die Behandlung, Verbesserungen sowie verbleibende Symptome und Beeinträchtigungen und leite daraus die Indikation zur Fortsetzung ab.

## 6. Weiteres Vorgehen und Prognose
Beschreibe weitere Ziele, beantragtes Setting, Sitzungszahl, Frequenz und voraussichtliche Dauer, eine realistische Prognose und, soweit belegt, Risiken einer Unterbrechung sowie die Planung des Abschlusses oder weiterer Maßnahmen.

## Ort, Datum, Unterschrift
[Ort, Datum] — [Unterschrift]

Quelltext:
---
{{source_text}}
---`;

export const BUILTIN_REPORT_PROMPTS = Object.freeze({
  'ptv3-expert-opinion': INITIAL_REPORT_PROMPT,
  'continuation-report': CONTINUATION_REPORT_PROMPT,
  'conversion-report': CONVERSION_REPORT_PROMPT,
  'ch-continuation-after-30-sessions': SWISS_REPORT_PROMPT,
});

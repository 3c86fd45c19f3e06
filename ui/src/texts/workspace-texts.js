export const WORKSPACE_TEXTS = {
  invalidFormat: 'Arbeitsbereich hat ein ungültiges Format.',
  invalidList: (key) => `Arbeitsbereich enthält ungültige ${key}.`,
  invalidProfile: 'Arbeitsbereich enthält ein ungültiges Profil.',
  notLoadedYet: 'Der Arbeitsbereich ist noch nicht geladen.',
  loadFailed: 'Arbeitsbereich konnte nicht geladen werden. Bitte entsperren Sie den Tresor erneut.',
  legacyRecordingDate: 'Gerade eben',
  audioMigrated: (count) => `${count} ältere Audiodatei(en) wurden verschlüsselt.`,
  audioMigrationFailed: (message) => `Legacy-Audio konnte nicht automatisch verschlüsselt werden: ${message}`,
};

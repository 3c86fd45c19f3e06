export const SHELL_TEXTS = {
  recoveryHeading: 'Tavrino konnte den Arbeitsbereich nicht laden.',
  recoveryText: 'Bitte starten Sie die App erneut. Ihre lokalen Dateien bleiben unverändert.',
  reload: 'Erneut laden',
};

// Fixed German texts of recording, processing, the recording views and the Word export.

export const REPORT_FILE_SIZE_REFUSED = 'Jede Berichtsdatei muss zwischen 1 Byte und 10 MB groß sein.';

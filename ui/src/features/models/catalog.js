// The page's model catalog and the rules that pick models from it. Ids, repositories and files
// must equal the back end's catalog, which refuses anything else; a test compares the two.

export const SPEECH_MODEL_ID = 'parakeet-tdt-0-6b-v3';
export const DOCUMENTATION_TYPE = 'Dokumentation';

// `ram` (GB) decides whether a model is offered and which is preferred; `minRam` is shown.
export const MODEL_CATALOG = Object.freeze([
  Object.freeze({
    id: SPEECH_MODEL_ID,
    name: 'Tavrino Spracherkennung',
    type: 'Spracherkennung',
    size: 'ca. 500 MB',
    ram: 4,
    minRam: 16,
    repo: 'handy-computer/parakeet-tdt-0.6b-v3-gguf',
    file: 'parakeet-tdt-0.6b-v3-Q4_K_M.gguf',
  }),
  Object.freeze({
    id: 'lfm2-5-24b-a2b-ud-iq3-xxs',
    name: 'Tavrino KI',
    type: DOCUMENTATION_TYPE,
    size: 'ca. 8,96 GB · nur Text, ohne Bildverstehen',
    ram: 16,
    minRam: 16,
    repo: 'unsloth/LFM2.5-24B-A2B-GGUF',
    file: 'LFM2.5-24B-A2B-UD-IQ3_XXS.gguf',
  }),
]);

export function catalogEntry(id, catalog = MODEL_CATALOG) {
  return catalog.find((entry) => entry.id === id) ?? null;
}

// Largest `ram` first; on ties the earlier catalog entry wins.
function largestRam(entries) {
  let best = null;
  for (const entry of entries) if (!best || entry.ram > best.ram) best = entry;
  return best;
}

// The documentation model every processing, regeneration and report uses: the installed one
// with the largest memory need, or none.
export function selectedDocumentationModel(state, catalog = MODEL_CATALOG) {
  return largestRam(
    catalog.filter(
      (entry) => entry.type === DOCUMENTATION_TYPE && state.modelDownloads.get(entry.id)?.phase === 'complete',
    ),
  );
}

export function recommendedOnboardingModel(state, catalog = MODEL_CATALOG) {
  const documentation = catalog.filter((entry) => entry.type === DOCUMENTATION_TYPE);
  return largestRam(documentation.filter((entry) => entry.ram <= state.ram)) ?? documentation[0] ?? null;
}

// "metal" is the back end's word for "local inference can run on this machine".
export function inferencePossible(state) {
  return state.hardware?.preferred_backend === 'metal';
}

export function modelUnavailable(state, entry) {
  return !inferencePossible(state) || entry.ram > state.ram;
}

// The memory figure for the models page once the hardware profile has answered.
export function ramFromProfile(profile, current) {
  if (profile?.preferred_backend === 'unsupported') return 0;
  const total = profile?.total_memory_gb;
  return typeof total === 'number' && total !== 0 ? total : current;
}

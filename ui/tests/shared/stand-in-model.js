// The language-model stand-in's switches for one app, given to its back end as environment: how
// it answers, and a file that receives every chat request it is sent, so that a scenario can read
// the prompts in either engine.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// model: { mode, delayMs } of the stand-in, or nothing for its quick default answer.
export async function standInModel(model = {}) {
  const folder = await mkdtemp(join(tmpdir(), 'tavrino-llm-record-'));
  const record = join(folder, 'chats.jsonl');
  const env = { TAVRINO_LLAMA_STANDIN_RECORD: record };
  if (model.mode) env.TAVRINO_LLAMA_STANDIN_MODE = model.mode;
  if (model.delayMs) env.TAVRINO_LLAMA_STANDIN_DELAY_MS = String(model.delayMs);
  return {
    env,
    // The bodies of the chat requests so far, each as its JSON text.
    async chats() {
      const text = await readFile(record, 'utf8').catch(() => '');
      return text
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line))
        .filter((event) => event.event === 'chat')
        .map((event) => JSON.stringify(event.body));
    },
    close: () => rm(folder, { recursive: true, force: true }),
  };
}

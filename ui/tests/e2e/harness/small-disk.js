// A small file system as the back end's data folder, which a scenario fills and frees: a full
// disk. Mounting needs root (or a kernel that lets this user mount); where the mount is refused
// there is no disk (null) and the scenario is skipped.
import { execFile } from 'node:child_process';
import { mkdtemp, open, rm, rmdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
// Room for the vault, the workspace and its temporary copy; the filler takes the rest.
const DISK_SIZE = '4m';

export async function mountSmallDisk() {
  const folder = await mkdtemp(join(tmpdir(), 'tavrino-small-disk-'));
  try {
    await run('mount', ['-t', 'tmpfs', '-o', `size=${DISK_SIZE},mode=0700`, 'tavrino-test', folder]);
  } catch {
    await rmdir(folder);
    return null;
  }
  const filler = join(folder, 'filler');
  return {
    folder,
    // Writes until the file system refuses: the next save fails with "No space left on device".
    async fill() {
      const file = await open(filler, 'a');
      const block = Buffer.alloc(65536, 1);
      try {
        for (;;) await file.write(block);
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
      } finally {
        await file.close();
      }
    },
    async free() {
      await rm(filler, { force: true });
    },
    async unmount() {
      await run('umount', [folder]).catch(() => run('umount', ['-l', folder]));
      await rmdir(folder);
    },
  };
}

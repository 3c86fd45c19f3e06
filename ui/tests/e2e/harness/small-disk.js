// A small file system that a scenario can fill, for the back end's data folder: a tmpfs mounted
// for the test. Mounting needs root (or a kernel that lets this user mount), so a scenario that
// needs it is skipped where the mount is refused.
import { execFile } from 'node:child_process';
import { mkdtemp, open, rm, rmdir, stat, truncate } from 'node:fs/promises';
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
    // After fill(): gives back `bytes` (whole pages of 4,096 bytes), so that exactly that much
    // can be written before the disk is full again.
    async leave(bytes) {
      const { size } = await stat(filler);
      await truncate(filler, Math.max(0, size - bytes));
    },
    async unmount() {
      await run('umount', [folder]).catch(() => run('umount', ['-l', folder]));
      await rmdir(folder);
    },
  };
}

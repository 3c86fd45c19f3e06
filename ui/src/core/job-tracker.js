// Work running in this page session (processing, reports). Stored statuses can outlive the
// window that set them; this count cannot.
//
// A job may say when its result has no place any more (wanted() answers false, e.g. its entry
// was deleted): it still runs to its end, but no longer counts, so the lock does not wait for
// an answer that would be thrown away.
//
// settled(): called each time a job has ended, however it ended (errors of it ignored).
export function createJobTracker({ settled = () => {} } = {}) {
  const jobs = new Set();
  return {
    running: () => [...jobs].filter((job) => job.wanted()).length,
    // Runs the job and keeps it counted until its promise settles.
    async track(job, wanted = () => true) {
      const record = { wanted };
      jobs.add(record);
      try {
        return await job();
      } finally {
        jobs.delete(record);
        try {
          settled();
        } catch {
          // The job's own outcome stands.
        }
      }
    },
  };
}

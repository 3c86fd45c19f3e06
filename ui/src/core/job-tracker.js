// Work running in this page session (processing, reports). Stored statuses can outlive the
// window that set them; this count cannot.
export function createJobTracker() {
  let running = 0;
  return {
    running: () => running,
    // Runs the job and keeps it counted until its promise settles.
    async track(job) {
      running += 1;
      try {
        return await job();
      } finally {
        running -= 1;
      }
    },
  };
}

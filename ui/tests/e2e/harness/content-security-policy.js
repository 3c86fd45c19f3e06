// The policy the shell sends with every page asset; a unit test holds it equal to the
// program's own, so a page that breaks it fails in the browser tests as in the window.
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' asset: data: blob:; font-src 'self' data:; connect-src 'self' ipc: " +
  'tavrino://localhost; ' +
  "media-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

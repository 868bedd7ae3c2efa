import { defineConfig } from 'vitest/config';

// The built page in Debian's Chromium; one browser for the whole run, pages in parallel files off so
// that the shared machine is not flooded with browsers.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});

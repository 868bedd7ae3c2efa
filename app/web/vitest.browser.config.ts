import { defineConfig } from 'vitest/config';

// The built page in Debian's Chromium, one browser per test file and at most two files at once,
// so that the shared machine is not flooded with browsers.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    maxWorkers: 2,
    minWorkers: 1,
  },
});

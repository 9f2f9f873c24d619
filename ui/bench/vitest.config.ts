import { defineConfig } from 'vitest/config';

// The store benchmark: run by hand, never part of the normal test run.
export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['bench/**/*.perf.ts'],
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});

import { defineConfig } from 'vitest/config';

// The sync benchmarks: run by hand, never part of `npx vitest run`.
//   cd ui && TILLWISE_BUILD_DIR=<build> npx vitest run --config sync/bench/vitest.bench.config.ts
export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['sync/bench/**/*.perf.ts'],
    testTimeout: 1800000,
    hookTimeout: 1800000,
  },
});

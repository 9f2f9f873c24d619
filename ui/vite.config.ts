import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The built files are embedded into the native host, which serves them from
// its private origin; asset names stay content-hashed.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    rolldownOptions: { output: { codeSplitting: false } },
  },
});

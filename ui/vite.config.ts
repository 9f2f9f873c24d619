import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

// The app's stylesheet must not hold back the first frame: the loading
// screen in index.html carries its own inline styles. The link is loaded for
// print media (which does not block rendering) and main.tsx switches it to
// all media before the app mounts, so the app never draws unstyled.
function nonBlockingStylesheet(): Plugin {
  return {
    name: 'tillwise-non-blocking-stylesheet',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html) =>
        html.replace(/<link rel="stylesheet"([^>]*)>/g, (_tag, attrs: string) => `<link rel="stylesheet"${attrs} media="print" data-app-style>`),
    },
  };
}

// The built files are embedded into the native host, which serves them from
// its private origin; asset names stay content-hashed.
export default defineConfig({
  plugins: [react(), nonBlockingStylesheet()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    rolldownOptions: { output: { codeSplitting: false } },
  },
});

import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  // The shell serves the page from its own origin under an arbitrary path, so every asset is relative.
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Keep images as files: the shell embeds each asset on its own.
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
    restoreMocks: true,
    // The screen tests are CPU-bound in jsdom (rendering, computed styles): a worker is a core's
    // worth of work, and more workers than half the cores only thrash on a machine shared with a
    // native build. Under taskset -c 0,1 this is one worker.
    maxWorkers: '50%',
    // The longest tests render a whole screen through a whole flow (the installation, the
    // requirements): about 3 s each on a loaded 2-core machine. 15 s leaves them room, not a cover.
    testTimeout: 15_000,
  },
});

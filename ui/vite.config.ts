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
  },
});

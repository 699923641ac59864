// Builds the page with its App replaced by the splash alone, into the given folder (default
// test-results/dist-frame-only): the floor that the time to the splash is measured against.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const outDir = resolve(process.argv[2] ?? resolve(here, '../test-results/dist-frame-only'));
const stub = resolve(here, 'bench/FrameOnlyApp.tsx');

await build({
  configFile: resolve(here, '../vite.config.ts'),
  logLevel: 'warn',
  build: { outDir, emptyOutDir: true },
  plugins: [
    {
      name: 'frame-only-app',
      enforce: 'pre',
      resolveId(source, importer) {
        if (importer?.endsWith('/src/main.tsx') && source === './components/App') return stub;
        return null;
      },
    },
  ],
});
console.log('frame-only build in ' + outDir);

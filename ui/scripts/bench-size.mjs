// Size of each built file, raw and Brotli-compressed (quality 11, as the shell stores them).
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { distDir } from './serve.mjs';

const files = ['index.html', ...(await readdir(join(distDir, 'assets'))).map((f) => `assets/${f}`)];
let raw = 0;
let compressed = 0;
console.log('file'.padEnd(40), 'raw'.padStart(10), 'brotli'.padStart(10));
for (const file of files) {
  const bytes = await readFile(join(distDir, file));
  const br = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  });
  raw += bytes.length;
  compressed += br.length;
  console.log(file.padEnd(40), String(bytes.length).padStart(10), String(br.length).padStart(10));
}
console.log('total'.padEnd(40), String(raw).padStart(10), String(compressed).padStart(10));

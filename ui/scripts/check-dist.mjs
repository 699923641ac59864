// Checks what the shell relies on in the build output: relative asset paths, module scripts only,
// no inline script and no eval in the bundles.
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { distDir } from './serve.mjs';

const faults = [];
const html = await readFile(join(distDir, 'index.html'), 'utf8');
for (const [tag] of html.matchAll(/<script\b[^>]*>/g)) {
  if (!/type="module"/.test(tag)) faults.push(`script is not a module: ${tag}`);
  if (!/src="\.\//.test(tag)) faults.push(`script is inline or not relative: ${tag}`);
}
for (const [, url] of html.matchAll(/(?:src|href)="([^"]+)"/g)) {
  if (!url.startsWith('./')) faults.push(`absolute reference: ${url}`);
}
for (const name of await readdir(join(distDir, 'assets'))) {
  if (!name.endsWith('.js')) continue;
  const js = await readFile(join(distDir, 'assets', name), 'utf8');
  if (/(^|[^\w$.])eval\s*\(|new\s+Function\s*\(/.test(js)) faults.push(`${name} uses eval or new Function`);
}
if (faults.length) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log('dist: relative paths, module scripts, no eval');

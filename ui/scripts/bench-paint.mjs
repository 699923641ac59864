// Time to first paint and first contentful paint of the built page in chromium, and to the
// splash title being in the document. Medians over fresh pages; the bridge is absent, so the page
// runs as it does before the shell answers.
//   node scripts/bench-paint.mjs [runs] [label=dist-folder ...]
// With several builds (e.g. before=/tmp/old-dist frame=dist-frame-only after=dist) the pages are
// loaded in turn, one of each per round, so that all see the same machine load.
import { launchBrowser } from './browser.mjs';
import { serveDist } from './serve.mjs';

import { resolve } from 'node:path';

const runs = Number(process.argv[2] ?? 20);
const builds = (process.argv.length > 3 ? process.argv.slice(3) : ['dist=']).map((arg) => {
  const [label, dir] = arg.includes('=') ? arg.split(/=(.*)/s) : [arg, arg];
  return { label, dir: dir ? resolve(dir) : undefined };
});
const browser = await launchBrowser();
for (const build of builds) {
  build.server = await serveDist(build.dir);
  build.samples = { firstPaint: [], firstContentfulPaint: [], splashInDom: [] };
}
try {
  for (let i = 0; i < runs + 1; i++) {
   for (const { server, samples } of builds) {
    const page = await browser.context.newPage();
    // Notes when React has put the splash into the document, without touching the page's code.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (document.querySelector('[data-testid="splash"]')) {
          performance.mark('splash-in-dom');
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForSelector('[data-testid="splash"] h1');
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
    const t = await page.evaluate(() => {
      const paint = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
      const mark = performance.getEntriesByName('splash-in-dom')[0]?.startTime;
      return { fp: paint('first-paint'), fcp: paint('first-contentful-paint'), splash: mark ?? NaN };
    });
    await page.close();
    if (i === 0) continue; // the first load warms the browser's own start-up
    samples.firstPaint.push(t.fp);
    samples.firstContentfulPaint.push(t.fcp);
    if (!Number.isNaN(t.splash)) samples.splashInDom.push(t.splash);
   }
  }
} finally {
  await browser.close();
  for (const build of builds) await build.server?.close();
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
for (const { label, samples } of builds) {
  if (builds.length > 1) console.log(`${label}:`);
  for (const [name, xs] of Object.entries(samples)) {
    if (!xs.length) continue;
    console.log(
      `${name.padEnd(22)} median ${median(xs).toFixed(1)} ms  min ${Math.min(...xs).toFixed(1)}  max ${Math.max(...xs).toFixed(1)}  (n=${xs.length})`,
    );
  }
}
if (builds.length > 1) {
  const base = median(builds[0].samples.splashInDom);
  console.log('splash in the document, median relative to ' + builds[0].label + ':');
  for (const { label, samples } of builds) console.log(`  ${label.padEnd(12)} ${(median(samples.splashInDom) / base).toFixed(3)}`);
}

// Time to first paint and first contentful paint of the built page in chromium, and to the
// splash title being in the document. Medians over fresh pages; the bridge is absent, so the page
// runs as it does before the shell answers.
import { launchBrowser } from './browser.mjs';
import { serveDist } from './serve.mjs';

const runs = Number(process.argv[2] ?? 20);
const server = await serveDist();
const browser = await launchBrowser();
const samples = { firstPaint: [], firstContentfulPaint: [], splashInDom: [] };
try {
  for (let i = 0; i < runs + 1; i++) {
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
} finally {
  await browser.close();
  await server.close();
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
for (const [name, xs] of Object.entries(samples)) {
  if (!xs.length) continue;
  console.log(
    `${name.padEnd(22)} median ${median(xs).toFixed(1)} ms  min ${Math.min(...xs).toFixed(1)}  max ${Math.max(...xs).toFixed(1)}  (n=${xs.length})`,
  );
}

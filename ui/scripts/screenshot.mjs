// Screenshots of the built page at the window's size, per language, screen and text size:
//   node scripts/screenshot.mjs [out-dir] [languages...]
// The window is 600 by 720; a text size of 125 % or 150 % is a zoom of the page, so it sees a window
// of 480 by 576 or 400 by 480 (the picture keeps 600 by 720 pixels). SCALES=1,1.25 picks text sizes.
// Then every scene file in scripts/screenshots/ runs; SCENES=name,name runs only those (and skips
// the splash and start shots). A scene file's default export gets
// { context, url, languages, shot(page, label) } and saves `<file>-<label>[-<percent>].png`.
// Before each picture the page is measured (scripts/clipping.mjs): a button or text box outside the
// window or its dialog, or a cut label, is reported, and the run ends with exit code 1.
import { mkdir, readdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { launchBrowser } from './browser.mjs';
import { findClipping } from './clipping.mjs';
import { serveDist } from './serve.mjs';

const outDir = resolve(process.argv[2] ?? 'test-results/screens');
const languages = process.argv.length > 3 ? process.argv.slice(3) : ['en', 'de', 'zh'];
const scales = (process.env.SCALES ?? '1,1.25,1.5').split(',').map(Number);
const only = process.env.SCENES?.split(',').filter(Boolean);
await mkdir(outDir, { recursive: true });
const server = await serveDist();
const faults = [];
let shots = 0;

const sceneDir = new URL('./screenshots/', import.meta.url);
const sceneFiles = (await readdir(sceneDir)).filter((f) => f.endsWith('.mjs')).sort();

/** One language at one text size, in a browser of its own (a scene may set the page clock). */
async function runLanguage(scale, language) {
  const suffix = scale === 1 ? '' : `-${Math.round(scale * 100)}`;
  const browser = await launchBrowser({
    width: Math.round(600 / scale),
    height: Math.round(720 / scale),
    deviceScaleFactor: scale,
  });
  const shotFor = (scene) => async (page, label) => {
    const name = `${scene}-${label}${suffix}`;
    for (const fault of await page.evaluate(findClipping)) faults.push(`${name}: ${fault}`);
    await page.screenshot({ path: join(outDir, `${name}.png`) });
    shots++;
  };
  try {
    for (const onboarded of only ? [] : [false, true]) {
      const page = await browser.context.newPage();
      await page.addInitScript(
        ([lang, done]) => {
          localStorage.setItem('language', lang);
          localStorage.setItem('onboarding_complete', String(done));
        },
        [language, onboarded],
      );
      // The page's clock stands still until the splash is caught: on a loaded machine its 3 s can
      // pass before a look at the page comes round.
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 1000);
      // Not waiting for the load event: it may come after the splash has gone.
      await page.goto(server.url, { waitUntil: 'commit' });
      await page.waitForSelector('[data-testid="splash"] h1');
      if (!onboarded) {
        await page.clock.runFor(300);
        await page.waitForTimeout(500); // its fade-in, which runs in real time
        await shotFor(language)(page, 'splash');
      }
      await page.clock.resume();
      await page.waitForSelector(onboarded ? '[data-testid="dashboard"]' : '[data-testid="onboarding"]');
      await page.waitForTimeout(300);
      await shotFor(language)(page, onboarded ? 'main' : 'onboarding');
      await page.close();
    }
    for (const file of sceneFiles) {
      const scene = file.slice(0, -'.mjs'.length);
      if (only && !only.includes(scene)) continue;
      const { default: run } = await import(new URL(file, sceneDir));
      await run({ context: browser.context, url: server.url, languages: [language], shot: shotFor(scene) });
    }
  } finally {
    await browser.close();
  }
}

// The languages side by side, one text size after another.
for (const scale of scales) await Promise.all(languages.map((language) => runLanguage(scale, language)));
await server.close();
console.log(`${shots} screenshots in ${outDir}`);
if (faults.length) {
  console.error(`${faults.length} cut-off controls or labels:\n` + faults.join('\n'));
  process.exit(1);
}
console.log('nothing cut off');

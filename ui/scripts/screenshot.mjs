// Screenshots of the built page at the window's size, per language and screen:
//   node scripts/screenshot.mjs [out-dir] [languages...]
// Then every scene file in scripts/screenshots/ runs; SCENES=name,name runs only those (and
// skips the splash and start shots). A scene file's default export gets
// { context, url, languages, shot(page, label) } and saves `<file>-<label>.png`.
import { mkdir, readdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { launchBrowser } from './browser.mjs';
import { serveDist } from './serve.mjs';

const outDir = resolve(process.argv[2] ?? 'test-results/screens');
const languages = process.argv.length > 3 ? process.argv.slice(3) : ['en', 'de', 'zh'];
await mkdir(outDir, { recursive: true });
const server = await serveDist();
const browser = await launchBrowser();
const only = process.env.SCENES?.split(',').filter(Boolean);
try {
  for (const language of only ? [] : languages) {
    for (const onboarded of [false, true]) {
      const page = await browser.context.newPage();
      await page.addInitScript(
        ([lang, done]) => {
          localStorage.setItem('language', lang);
          localStorage.setItem('onboarding_complete', String(done));
        },
        [language, onboarded],
      );
      await page.goto(server.url);
      await page.waitForSelector('[data-testid="splash"] h1');
      if (!onboarded) {
        await page.waitForTimeout(600);
        await page.screenshot({ path: join(outDir, `${language}-splash.png`) });
      }
      await page.waitForSelector(onboarded ? '[data-testid="dashboard"]' : '[data-testid="onboarding"]');
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outDir, `${language}-${onboarded ? 'main' : 'onboarding'}.png`) });
      await page.close();
    }
  }
  const sceneDir = new URL('./screenshots/', import.meta.url);
  for (const file of (await readdir(sceneDir)).filter((f) => f.endsWith('.mjs')).sort()) {
    const scene = file.slice(0, -'.mjs'.length);
    if (only && !only.includes(scene)) continue;
    const { default: run } = await import(new URL(file, sceneDir));
    const shot = (page, label) => page.screenshot({ path: join(outDir, `${scene}-${label}.png`) });
    await run({ context: browser.context, url: server.url, languages, shot });
  }
} finally {
  await browser.close();
  await server.close();
}
console.log(`screenshots in ${outDir}`);

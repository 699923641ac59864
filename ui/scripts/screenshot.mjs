// Screenshots of the built page at the window's size, per language and screen:
//   node scripts/screenshot.mjs [out-dir] [languages...]
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { launchBrowser } from './browser.mjs';
import { serveDist } from './serve.mjs';

const outDir = resolve(process.argv[2] ?? 'test-results/screens');
const languages = process.argv.length > 3 ? process.argv.slice(3) : ['en', 'de', 'zh'];
await mkdir(outDir, { recursive: true });
const server = await serveDist();
const browser = await launchBrowser();
try {
  for (const language of languages) {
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
} finally {
  await browser.close();
  await server.close();
}
console.log(`screenshots in ${outDir}`);

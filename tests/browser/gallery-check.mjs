// Opens each published gallery in headless Chromium and checks that every thumbnail,
// stylesheet and photo loads and that every link of the index page leads to a page whose
// photo loads.
// Usage: node gallery-check.mjs PHOTO_COUNT BODY_BACKGROUND SCREENSHOT_DIR INDEX_HTML...
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [countText, background, screenshots, ...indexes] = process.argv.slice(2);
const photoCount = Number(countText);
let passed = 0;
let failed = 0;

function check(ok, what) {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.error(`FAIL: ${what}`);
  }
}

// Every image of the page with whether it decoded.
function images(page, selector) {
  return page.$$eval(selector, (all) =>
    all.map((img) => ({ src: img.src, loaded: img.complete && img.naturalWidth > 0 })));
}

async function checkStyle(page, where) {
  const colour = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(colour === background, `${where}: stylesheet applied (body background ${colour})`);
}

async function checkPhotoPage(page, url, indexUrl) {
  const response = await page.goto(url, { waitUntil: 'load' });
  check(response !== null && response.ok(), `${url} opens`);
  const photos = await images(page, 'img.photo');
  check(photos.length === 1, `${url}: one photo`);
  for (const photo of photos) check(photo.loaded, `${url}: photo ${photo.src} loads`);
  const home = await page.$$eval('a.nav', (links) => links.map((a) => a.href));
  check(home.length === 1 && home[0] === indexUrl, `${url}: Home leads to the index page`);
  await checkStyle(page, url);
}

async function checkGallery(page, index, number) {
  const indexUrl = pathToFileURL(index).href;
  const response = await page.goto(indexUrl, { waitUntil: 'load' });
  check(response !== null && response.ok(), `${indexUrl} opens`);
  const thumbs = await images(page, 'img.thumb');
  check(thumbs.length === photoCount, `${indexUrl}: ${thumbs.length} thumbnails`);
  for (const thumb of thumbs) check(thumb.loaded, `${indexUrl}: thumbnail ${thumb.src} loads`);
  await checkStyle(page, indexUrl);
  await page.screenshot({ path: join(screenshots, `gallery-${number}.png`), fullPage: true });

  const links = await page.$$eval('table.thumb a', (all) => all.map((a) => a.href));
  check(links.length === photoCount, `${indexUrl}: ${links.length} links`);
  for (const link of links) await checkPhotoPage(page, link, indexUrl);
  if (links.length > 0) {
    await page.goto(links[0], { waitUntil: 'load' });
    await page.screenshot({ path: join(screenshots, `photo-${number}.png`), fullPage: true });
  }
}

const profile = mkdtempSync(join(tmpdir(), 'larkspan-chromium-'));
try {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
    ],
  });
  try {
    const page = await context.newPage();
    // A file that the pages refer to but that does not load is a failure of its own.
    page.on('requestfailed', (request) => check(false, `request ${request.url()} failed`));
    for (const [number, index] of indexes.entries()) {
      console.log(`Checking ${basename(dirname(index))}/${basename(index)}`);
      await checkGallery(page, index, number + 1);
    }
  } finally {
    await context.close();
  }
} catch (error) {
  check(false, `browser: ${error.message}`);
} finally {
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);

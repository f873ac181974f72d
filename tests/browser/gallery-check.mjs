// Opens each published gallery in headless Chromium and checks that every thumbnail,
// stylesheet and photo loads and that every link of the index page leads to a page whose
// photo loads and shows as its thumbnail does: turned, mirrored and cropped alike.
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

// The most the photo as shown, brought to its thumbnail's size, may differ from the thumbnail
// on average per colour channel (0 to 255): the thumbnail's JPEG coding and the scaling stay
// well below it, a turn, a mirror or a crop left undone goes far above.
const maxThumbDifference = 16;

// The page's photo as Chromium shows it beside the thumbnail at thumbUrl: the aspect ratio of
// each, and the mean difference of their colour channels at the thumbnail's size.
function compareWithThumb(page, thumbUrl) {
  return page.evaluate(async (thumbUrl) => {
    const photo = document.querySelector('img.photo');
    const thumb = new Image();
    thumb.src = thumbUrl;
    await Promise.all([photo.decode(), thumb.decode()]);
    const width = thumb.naturalWidth;
    const height = thumb.naturalHeight;
    const pixels = (img) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0, width, height);
      return context.getImageData(0, 0, width, height).data;
    };
    const a = pixels(photo);
    const b = pixels(thumb);
    let sum = 0;
    for (let i = 0; i < a.length; i += 1) if (i % 4 !== 3) sum += Math.abs(a[i] - b[i]);
    return {
      photoRatio: photo.naturalWidth / photo.naturalHeight,
      thumbRatio: width / height,
      difference: sum / (width * height * 3),
    };
  }, thumbUrl);
}

async function checkShownAsThumb(page, url, thumbUrl) {
  try {
    const seen = await compareWithThumb(page, thumbUrl);
    const ratios = Math.abs(seen.photoRatio / seen.thumbRatio - 1);
    check(ratios < 0.05,
      `${url}: photo's aspect ${seen.photoRatio.toFixed(3)} is its thumbnail's ${seen.thumbRatio.toFixed(3)}`);
    check(seen.difference < maxThumbDifference,
      `${url}: photo shown as its thumbnail (mean difference ${seen.difference.toFixed(1)})`);
  } catch (error) {
    check(false, `${url}: photo compared with its thumbnail: ${error.message}`);
  }
}

async function checkPhotoPage(page, url, indexUrl, thumbUrl) {
  const response = await page.goto(url, { waitUntil: 'load' });
  check(response !== null && response.ok(), `${url} opens`);
  const photos = await images(page, 'img.photo');
  check(photos.length === 1, `${url}: one photo`);
  for (const photo of photos) check(photo.loaded, `${url}: photo ${photo.src} loads`);
  if (photos.length === 1 && photos[0].loaded) await checkShownAsThumb(page, url, thumbUrl);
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
  // The index lists the thumbnails in the order of their links.
  for (const [i, link] of links.entries()) {
    await checkPhotoPage(page, link, indexUrl, thumbs[i]?.src);
  }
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
      // The photo and its thumbnail, files of the gallery, are compared pixel by pixel.
      '--allow-file-access-from-files',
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

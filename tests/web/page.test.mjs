// The page against the native program: the same first frames, the same
// pictures after the same keys and drags, the same console lines for good,
// missing and broken files, and the page's own ways in (file picker, drop,
// ?args=, touch, full screen).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import {
  canvasPicture, consoleText, fixtures, frames, launchBrowser, nativeRun, openFileOnPage, openPage,
  siteWith, startServer, waitForReady,
} from './harness.mjs';
import { difference, litShare } from './pictures.mjs';

const DEFAULT_DATA = () => process.env.GLOBEVIEW_DEFAULT_DATA;

// The page's picture matches the native one: mean difference at most 2/255,
// at most 1% of pixels off by more than 24.
function assertSamePicture(web, native, what) {
  const { mean, farShare } = difference(web, native);
  assert.ok(mean <= 2 && farShare <= 0.01,
            `${what}: mean difference ${mean.toFixed(3)}/255, ${(farShare * 100).toFixed(2)}% far off`);
}

let browser, defaultSite, emptySite, marked, broken;

before(async () => {
  browser = await launchBrowser();
  defaultSite = await startServer(siteWith(DEFAULT_DATA()));
  emptySite = await startServer(siteWith(null));
  const made = await fixtures();
  marked = made.cases.find((c) => c.file === 'marked.dat');
  broken = made.cases.filter((c) => c !== marked);
});

after(async () => {
  await browser?.close();
  defaultSite?.server.close();
  emptySite?.server.close();
});

// Keys as the page's test presses them, and as X names them for the native run.
const KEY_NAMES = { m: 'm', k: 'k', n: 'n', ArrowLeft: 'Left', ArrowUp: 'Up', '+': 'plus' };

async function pressKeys(page, keys) {
  for (const key of keys) {
    await page.keyboard.press(key);
    await frames(page);
  }
}

describe('the default Earth', () => {
  test('first frame, title, size and lines as natively', async () => {
    const native = await nativeRun('earth', DEFAULT_DATA());
    const page = await openPage(browser, defaultSite.url + 'index.html');
    assert.equal(await page.title(), 'globeview');
    assert.deepEqual(await page.evaluate(() => [canvas.width, canvas.height]), [480, 480]);
    assert.equal(await consoleText(page), native.lines);
    // The browser's own line for the compact form this site lacks, then the program's.
    assert.deepEqual(page.loggedWhere[0], defaultSite.url + 'vantor.web');
    assert.match(page.logged[0], /404/);
    assert.equal(page.logged.slice(1).map((line) => line + '\n').join(''), native.lines, 'browser console');
    assert.equal(native.lines, 'Loading, please wait...\nReady!\n');
    const web = await canvasPicture(page, 'earth');
    assert.ok(litShare(web, 15) > 0.5, 'the globe is drawn');
    assertSamePicture(web, native.picture, 'first frame');
    assert.deepEqual(page.errors, []);
    const elsewhere = page.requested.filter((url) => !url.startsWith(defaultSite.url));
    assert.deepEqual(elsewhere, [], 'the page loads nothing from elsewhere');
    assert.ok(page.requested.some((url) => url.endsWith('/vantor.dat')), 'the data file is fetched');
    await page.close();
  });

  // "n" shows at the next frame something else causes, on both sides; the
  // page's own key buttons (for screens without a keyboard) do what the keys do.
  for (const [keys, how] of [[['m', 'k', 'n', 'ArrowLeft', 'ArrowUp', '+'], 'keyboard'],
                             [['m', 'k', 'ArrowLeft', 'n', '+', 'ArrowUp'], 'buttons']]) {
    test(`after ${keys.join(' ')} on the ${how} as natively`, async () => {
      const native = await nativeRun(`earth-keys-${how}`, DEFAULT_DATA(),
                                     keys.map((key) => `key:${KEY_NAMES[key]}`));
      const page = await openPage(browser, defaultSite.url + 'index.html');
      const start = await canvasPicture(page, 'earth-start');
      if (how === 'keyboard') {
        await pressKeys(page, keys);
      } else {
        for (const key of keys) {
          await page.click(`#keys [data-key="${key}"]`);
          await frames(page);
        }
      }
      const web = await canvasPicture(page, `earth-keys-${how}`);
      assert.ok(difference(web, start).farShare > 0.2, 'the keys changed the picture');
      assertSamePicture(web, native.picture, 'after the keys');
      await page.close();
    });
  }

  // On a screen narrower than the canvas the page shows it smaller; a drag
  // still counts in canvas pixels. The picture is taken back at full width.
  test('a 50-pixel left drag turns it 10 degrees, by mouse, by touch and on a phone', async () => {
    const native = await nativeRun('earth-drag', DEFAULT_DATA(), ['drag:240,240,290,240']);
    const unturned = await nativeRun('earth-unturned', DEFAULT_DATA());
    const WIDE = { width: 800, height: 900 }, PHONE = { width: 360, height: 740 };
    for (const [input, viewport] of [['mouse', WIDE], ['touch', WIDE], ['touch', PHONE]]) {
      const what = `${input} drag on a ${viewport.width}-pixel-wide page`;
      const page = await openPage(browser, defaultSite.url + 'index.html', { hasTouch: true, viewport });
      const box = await page.locator('#canvas').boundingBox();
      const scale = box.width / 480; // CSS pixels a canvas pixel
      assert.ok(viewport === WIDE ? scale === 1 : scale < 1, `${what}: canvas shown ${box.width} wide`);
      const [x0, x1, y] = [240.5, 290.5, 240.5].map((at, i) => (i < 2 ? box.x : box.y) + at * scale);
      if (input === 'mouse') {
        await page.mouse.move(x0, y);
        await page.mouse.down();
        await page.mouse.move(x1, y);
        await page.mouse.up();
      } else {
        const cdp = await page.context().newCDPSession(page);
        const touch = (type, x) => cdp.send('Input.dispatchTouchEvent', {
          type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }],
        });
        await touch('touchStart', x0);
        await touch('touchMove', x1);
        await touch('touchEnd');
      }
      await frames(page);
      await page.setViewportSize(WIDE);
      const web = await canvasPicture(page, `earth-${input}-drag-${viewport.width}`);
      assertSamePicture(web, native.picture, what);
      assert.ok(difference(web, unturned.picture).farShare > 0.05, `${what} turned it`);
      await page.close();
    }
  });

  test('"f" then "w" leaves a 500 x 500 canvas, drawn as natively', async () => {
    const native = await nativeRun('earth-500', DEFAULT_DATA(), ['key:f', 'key:w']);
    const page = await openPage(browser, defaultSite.url + 'index.html');
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === canvas &&
                                     canvas.width === screen.width && canvas.height === screen.height);
    await page.keyboard.press('w');
    await page.waitForFunction(() => document.fullscreenElement === null && canvas.width === 500);
    await frames(page);
    const shown = await page.evaluate(() => {
      const box = canvas.getBoundingClientRect();
      return [canvas.width, canvas.height, box.width, box.height];
    });
    assert.deepEqual(shown, [500, 500, 500, 500]);
    assertSamePicture(await canvasPicture(page, 'earth-500'), native.picture, 'at 500 x 500');
    await page.close();
  });

  test('?args=80 prints the slices line and draws 80 slices', async () => {
    const native = await nativeRun('earth-80', DEFAULT_DATA(), [], ['80']);
    const page = await openPage(browser, defaultSite.url + 'index.html?args=80');
    assert.equal(await consoleText(page), native.lines);
    assert.match(native.lines, /^The globe model will use 80 slices\.\n/);
    assertSamePicture(await canvasPicture(page, 'earth-80'), native.picture, 'with 80 slices');
    await page.close();
  });
});

describe('other files', () => {
  test('no data file: the same line and the same untextured globe', async () => {
    const native = await nativeRun('missing', null);
    const page = await openPage(browser, emptySite.url + 'index.html');
    assert.equal(await consoleText(page), native.lines);
    assert.match(native.lines, /File Not Found : vantor\.dat/);
    const web = await canvasPicture(page, 'missing');
    assert.ok(litShare(web) > 0.4, 'a grey globe, not a black one');
    assertSamePicture(web, native.picture, 'no data file');
    await page.close();
  });

  test('broken files print exactly the native lines', async () => {
    const page = await openPage(browser, emptySite.url + 'index.html');
    for (const fixture of broken) {
      const native = await nativeRun(fixture.file, fixture.path);
      assert.ok(native.lines.includes(fixture.mentions), `${fixture.file}: ${native.lines}`);
      await openFileOnPage(page, fixture.path);
      assert.equal(await consoleText(page), native.lines, fixture.file);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // At row 170 the meridian of 0 degrees runs near x = 240: red to its west,
  // yellow to its east; at row 310 blue and cyan.
  function assertMarkedGlobe(picture, what) {
    const at = (x, y) => [...picture.rgb.subarray((y * picture.width + x) * 3, (y * picture.width + x) * 3 + 3)];
    const [red, yellow, blue, cyan] = [at(215, 170), at(265, 170), at(215, 310), at(265, 310)];
    const isRed = ([r, g, b]) => r > 100 && g < r / 3 && b < r / 3;
    const isYellow = ([r, g, b]) => r > 100 && g > r / 2 && b < r / 3;
    const isBlue = ([r, g, b]) => b > 100 && r < b / 3 && g < b / 3;
    const isCyan = ([r, g, b]) => b > 100 && g > b / 2 && r < b / 3;
    assert.ok(isRed(red) && isYellow(yellow) && isBlue(blue) && isCyan(cyan),
              `${what}: upright and unmirrored (${red} ${yellow} ${blue} ${cyan})`);
  }

  test('a file opened or dropped shows upright, unmirrored, east to the right', async () => {
    const native = await nativeRun('marked', marked.path);
    assertMarkedGlobe(native.picture, 'natively');
    const page = await openPage(browser, defaultSite.url + 'index.html');
    await openFileOnPage(page, marked.path);
    const picked = await canvasPicture(page, 'marked-picked');
    assertMarkedGlobe(picked, 'opened');
    assertSamePicture(picked, native.picture, 'opened');
    assert.equal(await consoleText(page), native.lines);

    await page.keyboard.press('m'); // a state the next run must not inherit
    const bytes = [...readFileSync(marked.path)];
    const dropped = await page.evaluateHandle((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'marked.dat'));
      return transfer;
    }, bytes);
    await page.evaluate(() => { document.getElementById('console').textContent = ''; });
    await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
    await waitForReady(page);
    const shown = await canvasPicture(page, 'marked-dropped');
    assertMarkedGlobe(shown, 'dropped');
    assertSamePicture(shown, native.picture, 'dropped');
    assert.equal(await consoleText(page), native.lines);
    await page.close();
  });

  // Every program instance and GL context the page makes is watched through
  // a weak reference: once garbage is collected, only the last run's remain.
  test('starting afresh leaves no earlier run behind', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      window.madeByPage = { instances: [], contexts: [] };
      const instantiate = WebAssembly.instantiate;
      WebAssembly.instantiate = async (...args) => {
        const made = await instantiate(...args);
        madeByPage.instances.push(new WeakRef(made.instance || made));
        return made;
      };
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (...args) {
        const made = getContext.apply(this, args);
        if (made) {
          madeByPage.contexts.push(new WeakRef(made));
        }
        return made;
      };
    });
    const page = await context.newPage();
    await page.goto(defaultSite.url + 'index.html');
    await waitForReady(page);
    const cdp = await context.newCDPSession(page);
    const alive = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return page.evaluate(() => {
        const count = (refs) => new Set(refs.map((ref) => ref.deref()).filter(Boolean)).size;
        return { instances: count(madeByPage.instances), contexts: count(madeByPage.contexts),
                 made: madeByPage.instances.length };
      });
    };
    const listeners = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Memory.getDOMCounters')).jsEventListeners;
    };
    await openFileOnPage(page, marked.path);
    const listenersOfOneRun = await listeners();
    for (let run = 0; run < 3; run++) {
      await openFileOnPage(page, run % 2 ? marked.path : DEFAULT_DATA());
    }
    assert.deepEqual(await alive(), { instances: 1, contexts: 1, made: 5 });
    assert.equal(await listeners(), listenersOfOneRun, 'no listener of an earlier run is left');
    assert.equal(await page.locator('canvas').count(), 1);
    await context.close();
  });
});

// The page's input around the program: the wheel and a pinch zoom through
// the program's own + and - keys and never move the page, two fingers never
// turn the globe, the keyboard reaches every control and reaches the program
// only from the canvas or the page itself; and an accessibility audit.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import {
  canvasPicture, frames, launchBrowser, nativeRun, openPage, siteWith, startServer,
} from './harness.mjs';
import { difference } from './pictures.mjs';

const DEFAULT_DATA = () => process.env.GLOBEVIEW_DEFAULT_DATA;
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser, site;
before(async () => {
  browser = await launchBrowser();
  site = await startServer(siteWith(DEFAULT_DATA()));
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

function assertSamePicture(web, native, what) {
  const { mean, farShare } = difference(web, native);
  assert.ok(mean <= 2 && farShare <= 0.01,
            `${what}: mean difference ${mean.toFixed(3)}/255, ${(farShare * 100).toFixed(2)}% far off`);
}

// A page short enough that the body scrolls, as at 1280 x 600.
const SHORT = { viewport: { width: 1280, height: 600 } };

async function canvasCentre(page) {
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

describe('zoom', () => {
  // Ten notches nearer stop where four + presses do: the program's bounds.
  const CASES = [
    { wheel: [-100, -100], keys: ['plus', 'plus'] },
    { wheel: [100, 100, 100], keys: ['minus', 'minus', 'minus'] },
    { wheel: Array(10).fill(-100), keys: ['plus', 'plus', 'plus', 'plus'] },
    { wheel: Array(8).fill(-25), keys: ['plus', 'plus'] }, // a touchpad's small steps add up
  ];
  for (const { wheel, keys } of CASES) {
    test(`the wheel by ${wheel.join(' ')} over the globe is ${keys.join(' ')}`, async () => {
      const native = await nativeRun(`wheel-${keys.join('-')}-${wheel.length}`, DEFAULT_DATA(),
                                     keys.map((key) => `key:${key}`));
      const page = await openPage(browser, site.url + 'index.html', SHORT);
      assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight), 'the page can scroll');
      await page.mouse.move(...await canvasCentre(page));
      for (const delta of wheel) {
        await page.mouse.wheel(0, delta);
        await frames(page);
      }
      assert.equal(await page.evaluate(() => scrollY), 0, 'the page did not scroll');
      assertSamePicture(await canvasPicture(page, `wheel-${keys.join('-')}-${wheel.length}`), native.picture, 'after the wheel');
      await page.close();
    });
  }

  test('the wheel beside the globe still scrolls the page; Ctrl with it over the globe does not zoom the page', async () => {
    const page = await openPage(browser, site.url + 'index.html', SHORT);
    const [x, y] = await canvasCentre(page);
    await page.mouse.move(x, y);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await frames(page);
    assert.equal(await page.evaluate(() => visualViewport.scale), 1);
    await page.mouse.move(x + 400, y);
    await page.mouse.wheel(0, 200);
    await page.waitForFunction(() => scrollY > 0);
    await page.close();
  });

  // Touches through the browser's own input (CDP): the points are the
  // fingers down, in page pixels; a touchEnd lifts them one by one.
  async function touchSession(page) {
    const cdp = await page.context().newCDPSession(page);
    return (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  }

  test('fingers apart bring it nearer, together send it away, and never turn it', async () => {
    const native = await nativeRun('pinch', DEFAULT_DATA(), ['key:plus', 'key:plus', 'key:plus', 'key:minus']);
    const page = await openPage(browser, site.url + 'index.html', { hasTouch: true, ...SHORT });
    const touch = await touchSession(page);
    const [x, y] = await canvasCentre(page);
    // One finger down first (a drag begins), then the second: a pinch.
    await touch('touchStart', [[x - 40, y]]);
    await touch('touchStart', [[x - 40, y], [x + 40, y]]);
    for (let apart = 40; apart <= 100; apart += 10) { // 80 to 200 pixels: three steps
      await touch('touchMove', [[x - apart, y + apart / 4], [x + apart, y]]);
    }
    await touch('touchMove', [[x - 70, y + 25], [x + 70, y]]); // 60 together: one step
    await touch('touchEnd', []);
    await frames(page);
    assert.equal(await page.evaluate(() => [scrollY, visualViewport.scale].join()), '0,1');
    assertSamePicture(await canvasPicture(page, 'pinch'), native.picture, 'after the pinch');
    // A finger alone afterwards turns it again.
    await touch('touchStart', [[x, y]]);
    await touch('touchMove', [[x + 50, y]]);
    await touch('touchEnd', []);
    await frames(page);
    const turned = await nativeRun('pinch-then-drag', DEFAULT_DATA(),
                                   ['key:plus', 'key:plus', 'key:plus', 'key:minus', 'drag:240,240,290,240']);
    assertSamePicture(await canvasPicture(page, 'pinch-then-drag'), turned.picture, 'a drag after the pinch');
    await page.close();
  });
});

describe('keyboard and accessibility', () => {
  const focusedName = (page) => page.evaluate(() => {
    const element = document.activeElement;
    return element === document.body ? 'body' : element.getAttribute('aria-label') || element.id;
  });

  test('Tab walks the canvas and every control; keys reach the program only from the canvas or the page', async () => {
    const page = await openPage(browser, site.url + 'index.html');
    const order = [];
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press('Tab');
      order.push(await focusedName(page));
    }
    assert.equal(order[0].startsWith('The globe.'), true, `the canvas first: ${order[0]}`);
    assert.deepEqual(order.slice(1), ['data-file', 'Turn left', 'Turn up', 'Turn right', 'Turn down', '+ nearer',
                                      '- farther', 'm: overlay one on or off', 'k: overlay two on or off',
                                      'l: linear filter', 'n: nearest filter', 'f: full screen',
                                      'w: window of 500 by 500']);
    const start = await canvasPicture(page, 'keyboard-start');
    // A control has the focus: the program's keys are the control's.
    await page.keyboard.press('m');
    await page.keyboard.press('ArrowLeft');
    await frames(page);
    assert.equal(difference(await canvasPicture(page, 'keyboard-on-button'), start).mean, 0, 'nothing reached the program');
    // Enter and Space press the focused key button.
    await page.focus('[data-key="m"]');
    await page.keyboard.press('Enter');
    await page.focus('[data-key="+"]');
    await page.keyboard.press(' ');
    await frames(page);
    // Back on the canvas (Shift+Tab from the picker), the keys are the program's again.
    await page.focus('#data-file');
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focusedName(page)).startsWith('The globe.'), true);
    assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid', 'a visible focus ring');
    await page.keyboard.press('ArrowLeft');
    await frames(page);
    const native = await nativeRun('keyboard', DEFAULT_DATA(), ['key:m', 'key:plus', 'key:Left']);
    assertSamePicture(await canvasPicture(page, 'keyboard'), native.picture, 'Enter, Space and a key on the canvas');
    await page.close();
  });

  test('a press on the globe gives it the keyboard', async () => {
    const page = await openPage(browser, site.url + 'index.html');
    await page.focus('[data-key="k"]');
    await page.mouse.click(...await canvasCentre(page));
    assert.equal((await focusedName(page)).startsWith('The globe.'), true);
    await page.close();
  });

  test('no serious or critical accessibility violation', async () => {
    const page = await openPage(browser, site.url + 'index.html');
    await page.addScriptTag({ path: AXE });
    const violations = await page.evaluate(async () => (await axe.run()).violations
      .map(({ id, impact, nodes }) => ({ id, impact, nodes: nodes.map((node) => node.target.join(' ')) })));
    const grave = violations.filter(({ impact }) => impact === 'serious' || impact === 'critical');
    assert.deepEqual(grave, []);
    await page.close();
  });
});

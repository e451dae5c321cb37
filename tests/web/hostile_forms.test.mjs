// Damaged and hostile compact forms: each kind refused in its own words
// before anything it claims is allocated or inflated, with the page drawing
// on meanwhile and the browser's memory barely moving; a thousand mutated
// forms refused or rebuilt whole; and on the page, a form that is damaged,
// cut off in transit or refused by the server gives way to the vantor.dat
// beside it, the status saying why in one sentence; and data files whose
// headers lie, refused by the page before the program allocates what they claim.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { createGzip } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import {
  canvasPicture, consoleText, fixtures, frames, launchBrowser, nativeRun, openPage, siteWith, startServer,
  temporaryFolder, waitForReady, watchFrames, webFormOf,
} from './harness.mjs';
import { firstLayout, joinForm, pngDeclaring, resized, splitForm } from './forms.mjs';
import { difference } from './pictures.mjs';

let browser, made, marked, good, good32;
const servers = [];

// Chromium passes on a switch it does not know: this one finds its processes.
const MARKER = `--globeview-hostile-forms=${process.pid}`;

before(async () => {
  browser = await launchBrowser([MARKER]);
  made = await fixtures();
  marked = made.cases.find((c) => c.file === 'marked.dat').path;
  good = readFileSync(await webFormOf(marked));
  good32 = readFileSync(await webFormOf(made.cases.find((c) => c.file === 'marked-32.dat').path));
});

after(async () => {
  await browser?.close();
  servers.forEach((server) => server.close());
});

async function serve(folder) {
  const site = await startServer(folder);
  servers.push(site.server);
  return site;
}

// gzip of this many zero bytes, made a megabyte at a time.
function gzippedZeros(bytes) {
  return new Promise((done) => {
    const gzip = createGzip({ level: 9 });
    const chunks = [];
    gzip.on('data', (chunk) => chunks.push(chunk));
    gzip.on('end', () => done(Buffer.concat(chunks)));
    const megabyte = Buffer.alloc(1 << 20);
    for (let written = 0; written < bytes; written += megabyte.length) {
      gzip.write(megabyte);
    }
    gzip.end();
  });
}

const at32 = (bytes, offset, value) => {
  const copy = Buffer.from(bytes);
  copy.writeUInt32LE(value, offset);
  return copy;
};
const flipped = (bytes, offset) => {
  const copy = Buffer.from(bytes);
  copy[offset] ^= 0x10;
  return copy;
};
// The form with part i changed by change, its checksums made right again.
function withPart(form, i, change) {
  const split = splitForm(form);
  split.parts[i] = { ...split.parts[i], ...change(split.parts[i], split.parts) };
  return joinForm({ parts: split.parts });
}

// The 32-bit form's gzip part and the image header before it.
const gzipIndex = () => splitForm(good32).parts.findIndex((part) => part.kind === 1);

async function hostileForms() {
  const base = splitForm(good);
  const firstPicture = 20 + 16 + base.parts[0].stored.length + 16; // the base's picture's first byte
  const g = gzipIndex();
  const bomb = await gzippedZeros(256 << 20); // inflates to 256 MB
  const headerOf = (width, height) => (form, i) => {
    const split = splitForm(form);
    split.parts[i] = resized(split.parts[i], width, height);
    return split;
  };
  const gzip32 = (width, height, stored) => {
    const split = headerOf(width, height)(good32, g - 1);
    split.parts[g] = { ...split.parts[g], rebuilt: width * height * 4, stored };
    return joinForm({ parts: split.parts });
  };
  const basePng = (width, height, headerWidth = null, headerHeight = null) => {
    const split = headerWidth ? headerOf(headerWidth, headerHeight)(good, 0) : splitForm(good);
    split.parts[1] = { ...split.parts[1], stored: pngDeclaring(width, height, 3),
                       rebuilt: (headerWidth ? headerWidth * headerHeight : split.parts[1].rebuilt / 3) * 3 };
    return joinForm({ parts: split.parts });
  };
  const [width, height] = [good.readInt16LE(20 + 16 + 12), good.readInt16LE(20 + 16 + 14)];
  return [
    ['a wrong magic number', flipped(good, 1), /^is not a compact data file$/],
    ['7 bytes', good.subarray(0, 7), /^is not a compact data file$/],
    ['12 bytes', good.subarray(0, 12), /^is cut off: its 12 bytes end before byte 20$/],
    ['cut short by 10 bytes', good.subarray(0, good.length - 10), /^is cut off/],
    ['a newer version', at32(good, 8, 3), /^is of version 3, which this page does not read$/],
    ['a size of 4 GiB claimed', at32(good, 12, 0xffffffff), /^stands for a file of 4096\.0 MB, more than the page unpacks/],
    ['100000 parts', at32(good, 16, 100000), /^holds 100000 parts where a compact data file has 8$/],
    ['a part larger than the form', at32(good, 20 + 4, 0x7fffffff), /^is cut off/],
    ['a byte flipped in a picture', flipped(good, firstPicture + 40), /^fails its checksum in part 2 of 8/],
    ['a byte flipped in a part header', flipped(good, 20 + 8), /^fails its checksum in part 1 of 8/],
    ['bytes after the last part', Buffer.concat([good, Buffer.alloc(5)]), /^has 5 bytes after its last part$/],
    ['an unknown kind', withPart(good, 1, () => ({ kind: 9 })), /^has pixels for image 1 that are not what its header says$/],
    ['a header the viewer refuses', withPart(good, 0, (part) => ({ stored: Buffer.from(part.stored).fill(7, 2, 3) })),
     /^has a header for image 1 that the viewer would not load$/],
    [`a PNG declaring 16384 x 16384 for a ${width} x ${height} base`, basePng(16384, 16384),
     /^has a picture for image 1 that is not the size its header says$/],
    ['a 4096 x 4096 header and a PNG of 57 bytes to match', basePng(4096, 4096, 4096, 4096),
     /^claims more for image 1 than its picture's bytes can hold$/],
    ['a 16384 x 16384 header and its PNG', basePng(16384, 16384, 16384, 16384), /^stands for a file of 768\.\d MB/],
    ['a gzip bomb of 256 MB claiming its part\'s true size', withPart(good32, g, () => ({ stored: bomb })),
     /^has a compressed part larger than it claims$/],
    ['8192 x 8192 x 32 bits claimed by 64 KB of gzip', gzip32(8192, 8192, bomb.subarray(0, 64 << 10)),
     /^claims more for image \d than its compressed bytes can hold$/],
    ['a gzip part damaged inside', withPart(good32, g, (part) => ({ stored: flipped(part.stored, part.stored.length >> 1) })),
     /^has a compressed part (that is damaged|larger than it claims|smaller than it claims)$/],
    ['a picture cut in half', withPart(good, 3, (part) => ({ stored: part.stored.subarray(0, part.stored.length >> 1) })),
     /^has a picture that does not decode$/],
  ];
}

// The resident memory of the browser and all its processes, in bytes. Read
// without holding up this process, which also serves the page.
const run = promisify(execFile);
async function browserMemory() {
  const table = (await run('ps', ['-eo', 'pid=,ppid=,rss='])).stdout.trim().split('\n')
    .map((line) => line.trim().split(/\s+/).map(Number));
  const ours = new Set((await run('pgrep', ['-f', '--', MARKER])).stdout.trim().split('\n').map(Number));
  for (let grown = true; grown;) {
    grown = false;
    for (const [pid, ppid] of table) {
      if (ours.has(ppid) && !ours.has(pid)) {
        ours.add(pid);
        grown = true;
      }
    }
  }
  return table.filter(([pid]) => ours.has(pid)).reduce((sum, [, , rss]) => sum + rss * 1024, 0);
}

// How much more than at its start the browser held at its peak while during() ran.
async function growthDuring(during) {
  const before = await browserMemory();
  let peak = before, sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await browserMemory());
    }
  })();
  try {
    return { outcome: await during(), grew: () => peak - before };
  } finally {
    sampling = false;
    await sampler;
  }
}

// The page's own rebuilding, off its thread, of the form it fetches by name.
const rebuiltOnPage = (page, name) => page.evaluate(async (name) => {
  const bytes = new Uint8Array(await (await fetch(name)).arrayBuffer());
  try {
    return { size: (await rebuildOffThread(bytes)).length };
  } catch (error) {
    return { error: error.message };
  }
}, name);

describe('hostile forms', () => {
  test('each kind of damage refused in its own words, the page drawing on, memory unmoved', async () => {
    const folder = siteWith(null);
    const cases = await hostileForms();
    cases.forEach(([, bytes], i) => writeFileSync(join(folder, `case-${i}.web`), bytes));
    const site = await serve(folder);
    const page = await openPage(browser, site.url + 'index.html');
    await watchFrames(page);
    let most = 0;
    for (const [i, [what, bytes, says]] of cases.entries()) {
      const { outcome, grew } = await growthDuring(() => rebuiltOnPage(page, `case-${i}.web`));
      assert.match(outcome.error ?? `rebuilt ${outcome.size} bytes`, says, what);
      most = Math.max(most, grew());
      assert.ok(grew() < 160 << 20, `${what}: the browser grew by ${grew() >> 20} MB`);
    }
    const gap = await page.evaluate(() => window.longestGap);
    console.log(`hostile forms: longest frame gap ${gap.toFixed(0)} ms, browser grew by at most ${most >> 20} MB`);
    assert.ok(gap < 200, `the longest frame gap was ${gap.toFixed(0)} ms`);
    await page.close();
  });

  // Any one byte of a form flipped is refused, by the checksums or by the
  // header's own checks. Damage behind checksums made right again reaches
  // the other checks: refused in the form's words, or a file of its size.
  test('a thousand mutated forms: each refused or rebuilt whole, none hangs', async () => {
    let seed = 27;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) >>> 0;
      return (seed >>> 8) % n;
    };
    const parts = splitForm(good).parts;
    const mutants = [];
    for (let i = 0; i < 1000; i++) {
      if (i % 2 === 0) {
        mutants.push({ sealed: false, bytes: flipped(good, random(good.length)) });
        continue;
      }
      const p = random(parts.length);
      const stored = Buffer.from(parts[p].stored);
      const change = { stored };
      switch (random(4)) {
        case 0: stored[random(stored.length)] = random(256); break;
        case 1: stored.writeUInt32LE(random(2 ** 31) * 2, random(Math.max(1, stored.length - 3))); break;
        case 2: change.stored = stored.subarray(0, random(stored.length)); break;
        default: change.rebuilt = random(2) ? Math.max(0, parts[p].rebuilt + random(64) - 32) : random(2 ** 31) * 2;
      }
      mutants.push({ sealed: true, bytes: withPart(good, p, () => change) });
    }
    const page = await openPage(browser, (await serve(siteWith(null))).url + 'index.html');
    await watchFrames(page); // the machine's own noise, for the figures
    await new Promise((done) => setTimeout(done, 3000));
    const idleGap = await page.evaluate(() => window.longestGap);
    await watchFrames(page);
    const OURS = /^(is|has|holds|fails|stands|claims) /;
    const tally = { refused: 0, rebuilt: 0 };
    const AT_ONCE = 8; // forms asked for at once
    for (let from = 0; from < mutants.length; from += AT_ONCE) {
      const batch = mutants.slice(from, from + AT_ONCE);
      const outcomes = await page.evaluate((forms) => Promise.all(forms.map(async (text) => {
        const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        const timeout = new Promise((done) => setTimeout(() => done({ error: 'hung' }), 10000));
        const rebuilt = rebuildOffThread(bytes).then((file) => ({ size: file.length }),
                                                     (error) => ({ error: error.message }));
        return Promise.race([rebuilt, timeout]);
      })), batch.map(({ bytes }) => bytes.toString('base64')));
      for (const [j, outcome] of outcomes.entries()) {
        const { sealed, bytes } = batch[j];
        const what = `mutant ${from + j} (${sealed ? 'checksums made right' : 'one byte flipped'})`;
        if (outcome.error) {
          assert.match(outcome.error, OURS, what);
          tally.refused++;
        } else {
          assert.ok(sealed, `${what} was rebuilt`);
          assert.equal(outcome.size, bytes.readUInt32LE(12), what);
          tally.rebuilt++;
        }
      }
    }
    const gap = await page.evaluate(() => window.longestGap);
    console.log(`mutated forms: ${tally.refused} refused, ${tally.rebuilt} rebuilt; longest frame gap ${gap.toFixed(0)} ms ` +
                `(${idleGap.toFixed(0)} ms idle)`);
    assert.ok(tally.refused >= 500, 'every flipped byte refused, and more');
    assert.ok(gap < 200, `the longest frame gap was ${gap.toFixed(0)} ms`);
    await page.close();
  });

  test('a form in the first layout, without version or checksums, still rebuilds byte for byte', async () => {
    const lossless = readFileSync(await webFormOf(marked, '--lossless'));
    const folder = siteWith(marked);
    writeFileSync(join(folder, 'first.web'), firstLayout(lossless));
    const page = await openPage(browser, (await serve(folder)).url + 'index.html');
    const differs = await page.evaluate(async () => {
      const fetched = async (name) => new Uint8Array(await (await fetch(name)).arrayBuffer());
      const [rebuilt, raw] = [await rebuildOffThread(await fetched('first.web')), await fetched('vantor.dat')];
      return rebuilt.length === raw.length ? rebuilt.findIndex((byte, at) => byte !== raw[at]) : 'sizes differ';
    });
    assert.equal(differs, -1);
    await page.close();
  });
});

// The server in front of a site, with vantor.web answered by answer when given.
async function serveWithForm(folder, answer) {
  const site = await serve(folder);
  const [handler] = site.server.listeners('request');
  site.server.removeAllListeners('request');
  site.server.on('request', (request, response) =>
    (answer && request.url === '/vantor.web' ? answer(request, response) : handler(request, response)));
  return site;
}

describe('falling back', () => {
  // A damaged vantor.web beside a good vantor.dat: the globe from the
  // vantor.dat as natively, the status one sentence that says why.
  const cutOff = (request, response) => {
    response.writeHead(200, { 'Content-Length': String(good.length) });
    response.write(good.subarray(0, good.length >> 1), () => response.destroy());
  };
  const answered = (status) => (request, response) => response.writeHead(status).end('no');
  const DAMAGES = [
    ['a wrong magic number', () => flipped(good, 0), null, /vantor\.web is not a compact data file/],
    ['5 bytes', () => good.subarray(0, 5), null, /vantor\.web is not a compact data file/],
    ['a flipped byte', () => flipped(good, good.length - 100), null, /vantor\.web fails its checksum in part 8 of 8/],
    ['a transfer cut off', () => good, cutOff, /vantor\.web stopped arriving after/],
    ['answered 500', () => good, answered(500), /the server answered 500 Internal Server Error for vantor\.web/],
    ['answered 403', () => good, answered(403), /the server answered 403 Forbidden for vantor\.web/],
  ];
  test('a form damaged, cut off or refused gives way to the vantor.dat beside it', async () => {
    const native = await nativeRun('marked-fallback', marked);
    for (const [what, form, answer, says] of DAMAGES) {
      const folder = siteWith(marked);
      writeFileSync(join(folder, 'vantor.web'), form());
      const site = await serveWithForm(folder, answer);
      const page = await openPage(browser, site.url + 'index.html');
      await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
      const status = await page.locator('#status').textContent();
      assert.match(status, /^Showing the vantor\.dat beside this page, since .*\.$/, what);
      assert.doesNotMatch(status, /\. /, `${what}: one sentence`);
      assert.match(status, says, what);
      assert.equal(await consoleText(page), native.lines, what);
      const shown = difference(await canvasPicture(page, `fallback-${what.replace(/\W+/g, '-')}`), native.picture);
      assert.ok(shown.mean <= 2, `${what}: mean difference ${shown.mean.toFixed(2)}`);
      assert.deepEqual(page.errors, [], what);
      await page.close();
    }
  });

  test('a damaged form with no vantor.dat beside it says both', async () => {
    const folder = siteWith(null);
    writeFileSync(join(folder, 'vantor.web'), good.subarray(0, 100));
    const page = await openPage(browser, (await serve(folder)).url + 'index.html');
    await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
    assert.match(await page.locator('#status').textContent(),
                 /^vantor\.web is cut off: its 100 bytes end before byte \d+, and there is no vantor\.dat beside this page to show instead: open one or drop it here\.$/);
    await page.close();
  });
});

// Data files whose headers lie, served beside the page and opened with its
// picker: each refused by the page in one sentence before the program
// allocates what it claims, the page drawing on and the browser growing by
// no more than twice the file. Files the program copes with cheaply (a
// picture where an image should be, a file cut a little short) still reach
// it, and it prints its own lines.
describe('hostile data files', () => {
  const MB = 1 << 20;
  const imageHeader = (type, width, height, depth, mapLength = 0) => {
    const bytes = Buffer.alloc(18);
    bytes[2] = type;
    bytes.writeInt16LE(mapLength, 5);
    bytes[7] = mapLength ? 24 : 0;
    bytes.writeInt16LE(width, 12);
    bytes.writeInt16LE(height, 14);
    bytes[16] = depth;
    return bytes;
  };
  // A data file's images, cut apart by their headers.
  const imagesOf = (file) => {
    const images = [];
    for (let at = 0; images.length < 4;) {
      const end = at + 18 + (file[at + 2] === 1 ? 768 : 0) +
                  file.readInt16LE(at + 12) * file.readInt16LE(at + 14) * (file[at + 16] >> 3);
      images.push(file.subarray(at, end));
      at = end;
    }
    return images;
  };
  const lie = Buffer.concat([imageHeader(2, 16384, 16384, 32), Buffer.alloc(100 * MB)]);
  const CLAIMED = '16384 × 16384 pixels of 32 bits \\(1024\\.0 MB\\), and only 100\\.0 MB follow its header';

  function hostileFiles() {
    const images = imagesOf(readFileSync(marked));
    const large = readFileSync(made.cases.find((c) => c.file === 'large.dat').path);
    const whole = readFileSync(marked);
    return [
      ['a header claiming 16384 x 16384 x 32 bits, 100 MB after it', lie,
       new RegExp(`^NAME is cut short: image 1 claims ${CLAIMED}\\.$`)],
      ['the same lie in image 3, after two good images', Buffer.concat([images[0], images[1], lie]),
       new RegExp(`^NAME is cut short: image 3 claims ${CLAIMED}\\.$`)],
      ['a 4096 x 4096 x 24 bits image cut to 24 MB', large.subarray(0, 18 + 24 * MB),
       /^NAME is cut short: image 1 claims 4096 × 4096 pixels of 24 bits \(48\.0 MB\), and only 24\.0 MB follow its header\.$/],
      ['a whole colour-mapped image of 12000 x 12000', Buffer.concat([imageHeader(1, 12000, 12000, 8, 256),
                                                                      Buffer.alloc(768 + 12000 * 12000, 1)]),
       /^NAME is too large for this page: image 1 claims 12000 × 12000 pixels of 8 bits \(137\.3 MB\), which would take 549\.3 MB of the program's memory, more than the 512\.0 MB the page gives an image\.$/],
      ['a PNG declaring 16384 x 16384 where image 1 should be',
       Buffer.concat([pngDeclaring(16384, 16384, 3), ...images.slice(1)]),
       /^None of the four images in NAME could be shown: the lines above say why\.$/, 'reaches the program'],
      ['a file cut 100 bytes short', whole.subarray(0, whole.length - 100),
       /^NAME is cut short: it ends at byte \d+, before the end of its four images \(byte \d+\)\.$/,
       'reaches the program'],
    ];
  }

  // While during() runs, and ten frames after: the browser's growth at its
  // peak, and the page's longest frame gap since watchFrames last began.
  async function measured(page, during) {
    const { grew } = await growthDuring(async () => {
      await during();
      await frames(page, 10); // a freeze after the verdict shows too
    });
    return { grew: grew(), gap: await page.evaluate(() => window.longestGap) };
  }
  // Until the status gives its verdict; a wait that ends without one says what it last said.
  const settled = (page) => page.waitForFunction(() => {
    const status = document.getElementById('status');
    return status.classList.contains('trouble') || status.textContent.startsWith('Showing');
  }, null, { timeout: 60000 }).catch(async (error) => {
    throw new Error(`${error.message}: the status said "${await page.locator('#status').textContent()}"`);
  });

  test('each lie refused before anything is allocated, served or picked, the page drawing on', async () => {
    const folder = temporaryFolder('hostile-data');
    const cases = hostileFiles().map(([what, bytes, says, reaches], i) => {
      const path = join(folder, `case-${i}.dat`);
      writeFileSync(path, bytes);
      return { what, path, size: bytes.length, says, reaches };
    });
    // What the status says of the file, named as the page names it.
    const saying = (says, name) => new RegExp(says.source.replace('NAME', name));
    const markedSite = await serve(siteWith(marked));
    const page = await openPage(browser, markedSite.url + 'index.html');
    for (const { what, path, size, says, reaches } of cases) {
      const native = reaches && await nativeRun(`hostile-data-${basename(path, '.dat')}`, path);
      const bound = Math.max(2 * size, 64 * MB);
      // Served as the page's vantor.dat; frames watched once its answer begins.
      await page.goto(markedSite.url + 'index.html');
      await waitForReady(page);
      const site = await serve(siteWith(path));
      const served = await measured(page, async () => {
        const arriving = page.waitForResponse((response) => response.url().endsWith('/vantor.dat'));
        await page.goto(site.url + 'index.html', { waitUntil: 'commit' });
        await arriving;
        await watchFrames(page);
        await settled(page);
      });
      const status = await page.locator('#status').textContent();
      if (reaches) {
        await waitForReady(page);
        assert.match(status, saying(says, 'the vantor\\.dat beside this page'), `${what}, served`);
        assert.equal(await consoleText(page), native.lines, `${what}, served`);
      } else {
        assert.match(status, saying(says, 'vantor\\.dat'), `${what}, served`);
        assert.equal(await consoleText(page), '', `${what}, served: the program did not start`);
      }
      // Opened with the picker over a globe that stays when the file is refused.
      await page.goto(markedSite.url + 'index.html');
      await waitForReady(page);
      await watchFrames(page);
      const shownBefore = await consoleText(page);
      const picked = await measured(page, async () => {
        await page.evaluate(() => { document.getElementById('status').textContent = ''; });
        await page.setInputFiles('#data-file', path);
        await settled(page);
      });
      assert.match(await page.locator('#status').textContent(), saying(says, basename(path).replace('.', '\\.')),
                   `${what}, picked`);
      if (reaches) {
        await waitForReady(page);
        assert.equal(await consoleText(page), native.lines, `${what}, picked`);
      } else {
        assert.equal(await consoleText(page), shownBefore, `${what}, picked: the globe shown stays`);
      }
      console.log(`${what} (${(size / MB).toFixed(1)} MB): served, longest frame gap ${served.gap.toFixed(0)} ms, ` +
                  `browser grew ${(served.grew / MB).toFixed(0)} MB; picked, ${picked.gap.toFixed(0)} ms, ` +
                  `${(picked.grew / MB).toFixed(0)} MB`);
      for (const [how, figures] of [['served', served], ['picked', picked]]) {
        // A served file the program takes starts the page's first run in
        // that time (its first context, its shaders), which is not the file's.
        if (how === 'picked' || !reaches) {
          assert.ok(figures.gap < 200, `${what}, ${how}: the longest frame gap was ${figures.gap.toFixed(0)} ms`);
        }
        assert.ok(figures.grew < bound, `${what}, ${how}: the browser grew by ${(figures.grew / MB).toFixed(0)} MB`);
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

'use strict';
// The view as a link carries it: y30,x-12.4,d-2.401,m,k,linear. What it says
// is read from the running program (its exported view readers), never kept
// beside it, and a view is brought back through the program's own input:
// a left-button drag for the turn, its keys for the rest.
//
//   y, x      the turn about the y and the x axis, in degrees
//   d         the distance, -4.601 (farthest) to -2.001 (nearest)
//   m, k      overlay one, overlay two on
//   linear, nearest
//             the filter the l and n keys set (none: the one at start)
//
// A field left out keeps the value at start. The page (page_link.js) and
// <globe-view> both use it.
(function (scope) {
  const GL_LINEAR = 0x2601;
  const GL_NEAREST = 0x2600;
  const FILTER_KEYS = { linear: 'l', nearest: 'n' }; // each filter's name and key
  const OVERLAYS = [['m', 1], ['k', 2]]; // each overlay's key and layer
  const DEGREES_A_PIXEL = 0.2; // a drag's turn, as the program's motion handler adds it
  const LARGEST_ANGLE = 1e6;   // degrees a link may ask for: a drag of 5 million pixels
  const DISTANCE_KEYS = 16;    // more than the keys from the farthest distance to the nearest
  const HALF_DISTANCE_STEP = 0.1;

  const START = { y: 0, x: 0, d: Math.fround(-2.801), m: false, k: false, filter: null };

  function readView(module) {
    const filter = module._webViewFilter();
    return {
      y: module._webViewAngleY(),
      x: module._webViewAngleX(),
      d: module._webViewDistance(),
      m: module._webViewOverlayOn(1) !== 0,
      k: module._webViewOverlayOn(2) !== 0,
      filter: filter === GL_LINEAR ? 'linear' : filter === GL_NEAREST ? 'nearest' : null,
    };
  }

  // The fewest digits that read back as this single-precision number.
  function floatText(value) {
    for (let digits = 1; digits < 9; digits++) {
      const text = String(Number(value.toPrecision(digits)));
      if (Math.fround(Number(text)) === value) {
        return text;
      }
    }
    return String(value);
  }

  function viewText(view) {
    const fields = [`y${floatText(view.y)}`, `x${floatText(view.x)}`, `d${floatText(view.d)}`];
    for (const [key] of OVERLAYS) {
      if (view[key]) {
        fields.push(key);
      }
    }
    if (view.filter) {
      fields.push(view.filter);
    }
    return fields.join(',');
  }

  const sameView = (a, b) => viewText(a) === viewText(b);
  const isStartView = (view) => sameView(view, START);

  const VIEW_FORM = 'y and x (degrees of turn), d (the distance, -4.601 to -2.001), m and k ' +
                    '(the overlays) and linear or nearest (the filter), as y30,x-12.4,d-2.401,m';

  // The view a link's text names, or { error } saying what is wrong with it.
  function parseView(text) {
    const view = { ...START };
    const seen = new Set();
    const wrong = (why) => ({ error: `${why}; a view takes ${VIEW_FORM}` });
    if (text === '') {
      return wrong('it is empty');
    }
    for (const field of text.split(',')) {
      const number = /^([yxd])([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)$/i.exec(field);
      const name = number ? number[1].toLowerCase() : field in FILTER_KEYS ? 'filter' : field;
      if (seen.has(name)) {
        return wrong(`it names ${name} twice`);
      }
      seen.add(name);
      if (number) {
        const value = Math.fround(Number(number[2]));
        const limit = name === 'd' ? 10 : LARGEST_ANGLE;
        if (!(Math.abs(value) <= limit)) {
          return wrong(`${field} is out of range`);
        }
        view[name] = value;
      } else if (field in FILTER_KEYS) {
        view.filter = field;
      } else if (OVERLAYS.some(([key]) => key === field)) {
        view[field] = true;
      } else {
        return wrong(`"${field.slice(0, 40)}" is none of its fields`);
      }
    }
    return view;
  }

  const step = (angle, pixels) => Math.fround(angle + pixels * DEGREES_A_PIXEL);

  // Pixel moves of one drag that bring an angle from start exactly to target, as
  // the program adds them (a double-precision turn added to a float), or
  // the one move nearest to it when none is found. A float turned by many
  // small moves has gathered their rounding, which one move cannot give: it
  // is gathered again by moves there and back, coarse to fine, and the last
  // move lands on the target.
  function dragMoves(start, target) {
    const direct = Math.round((target - start) / DEGREES_A_PIXEL);
    const landing = (angle) => {
      const last = Math.round((target - angle) / DEGREES_A_PIXEL);
      return [last, last - 1, last + 1].find((pixels) => step(angle, pixels) === target);
    };
    let budget = 3000; // tries; a target found at all is found in a few hundred
    function search(moves, angle, size) {
      const last = landing(angle);
      if (last !== undefined) {
        return [...moves, last];
      }
      if (size < 1 || --budget < 0) {
        return null;
      }
      const wanted = target - Math.round((target - angle) / DEGREES_A_PIXEL) * DEGREES_A_PIXEL;
      const tries = [];
      for (let pixels = size; pixels < size + 5; pixels++) { // the rounding repeats every 5
        const back = step(step(angle, pixels), -pixels);
        tries.push({ pixels, back, miss: Math.abs(back - wanted) });
      }
      tries.sort((a, b) => a.miss - b.miss);
      for (const { pixels, back } of tries.slice(0, 2)) {
        const found = search([...moves, pixels, -pixels], back, Math.floor(size / 2));
        if (found) {
          return found;
        }
      }
      return null;
    }
    return search([], start, 1 << 17) || [direct];
  }

  // Brings the program to view through input: keys(name)
  // presses a key, drag(moves) drags by pixels, each move [dx, dy]. Returns
  // the view reached, which differs from view only where no input reaches
  // it (a turn or a distance between the program's steps).
  function restoreView(module, view, { key, drag }) {
    for (const [name, layer] of OVERLAYS) {
      if (view[name] !== (module._webViewOverlayOn(layer) !== 0)) {
        key(name);
      }
    }
    if (view.filter) {
      key(FILTER_KEYS[view.filter]);
    }
    for (let presses = 0; presses < DISTANCE_KEYS; presses++) {
      const now = module._webViewDistance();
      const toward = view.d > now + HALF_DISTANCE_STEP ? '+' : view.d < now - HALF_DISTANCE_STEP ? '-' : null;
      if (!toward) {
        break;
      }
      key(toward);
      if (module._webViewDistance() === now) {
        break; // at the end of the keys' range
      }
    }
    const moves = [...dragMoves(module._webViewAngleY(), view.y).map((pixels) => [pixels, 0]),
                   ...dragMoves(module._webViewAngleX(), view.x).map((pixels) => [0, pixels])];
    if (moves.some(([dx, dy]) => dx !== 0 || dy !== 0)) {
      drag(moves);
    }
    return readView(module);
  }

  // Drives the program's window on canvas: a press at its top-left pixel,
  // moves by whole window pixels (the window is the canvas's CSS width
  // wide, however the page's style shows it), and a release. The press
  // goes to the canvas, the rest to target, where the program hears them.
  function dragOn(canvas, target) {
    return (moves) => {
      const box = canvas.getBoundingClientRect();
      const windowWidth = parseFloat(canvas.style.width) || box.width;
      const scale = box.width > 0 ? box.width / windowWidth : 1;
      let x = 0, y = 0;
      const at = (type, on) => on.dispatchEvent(new MouseEvent(type, {
        bubbles: true, cancelable: true, button: 0, buttons: type === 'mouseup' ? 0 : 1,
        clientX: box.left + (x + 0.5) * scale, clientY: box.top + (y + 0.5) * scale,
      }));
      at('mousedown', canvas);
      for (const [dx, dy] of moves) {
        x += dx;
        y += dy;
        at('mousemove', target);
      }
      at('mouseup', target);
    };
  }

  scope.globeViewLink = { readView, viewText, parseView, restoreView, dragOn, sameView, isStartView };
})(self);

'use strict';
// The page's input around the program: the wheel and a two-finger pinch over
// the globe send the program's own "+" and "-" keys, the key buttons send
// theirs, and the keyboard reaches the program only while the canvas or the
// page itself has the focus, so that Tab, Enter and Space work the controls.
// Nothing here changes the view itself: the program hears only its keys.
(function () {
  const view = document.getElementById('view'); // holds the canvas, which each run replaces
  const WHEEL_STEP = 100;  // CSS pixels of scrolling a step: one notch of a mouse wheel
  const PINCH_STEP = 40;   // CSS pixels the fingers move apart or together a step
  const LINE_PIXELS = 40;  // a wheel that counts in lines or pages
  const PAGE_PIXELS = 800;

  // The page's own key events go to the window, where the program listens.
  function sendKey(key) {
    window.dispatchEvent(new KeyboardEvent('keydown', { key }));
  }

  // Registered before the program's listener on the same target and phase,
  // so that a key meant for a control never reaches the program. Real key
  // events go to the focused element (the body when none is); the page's
  // own go to the window and always pass.
  window.addEventListener('keydown', (event) => {
    const focused = document.activeElement;
    const forProgram = event.target === window || !focused || focused === document.body ||
                       focused.id === 'canvas';
    if (!forProgram) {
      event.stopImmediatePropagation();
    }
  }, true);

  // A press on the globe gives it the keyboard; the program's handling of
  // the press keeps the browser from doing so itself.
  view.addEventListener('pointerdown', (event) => {
    if (event.target.id === 'canvas') {
      event.target.focus({ preventScroll: true });
    }
  });

  // Steps of size step out of an amount that builds up across events; a
  // positive step sends farther, a negative nearer.
  function stepper(step, farther, nearer) {
    let amount = 0;
    return {
      add(delta) {
        amount += delta;
        for (; amount >= step; amount -= step) {
          sendKey(farther);
        }
        for (; amount <= -step; amount += step) {
          sendKey(nearer);
        }
      },
      reset() {
        amount = 0;
      },
    };
  }

  // Scrolling down moves the globe away, as on every web map; nothing over
  // the globe scrolls or zooms the page (Ctrl with the wheel included, which
  // is how a touchpad's pinch arrives).
  const wheel = stepper(WHEEL_STEP, '-', '+');
  view.addEventListener('wheel', (event) => {
    event.preventDefault();
    const unit = [1, LINE_PIXELS, PAGE_PIXELS][event.deltaMode] || 1;
    wheel.add(event.deltaY * unit * (event.ctrlKey ? 5 : 1));
  }, { passive: false });

  // Fingers apart bring the globe nearer.
  const pinch = stepper(PINCH_STEP, '-', '+');
  let pinchSpan = null; // the distance between the first two fingers, while two are down
  const span = (touches) => Math.hypot(touches[0].clientX - touches[1].clientX,
                                       touches[0].clientY - touches[1].clientY);
  function followFingers(event) {
    if (event.touches.length < 2) {
      pinchSpan = null;
      return;
    }
    event.preventDefault();
    const now = span(event.touches);
    if (pinchSpan === null) {
      pinch.reset();
    } else {
      pinch.add(pinchSpan - now);
    }
    pinchSpan = now;
  }
  for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel']) {
    view.addEventListener(type, followFingers, { passive: false });
  }

  // The key buttons, for screens without a keyboard and for Enter and Space
  // on a focused button: each sends its key as the keyboard would (a click
  // lets "f" ask for full screen, as a key does).
  for (const button of document.querySelectorAll('#keys [data-key]')) {
    button.addEventListener('click', () => sendKey(button.dataset.key));
  }
})();

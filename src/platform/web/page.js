// The page: a canvas over the whole viewport in device pixels, the toy in a Worker, one picture a
// display frame, input passed on. Where the browser can hand the canvas to the worker
// (OffscreenCanvas), the worker draws on it, at its own animation frames where it has them (else
// when the page asks, once a frame), and the main thread only keeps its counters; elsewhere the
// page asks for a picture once a frame and puts the pixels the worker hands over. Either way the
// main thread stays free for input.
//
//   index.html?seed=N&frames=K   starts from seed N and ends, as a left click does, after
//                                exactly K frames (the snapshot tool's --seed N --frames K)
//   index.html?steps-per-second=R  takes R steps a second (a whole number from 100 to 1000000;
//                                10000 when not given), or as many as it can with `max`
'use strict';

(function () {
  var WM_KEYDOWN = 0x0100, WM_LBUTTONDOWN = 0x0201, WM_RBUTTONDOWN = 0x0204;
  var WM_MBUTTONDOWN = 0x0207, WM_MOUSEWHEEL = 0x020a;

  var canvas = document.getElementById('screen');
  var handsOver = canHandOver();
  var status = document.getElementById('status');
  var context = null;
  var worker = null;
  var run = null; // the current run: its size, its state and counters

  // Read by tests and by the benchmark.
  var stats = window.quorvelantix = {
    pictures: 0, frames: 0, steps: 0, seconds: 0, ended: false, exitCode: null, started: 0,
    firstPicture: 0, width: 0, height: 0, scale: 1, runs: 0, errors: [], boxes: [], readout: [], displayFrames: 0,
    final: false, offscreen: handsOver
  };

  // The canvas's RGBA pixels as they are now (for tests), wherever they are drawn.
  var pixelsAsked = [];
  window.quorvelantixPixels = function () {
    if (!handsOver) return Promise.resolve(context.getImageData(0, 0, canvas.width, canvas.height).data);
    return new Promise(function (resolve) {
      pixelsAsked.push(resolve);
      worker.postMessage({type: 'pixels'});
    });
  };

  // Whether this browser can give the canvas to the worker and draw 2D there.
  function canHandOver() {
    if (typeof HTMLCanvasElement.prototype.transferControlToOffscreen !== 'function' ||
        typeof OffscreenCanvas !== 'function') return false;
    try {
      return !!new OffscreenCanvas(1, 1).getContext('2d');
    } catch (e) {
      return false;
    }
  }

  // The screen kept on while the toy runs, where the browser offers the Screen Wake Lock: asked at
  // the start and whenever the page is visible again (the browser lets go of it when it is hidden),
  // let go when the toy ends.
  var wakeLock = null;
  function keepScreenOn(on) {
    if (!navigator.wakeLock || typeof navigator.wakeLock.request !== 'function') return;
    if (on && !wakeLock && !stats.ended && document.visibilityState === 'visible') {
      var asked = wakeLock = navigator.wakeLock.request('screen');
      asked.then(function (sentinel) {
        if (wakeLock !== asked) return sentinel.release();
        wakeLock = sentinel;
        sentinel.addEventListener('release', function () { if (wakeLock === sentinel) wakeLock = null; });
      }, function () { if (wakeLock === asked) wakeLock = null; });
    } else if (!on && wakeLock) {
      var held = wakeLock;
      wakeLock = null;
      if (typeof held.release === 'function') held.release();
      else held.then(function (sentinel) { sentinel.release(); }, function () {});
    }
  }

  function say(text) {
    status.textContent = text;
    status.hidden = !text;
  }

  function fail(text) {
    stats.errors.push(text);
    if (worker) worker.terminate();
    worker = null;
    say(text);
  }

  if (typeof WebAssembly !== 'object' || typeof Worker !== 'function' ||
      typeof MessageChannel !== 'function') {
    if (window.qvEarly) window.qvEarly.worker.terminate();
    say('quorvelantix needs WebAssembly and Web Workers, which this browser does not offer.');
    return;
  }
  if (!handsOver && !canvas.getContext('2d', {alpha: false})) {
    say('quorvelantix cannot draw: this browser gives the page no 2D canvas.');
    return;
  }

  var query = new URLSearchParams(location.search);
  var seed = /^\d+$/.test(query.get('seed') || '') ? query.get('seed') : '-';
  var seedGiven = seed !== '-';
  var frames = /^[1-9]\d*$/.test(query.get('frames') || '') ? query.get('frames') : '';
  // The pace as the program takes it: 0 for as fast as it goes.
  var pace = '10000';
  if (query.has('steps-per-second')) {
    var asked = query.get('steps-per-second');
    if (asked === 'max') {
      pace = '0';
    } else if (/^\d+$/.test(asked) && Number(asked) >= 100 && Number(asked) <= 1000000) {
      pace = String(Number(asked));
    } else {
      if (window.qvEarly) window.qvEarly.worker.terminate();
      say('steps-per-second: ' + asked + ' is not a whole number from 100 to 1000000, or max');
      return;
    }
  }
  stats.stepsPerSecond = Number(pace);

  // The user's decimal separator, when it is one plain character.
  function separator() {
    try {
      var parts = new Intl.NumberFormat().formatToParts(1.5);
      for (var i = 0; i < parts.length; i++) {
        if (parts[i].type === 'decimal' && /^[\x20-\x7e]$/.test(parts[i].value)) return parts[i].value;
      }
    } catch (e) { /* the default below */ }
    return '.';
  }

  function viewport() {
    var scale = window.devicePixelRatio || 1;
    return {
      cssWidth: document.documentElement.clientWidth, cssHeight: document.documentElement.clientHeight,
      width: Math.round(document.documentElement.clientWidth * scale),
      height: Math.round(document.documentElement.clientHeight * scale), scale: scale
    };
  }

  // A new screen: a new canvas size and a new run of the toy on it.
  function start() {
    var v = viewport();
    if (worker) worker.terminate();
    // A canvas handed over once is the worker's for good: a new run gets a new one.
    if (handsOver && stats.runs > 0) {
      var fresh = canvas.cloneNode(false);
      canvas.parentNode.replaceChild(fresh, canvas);
      canvas = fresh;
      listen(canvas);
    }
    canvas.style.width = v.cssWidth + 'px';
    canvas.style.height = v.cssHeight + 'px';
    canvas.width = v.width;
    canvas.height = v.height;
    context = handsOver ? null : canvas.getContext('2d', {alpha: false});
    stats.width = v.width;
    stats.height = v.height;
    stats.scale = v.scale;
    stats.pictures = stats.frames = stats.steps = stats.seconds = 0;
    stats.ended = false;
    stats.exitCode = null;
    stats.started = performance.now();
    stats.firstPicture = 0;
    stats.final = false;
    stats.runs += 1;
    run = {width: v.width, height: v.height, scale: v.scale, asked: false, boxes: null, last: false,
           pending: null, ownFrames: false};
    say('');
    // The first run takes the Worker that index.html started; a new one loads it again.
    var early = stats.runs === 1 && window.qvEarly ? window.qvEarly : null;
    window.qvEarly = null;
    try {
      worker = early ? early.worker : new Worker('quorvelantix.js');
    } catch (e) {
      fail('quorvelantix could not start its worker: ' + e.message);
      return;
    }
    var mine = run;
    var failed = function (message) {
      if (run === mine) fail('quorvelantix could not be loaded: ' + (message || 'the worker failed') + '.');
    };
    worker.onmessage = function (event) { if (run === mine) received(event.data); };
    worker.onerror = function (event) { failed(event.message); };
    if (early) {
      early.messages.forEach(function (m) { if (run === mine) received(m); });
      if (early.error !== null) failed(early.error);
      if (!worker) return;
    }
    var args = [String(v.width), String(v.height), String(v.scale), separator(), seed, frames || '0', pace];
    // Whether index.html hands this Worker the compiled program; if not, it fetches it.
    var start = {type: 'start', args: args, moduleComing: !!(early && early.compiling)};
    if (handsOver) {
      start.canvas = canvas.transferControlToOffscreen();
      worker.postMessage(start, [start.canvas]);
    } else {
      worker.postMessage(start);
    }
    worker.postMessage({type: 'visible', visible: document.visibilityState !== 'hidden'});
    requestAnimationFrame(frame);
  }

  // A picture from the worker: the pixels it handed over and the readout, put on the canvas at the
  // display frame after it came; or, when the worker drew them itself, what it drew.
  function show(m) {
    if (m.rects) qvCanvas.putPicture(context, m.rects, m.pixels, 0);
    if (m.rects || m.texts) {
      var drawn = qvCanvas.drawReadout(context, m.texts, run.scale);
      m.boxes = drawn.boxes;
      m.readout = drawn.lines;
      m.drawn = m.rects !== null;
    }
    if (m.boxes) {
      run.boxes = stats.boxes = m.boxes;
      stats.readout = m.readout;
    }
    if (m.drawn) {
      stats.pictures += 1;
      if (!stats.firstPicture) stats.firstPicture = performance.now();
      keepOffline();
    }
    stats.frames = m.frames;
    stats.steps = m.steps;
    stats.seconds = m.seconds;
    if (run.ownFrames) stats.displayFrames = m.displayFrames;
    if (m.last) run.last = stats.final = true;
  }

  function received(m) {
    if (m.type === 'picture') {
      run.asked = false;
      m.last = stats.ended;
      if (handsOver) show(m);
      else run.pending = m;
    } else if (m.type === 'ownFrames') {
      run.ownFrames = true;
    } else if (m.type === 'pixels') {
      var resolve = pixelsAsked.shift();
      if (resolve) resolve(new Uint8ClampedArray(m.data));
    } else if (m.type === 'ended') {
      stats.ended = true;
      stats.exitCode = m.exitCode;
      stats.balls = m.balls;
      stats.frames = m.frames;
      stats.steps = m.steps;
      stats.seconds = m.seconds;
      keepScreenOn(false);
      if (m.exitCode === 0) {
        say('quorvelantix has ended. Reload the page to start it again.');
      } else {
        say('quorvelantix could not go on: ' + (m.reason || 'start-up failed') + '. Reload the page to try again.');
      }
      // The picture loop goes on for one more picture: the last one the program drew.
    } else if (m.type === 'timing') {
      // When the Worker was made and its script began, when it had the program loaded, and when
      // its start-up was done (page time).
      stats.workerMade = m.created - performance.timeOrigin;
      stats.workerBegan = m.began - performance.timeOrigin;
      stats.loaded = m.loaded - performance.timeOrigin;
      stats.startedUp = m.started - performance.timeOrigin;
    } else if (m.type === 'failed') {
      fail('quorvelantix could not be loaded: ' + m.text);
    } else if (m.type === 'log' && m.error) {
      stats.errors.push(m.text);
      console.warn(m.text);
    }
  }

  // Once per display frame: show the picture that came since the last one, and ask for the next,
  // which then has a whole display frame to arrive.
  function frame() {
    if (!worker || run.last || run.ownFrames) return;
    stats.displayFrames += 1;
    if (run.pending) {
      show(run.pending);
      run.pending = null;
    }
    if (!run.asked && !run.last) {
      run.asked = true;
      worker.postMessage({type: 'present', restore: qvCanvas.around(run.boxes)});
    }
    requestAnimationFrame(frame);
  }

  function input(message, wParam) {
    if (worker && !stats.ended) worker.postMessage({type: 'input', message: message, wParam: wParam >>> 0, lParam: 0});
  }

  // A finger is not a mouse: the first finger of a pinch or a swipe goes down as a tap does. A tap
  // (the primary touch alone, lifted where it went down) ends the toy as a left click does; a
  // second finger, or a move, makes the touch a gesture, which does nothing.
  var touching = {};
  var tap = null;
  var TAP_SLOP = 10; // CSS pixels

  function listen(on) {
    on.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      if (event.pointerType === 'touch') {
        touching[event.pointerId] = true;
        var fingers = Object.keys(touching).length;
        tap = event.isPrimary && fingers === 1 ? {id: event.pointerId, x: event.clientX, y: event.clientY} : null;
        return;
      }
      if (event.button === 0) input(WM_LBUTTONDOWN, 1);
      else if (event.button === 1) input(WM_MBUTTONDOWN, 0x10);
      else if (event.button === 2) input(WM_RBUTTONDOWN, 2);
    });
    on.addEventListener('pointermove', function (event) {
      if (tap && event.pointerId === tap.id &&
          Math.abs(event.clientX - tap.x) + Math.abs(event.clientY - tap.y) > TAP_SLOP) tap = null;
    });
    on.addEventListener('pointerup', function (event) {
      if (event.pointerType !== 'touch') return;
      delete touching[event.pointerId];
      if (tap && event.pointerId === tap.id) input(WM_LBUTTONDOWN, 1);
      tap = null;
    });
    on.addEventListener('pointercancel', function (event) {
      delete touching[event.pointerId];
      tap = null;
    });
    on.addEventListener('contextmenu', function (event) { event.preventDefault(); });
    on.addEventListener('wheel', function (event) {
      event.preventDefault();
      input(WM_MOUSEWHEEL, ((event.deltaY > 0 ? -120 : 120) & 0xffff) << 16);
    }, {passive: false});
  }
  listen(canvas);
  window.addEventListener('keydown', function (event) {
    input(WM_KEYDOWN, event.keyCode || 0);
    if (!document.fullscreenElement && document.documentElement.requestFullscreen && !stats.ended) {
      document.documentElement.requestFullscreen().catch(function () { /* the browser said no */ });
    }
  });
  document.addEventListener('visibilitychange', function () {
    keepScreenOn(document.visibilityState === 'visible');
    if (worker) worker.postMessage({type: 'visible', visible: document.visibilityState !== 'hidden'});
  });
  // A new size is a new screen: the toy starts afresh on it, once the size has settled for a frame.
  var resizing = false;
  window.addEventListener('resize', function () {
    if (resizing || stats.ended) return;
    resizing = true;
    requestAnimationFrame(function () {
      resizing = false;
      var v = viewport();
      if (v.width !== run.width || v.height !== run.height || v.scale !== run.scale) start();
    });
  });

  // The site offline after one visit: the service worker keeps this build's files (sw.js). Not
  // where the browser has none, or refuses it (a page opened from a file, a private window).
  // Asked for once the toy shows its first picture: its install fetches and stores every file,
  // which would otherwise slow the start of a first visit.
  var keepOffline = function () {
    keepOffline = function () {};
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('sw.js').catch(function () { /* runs as without one */ });
    }
  };

  start();
  keepScreenOn(true);

  // A phone has no key to ask for full screen, and its tap ends the toy: once, say how to get it
  // (an installed app starts full screen).
  var installed = ['fullscreen', 'standalone'].some(function (mode) {
    return window.matchMedia && window.matchMedia('(display-mode: ' + mode + ')').matches;
  });
  var touchOnly = window.matchMedia && window.matchMedia('(pointer: coarse)').matches &&
                  !window.matchMedia('(any-pointer: fine)').matches;
  if (touchOnly && !installed && !seedGiven) {
    say('For full screen, install quorvelantix from the browser\'s menu (Add to Home screen).');
    stats.hint = true;
    setTimeout(function () { if (!stats.ended) say(''); }, 6000);
  }
})();

// The page: a canvas over the whole viewport in device pixels, the toy in a Worker, pictures
// taken from the worker once per display frame, input passed on. The main thread only draws what
// the worker hands over, so it stays free for input.
//
//   index.html?seed=N&frames=K   starts from seed N and ends, as a left click does, after
//                                exactly K frames (the snapshot tool's --seed N --frames K)
'use strict';

(function () {
  var WM_KEYDOWN = 0x0100, WM_LBUTTONDOWN = 0x0201, WM_RBUTTONDOWN = 0x0204;
  var WM_MBUTTONDOWN = 0x0207, WM_MOUSEWHEEL = 0x020a;

  var canvas = document.getElementById('screen');
  var status = document.getElementById('status');
  var context = null;
  var worker = null;
  var run = null; // the current run: its size, its state and counters

  // Read by tests and by the benchmark.
  var stats = window.quorvelantix = {
    pictures: 0, frames: 0, steps: 0, ended: false, exitCode: null, started: 0,
    firstPicture: 0, width: 0, height: 0, scale: 1, runs: 0, errors: [], boxes: [], readout: [], displayFrames: 0,
    final: false
  };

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
    say('quorvelantix needs WebAssembly and Web Workers, which this browser does not offer.');
    return;
  }
  context = canvas.getContext('2d', {alpha: false});
  if (!context) {
    say('quorvelantix cannot draw: this browser gives the page no 2D canvas.');
    return;
  }

  var query = new URLSearchParams(location.search);
  var seed = /^\d+$/.test(query.get('seed') || '') ? query.get('seed') : '-';
  var frames = /^[1-9]\d*$/.test(query.get('frames') || '') ? query.get('frames') : '';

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
    canvas.style.width = v.cssWidth + 'px';
    canvas.style.height = v.cssHeight + 'px';
    canvas.width = v.width;
    canvas.height = v.height;
    context = canvas.getContext('2d', {alpha: false});
    stats.width = v.width;
    stats.height = v.height;
    stats.scale = v.scale;
    stats.pictures = stats.frames = stats.steps = 0;
    stats.ended = false;
    stats.exitCode = null;
    stats.started = performance.now();
    stats.firstPicture = 0;
    stats.final = false;
    stats.runs += 1;
    run = {width: v.width, height: v.height, scale: v.scale, asked: false, boxes: null, last: false,
           pending: null};
    say('');
    try {
      worker = new Worker('quorvelantix.js');
    } catch (e) {
      fail('quorvelantix could not start its worker: ' + e.message);
      return;
    }
    var mine = run;
    worker.onmessage = function (event) { if (run === mine) received(event.data); };
    worker.onerror = function (event) {
      if (run === mine) fail('quorvelantix could not be loaded: ' + (event.message || 'the worker failed') + '.');
    };
    var args = [String(v.width), String(v.height), String(v.scale), separator(), seed];
    if (frames) args.push(frames);
    worker.postMessage({type: 'start', args: args});
    worker.postMessage({type: 'visible', visible: document.visibilityState !== 'hidden'});
    requestAnimationFrame(frame);
  }

  // The readout: dark text on an opaque white box, one line of the device context's font.
  function drawReadout(texts) {
    var lineHeight = Math.max(1, Math.round(16 * run.scale));
    context.font = Math.round(13 * run.scale) + 'px sans-serif';
    context.textBaseline = 'middle';
    var boxes = [];
    stats.readout = [];
    texts.split('\n').forEach(function (line) {
      var m = /^(-?\d+) (-?\d+) (.*)$/.exec(line);
      if (!m) return;
      var x = +m[1], y = +m[2];
      var width = Math.ceil(context.measureText(m[3]).width);
      context.fillStyle = '#fff';
      context.fillRect(x, y, width, lineHeight);
      context.fillStyle = '#000';
      context.fillText(m[3], x, y + lineHeight / 2);
      boxes.push([x, y, width, lineHeight]);
      stats.readout.push(m[3]);
    });
    run.boxes = boxes;
    stats.boxes = boxes;
  }

  // Where the readout was drawn: the window's pixels go there again before the next readout.
  function restoreRect() {
    if (!run.boxes || run.boxes.length === 0) return null;
    var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
    run.boxes.forEach(function (b) {
      left = Math.min(left, b[0]); top = Math.min(top, b[1]);
      right = Math.max(right, b[0] + b[2]); bottom = Math.max(bottom, b[1] + b[3]);
    });
    return [left, top, right - left, bottom - top];
  }

  // A picture the worker handed over, put on the canvas at the next display frame.
  function show(m) {
    if (m.rects) {
      for (var i = 0, offset = 0; i < m.rects.length; i += 4) {
        var width = m.rects[i + 2], height = m.rects[i + 3];
        var pixels = new Uint8ClampedArray(m.pixels, offset, width * height * 4);
        context.putImageData(new ImageData(pixels, width, height), m.rects[i], m.rects[i + 1]);
        offset += width * height * 4;
      }
      stats.pictures += 1;
      if (!stats.firstPicture) stats.firstPicture = performance.now();
    }
    if (m.rects || m.texts) drawReadout(m.texts);
    stats.frames = m.frames;
    stats.steps = m.steps;
    if (m.last) run.last = stats.final = true;
  }

  function received(m) {
    if (m.type === 'picture') {
      run.asked = false;
      m.last = stats.ended;
      run.pending = m;
    } else if (m.type === 'ended') {
      stats.ended = true;
      stats.exitCode = m.exitCode;
      stats.balls = m.balls;
      stats.frames = m.frames;
      stats.steps = m.steps;
      if (m.exitCode === 0) {
        say('quorvelantix has ended. Reload the page to start it again.');
      } else {
        say('quorvelantix could not go on: ' + (m.reason || 'start-up failed') + '. Reload the page to try again.');
      }
      // The picture loop goes on for one more picture: the last one the program drew.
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
    if (!worker || run.last) return;
    stats.displayFrames += 1;
    if (run.pending) {
      show(run.pending);
      run.pending = null;
    }
    if (!run.asked && !run.last) {
      run.asked = true;
      worker.postMessage({type: 'present', restore: restoreRect()});
    }
    requestAnimationFrame(frame);
  }

  function input(message, wParam) {
    if (worker && !stats.ended) worker.postMessage({type: 'input', message: message, wParam: wParam >>> 0, lParam: 0});
  }

  canvas.addEventListener('pointerdown', function (event) {
    event.preventDefault();
    if (event.button === 0) input(WM_LBUTTONDOWN, 1);
    else if (event.button === 1) input(WM_MBUTTONDOWN, 0x10);
    else if (event.button === 2) input(WM_RBUTTONDOWN, 2);
  });
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  canvas.addEventListener('wheel', function (event) {
    event.preventDefault();
    input(WM_MOUSEWHEEL, ((event.deltaY > 0 ? -120 : 120) & 0xffff) << 16);
  }, {passive: false});
  window.addEventListener('keydown', function (event) {
    input(WM_KEYDOWN, event.keyCode || 0);
    if (!document.fullscreenElement && document.documentElement.requestFullscreen && !stats.ended) {
      document.documentElement.requestFullscreen().catch(function () { /* the browser said no */ });
    }
  });
  document.addEventListener('visibilitychange', function () {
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

  start();
})();

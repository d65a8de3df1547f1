// The Worker's script around the program (put before Emscripten's loader, after canvas.js): it
// starts the program with the page's screen, runs the simulation in slices between its tasks (back
// to back in a run as fast as it goes; in a paced run one slice of the steps due before each
// picture, and nothing in between), draws the picture on the canvas the page handed over at each
// of its own animation frames (or, without them, when the page asks; or hands the pixels to the
// page when it asks), and passes the page's input on.
//
// Messages from the page: {type: 'start', args, canvas?: OffscreenCanvas, moduleComing},
// {type: 'module', module: WebAssembly.Module | null},
// {type: 'input', message, wParam, lParam}, {type: 'present', restore: [x, y, width, height] |
// null}, {type: 'visible', visible}, {type: 'pixels'}.
// To the page: {type: 'picture', ...}, {type: 'ended', exitCode, reason}, {type: 'failed', text},
// {type: 'log', text}, {type: 'pixels', data}, {type: 'ownFrames'} (the worker takes its pictures
// at its own animation frames: the page asks for none).

// A slice of simulation between two looks at the worker's messages: short enough that a
// picture or a click waits for at most this long.
var QV_SLICE_MS = 4;

Module['noInitialRun'] = true;
Module['print'] = function (text) { postMessage({type: 'log', text: text}); };
Module['printErr'] = function (text) { postMessage({type: 'log', text: text, error: true}); };
Module['onAbort'] = function (what) { postMessage({type: 'failed', text: String(what)}); };

var qv = {
  began: performance.timeOrigin + performance.now(), // this script's start (the Worker's is timeOrigin)
  args: null,
  ready: false,
  started: false,
  ended: false,
  visible: true,
  paced: false, // the run has a pace (its command line's last word is not 0)
  simulating: false,
  scheduled: false,
  channel: new MessageChannel(),
  moduleKnown: false, // whether the program's module came, or is fetched here
  instantiate: null,
  context: null, // the page's canvas, when the page handed it over
  scale: 1,
  boxes: null, // where the readout was drawn last
  // The worker takes its pictures at its own animation frames (a canvas it holds and a browser
  // that gives workers requestAnimationFrame), so that the page's thread does nothing per frame.
  ownFrames: false,
  frameAsked: false, // 'frame' or 'timer' while one is asked for
  hiddenTimer: 0,
  displayFrames: 0,
  last: false, // the picture after the program's end is taken: no more frames
};

Module['qvEnded'] = function (exitCode, reason) {
  qv.ended = true;
  qv.simulating = false;
  postMessage({type: 'ended', exitCode: exitCode, reason: reason, frames: _qv_frames(),
               steps: _qv_steps(), seconds: _qv_seconds(), balls: UTF8ToString(_qv_balls())});
};

// Lets the program's owner thread read what was posted to it: its wait ends here, outside any
// call into the program.
function qvPump() {
  while (Module.qvWakeAsked && Module.qvOwnerWake) {
    var wake = Module.qvOwnerWake;
    Module.qvOwnerWake = null;
    Module.qvWakeAsked = false;
    wake();
  }
}

function qvSchedule() {
  if (qv.scheduled || !qv.simulating || !qv.visible) return;
  qv.scheduled = true;
  qv.channel.port2.postMessage(null);
}

// One slice; the next at once while the run goes on (in a paced run: while it is behind its pace).
function qvSlice() {
  if (!qv.simulating || !qv.visible) return;
  var more = _qv_run_slice(QV_SLICE_MS);
  qvPump();
  if (more === 1) qvSchedule();
}

qv.channel.port1.onmessage = function () {
  qv.scheduled = false;
  qvSlice();
};

function qvStart() {
  if (!qv.ready || !qv.args || qv.started) return;
  qv.started = true;
  qv.simulating = true;
  var loaded = qv.loaded;
  // Start-up runs to the program's first wait for a message; its thread then takes turns.
  qv.paced = qv.args.length > 6 && Number(qv.args[6]) > 0;
  callMain(qv.args);
  if (!qv.visible) _qv_visible(0);
  qvPump();
  postMessage({type: 'timing', created: performance.timeOrigin, began: qv.began, loaded: loaded,
               started: performance.timeOrigin + performance.now()});
  if (!qv.paced) qvSchedule();
}

// The program's module: compiled by the page and handed over in a message (the first run's
// Worker), or fetched and compiled here. Instantiated once it is known which.
Module['instantiateWasm'] = function (imports, receive) {
  qv.instantiate = function (module) {
    var made = module ? WebAssembly.instantiate(module, imports).then(function (instance) {
      return {instance: instance, module: module};
    }) : qvFetchProgram(imports);
    made.then(function (result) {
      receive(result.instance, result.module);
    }, function (e) {
      postMessage({type: 'failed', text: String((e && e.message) || e)});
    });
  };
  return {};
};

function qvFetchProgram(imports) {
  return fetch('quorvelantix.wasm', {credentials: 'same-origin'}).then(function (response) {
    if (!response.ok) throw new Error('quorvelantix.wasm: ' + response.status + ' ' + response.statusText);
    if (typeof WebAssembly.instantiateStreaming === 'function' &&
        /^application\/wasm\b/.test(response.headers.get('Content-Type') || '')) {
      return WebAssembly.instantiateStreaming(response, imports);
    }
    return response.arrayBuffer().then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
  });
}

// The module as it comes (null: fetch it); only the first word counts.
function qvModule(module) {
  if (qv.moduleKnown) return;
  qv.moduleKnown = true;
  qv.instantiate(module);
}

Module['onRuntimeInitialized'] = function () {
  qv.ready = true;
  qv.loaded = performance.timeOrigin + performance.now();
  qvStart();
};

// The picture since the last one: on the canvas when the worker holds it, else handed to the page
// with the readout's lines for it to draw.
function qvPresent(restore) {
  var last = qv.ended;
  var r = (qv.context ? qvCanvas.around(qv.boxes) : restore) || [0, 0, 0, 0];
  var count = qv.started ? _qv_take_picture(r[0], r[1], r[2], r[3]) : 0;
  var message = {type: 'picture', rects: null, pixels: null, texts: '', frames: 0, steps: 0, seconds: 0,
                 displayFrames: qv.displayFrames};
  var transfer = [];
  if (qv.started) {
    message.texts = UTF8ToString(_qv_readout());
    message.frames = _qv_frames();
    message.steps = _qv_steps();
    message.seconds = _qv_seconds();
  }
  var rects = null;
  if (count > 0) {
    var at = _qv_picture_rects() >> 2;
    rects = Array.prototype.slice.call(HEAP32.subarray(at, at + 4 * count));
  }
  if (qv.context) {
    if (rects) qvCanvas.putWindow(qv.context, rects, HEAPU8.buffer, _qv_window_pixels(), _qv_window_width());
    if (rects || message.texts) {
      var drawn = qvCanvas.drawReadout(qv.context, message.texts, qv.scale);
      qv.boxes = message.boxes = drawn.boxes;
      message.readout = drawn.lines;
    }
    message.drawn = rects !== null;
    message.texts = '';
  } else if (rects) {
    message.rects = rects;
    message.pixels = qvCanvas.cut(rects, HEAPU8.buffer, _qv_window_pixels(), _qv_window_width());
    transfer.push(message.pixels);
  }
  if (last) qv.last = true;
  postMessage(message, transfer);
}

// A picture at each of the worker's animation frames until the last; while the page is hidden,
// only its counters, a few times a second.
var QV_HIDDEN_MS = 250;

function qvAskFrame() {
  if (!qv.ownFrames || qv.last) return;
  if (qv.frameAsked === 'timer' && qv.visible) {
    clearTimeout(qv.hiddenTimer);
    qv.frameAsked = false;
  }
  if (qv.frameAsked) return;
  if (qv.visible) {
    qv.frameAsked = 'frame';
    requestAnimationFrame(qvFrame);
  } else {
    qv.frameAsked = 'timer';
    qv.hiddenTimer = setTimeout(qvFrame, QV_HIDDEN_MS);
  }
}

function qvFrame() {
  qv.frameAsked = false;
  if (qv.last) return;
  if (qv.visible) qv.displayFrames += 1;
  if (qv.paced && !qv.scheduled) qvSlice();
  qvPresent(null);
  qvAskFrame();
}

// The canvas's pixels as they are now, for the page's tests.
function qvPixels() {
  var c = qv.context;
  var data = c ? c.getImageData(0, 0, c.canvas.width, c.canvas.height).data : new Uint8ClampedArray(0);
  postMessage({type: 'pixels', data: data.buffer}, [data.buffer]);
}

onmessage = function (event) {
  var m = event.data;
  if (m.type === 'start') {
    if (m.canvas) {
      qv.context = m.canvas.getContext('2d', {alpha: false});
      if (!qv.context) {
        postMessage({type: 'failed', text: 'this browser gives the worker no 2D canvas'});
        return;
      }
      // While the program is still on its way, the canvas's memory is made ready (black, as it
      // shows until the first picture), so that the first picture does not wait for it.
      if (!qv.ready) qv.context.fillRect(0, 0, m.canvas.width, m.canvas.height);
      if (typeof requestAnimationFrame === 'function') {
        qv.ownFrames = true;
        postMessage({type: 'ownFrames'});
      }
    }
    qv.scale = Number(m.args[2]) || 1;
    qv.args = m.args;
    if (!m.moduleComing) qvModule(null);
    qvStart();
    qvAskFrame();
  } else if (m.type === 'module') {
    qvModule(m.module);
  } else if (m.type === 'input') {
    if (!qv.started || qv.ended) return;
    _qv_input(m.message, m.wParam, m.lParam);
    qvPump();
  } else if (m.type === 'present') {
    if (qv.ownFrames) return;
    // The steps due by this picture, first, in a paced run.
    if (qv.paced && !qv.scheduled) qvSlice();
    qvPresent(m.restore);
  } else if (m.type === 'pixels') {
    qvPixels();
  } else if (m.type === 'visible') {
    qv.visible = m.visible;
    if (qv.started && !qv.ended) _qv_visible(m.visible ? 1 : 0);
    if (!qv.paced) qvSchedule();
    qvAskFrame();
  }
};

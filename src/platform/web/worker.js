// The Worker's script around the program (put before Emscripten's loader): it starts the program
// with the page's screen, runs the simulation in slices between its tasks, hands pictures to the
// page when the page asks, and passes the page's input on.
//
// Messages from the page: {type: 'start', args}, {type: 'input', message, wParam, lParam},
// {type: 'present', restore: [x, y, width, height] | null}, {type: 'visible', visible}.
// To the page: {type: 'picture', ...}, {type: 'ended', exitCode, reason}, {type: 'failed', text},
// {type: 'log', text}.

// A slice of simulation between two looks at the worker's messages: short enough that a
// picture or a click waits for at most this long.
var QV_SLICE_MS = 4;

Module['noInitialRun'] = true;
Module['print'] = function (text) { postMessage({type: 'log', text: text}); };
Module['printErr'] = function (text) { postMessage({type: 'log', text: text, error: true}); };
Module['onAbort'] = function (what) { postMessage({type: 'failed', text: String(what)}); };

var qv = {
  args: null,
  ready: false,
  started: false,
  ended: false,
  visible: true,
  simulating: false,
  scheduled: false,
  channel: new MessageChannel(),
};

Module['qvEnded'] = function (exitCode, reason) {
  qv.ended = true;
  qv.simulating = false;
  postMessage({type: 'ended', exitCode: exitCode, reason: reason, frames: _qv_frames(),
               steps: _qv_steps(), balls: UTF8ToString(_qv_balls())});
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

qv.channel.port1.onmessage = function () {
  qv.scheduled = false;
  if (!qv.simulating || !qv.visible) return;
  var more = _qv_run_slice(QV_SLICE_MS);
  qvPump();
  if (more) qvSchedule();
};

function qvStart() {
  if (!qv.ready || !qv.args || qv.started) return;
  qv.started = true;
  qv.simulating = true;
  // Start-up runs to the program's first wait for a message; its thread then takes turns.
  callMain(qv.args);
  qvPump();
  qvSchedule();
}

Module['onRuntimeInitialized'] = function () {
  qv.ready = true;
  qvStart();
};

function qvPresent(restore) {
  var r = restore || [0, 0, 0, 0];
  var bytes = qv.started ? _qv_take_picture(r[0], r[1], r[2], r[3]) : 0;
  var message = {type: 'picture', rects: null, pixels: null, texts: '', frames: 0, steps: 0};
  var transfer = [];
  if (qv.started) {
    message.texts = UTF8ToString(_qv_readout());
    message.frames = _qv_frames();
    message.steps = _qv_steps();
  }
  if (bytes > 0) {
    var rects = _qv_picture_rects() >> 2;
    var count = _qv_picture_rect_count();
    var pixels = _qv_picture_pixels();
    message.rects = Array.prototype.slice.call(HEAP32.subarray(rects, rects + 4 * count));
    message.pixels = HEAPU8.slice(pixels, pixels + bytes).buffer;
    transfer.push(message.pixels);
  }
  postMessage(message, transfer);
}

onmessage = function (event) {
  var m = event.data;
  if (m.type === 'start') {
    qv.args = m.args;
    qvStart();
  } else if (m.type === 'input') {
    if (!qv.started || qv.ended) return;
    _qv_input(m.message, m.wParam, m.lParam);
    qvPump();
  } else if (m.type === 'present') {
    qvPresent(m.restore);
  } else if (m.type === 'visible') {
    qv.visible = m.visible;
    qvSchedule();
  }
};

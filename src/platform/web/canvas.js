// Drawing on a 2D canvas context: the window's changed rectangles, and the readout over them.
// The worker draws with it when it holds the page's canvas (OffscreenCanvas); the page does, with
// what the worker hands it, in browsers that cannot hand a canvas over.
//
// No 'use strict' here: the worker's copy is put before Emscripten's loader, and a directive at
// the top would change how all of that runs.
var qvCanvas = {
  // rects: x, y, width and height each; their pixels are those of a window of RGBA bytes, `width`
  // pixels a row, in the ArrayBuffer buffer from byte offset on. Put from there, not copied.
  putWindow: function (context, rects, buffer, offset, width) {
    if (rects.length === 0) return;
    var height = 0;
    for (var i = 0; i < rects.length; i += 4) height = Math.max(height, rects[i + 1] + rects[i + 3]);
    var window = new ImageData(new Uint8ClampedArray(buffer, offset, width * height * 4), width, height);
    for (i = 0; i < rects.length; i += 4) {
      context.putImageData(window, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    }
  },

  // The rectangles' pixels out of such a window, one rectangle after the other, in a new
  // ArrayBuffer: what putPicture takes.
  cut: function (rects, buffer, offset, width) {
    var bytes = 0;
    for (var i = 0; i < rects.length; i += 4) bytes += rects[i + 2] * rects[i + 3] * 4;
    var out = new Uint8Array(bytes), at = 0, from = new Uint8Array(buffer);
    for (i = 0; i < rects.length; i += 4) {
      var row = rects[i + 2] * 4;
      for (var y = rects[i + 1]; y < rects[i + 1] + rects[i + 3]; y++) {
        var start = offset + (y * width + rects[i]) * 4;
        out.set(from.subarray(start, start + row), at);
        at += row;
      }
    }
    return out.buffer;
  },

  // rects: x, y, width and height each; their RGBA bytes lie one rectangle after the other in the
  // ArrayBuffer pixels from byte offset on.
  putPicture: function (context, rects, pixels, offset) {
    for (var i = 0; i < rects.length; i += 4) {
      var width = rects[i + 2], height = rects[i + 3];
      var bytes = new Uint8ClampedArray(pixels, offset, width * height * 4);
      context.putImageData(new ImageData(bytes, width, height), rects[i], rects[i + 1]);
      offset += width * height * 4;
    }
  },

  // Dark text on an opaque white box, one line of the device context's font; texts holds
  // "x y text" lines. Returns the boxes ([x, y, width, height] each) and the lines' texts.
  drawReadout: function (context, texts, scale) {
    var lineHeight = Math.max(1, Math.round(16 * scale));
    context.font = Math.round(13 * scale) + 'px sans-serif';
    context.textBaseline = 'middle';
    var boxes = [], lines = [];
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
      lines.push(m[3]);
    });
    return {boxes: boxes, lines: lines};
  },

  // The rectangle around the boxes, [x, y, width, height], where the window's own pixels go
  // again before the next readout; null when there are none.
  around: function (boxes) {
    if (!boxes || boxes.length === 0) return null;
    var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
    boxes.forEach(function (b) {
      left = Math.min(left, b[0]); top = Math.min(top, b[1]);
      right = Math.max(right, b[0] + b[2]); bottom = Math.max(bottom, b[1] + b[3]);
    });
    return [left, top, right - left, bottom - top];
  },
};

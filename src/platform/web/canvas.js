// Drawing on a 2D canvas context: the window's changed rectangles, and the readout over them.
// The worker draws with it when it holds the page's canvas (OffscreenCanvas); the page does, with
// what the worker hands it, in browsers that cannot hand a canvas over.
//
// No 'use strict' here: the worker's copy is put before Emscripten's loader, and a directive at
// the top would change how all of that runs.
var qvCanvas = {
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

// A plain static file server for the browser suite and the benchmark: files and their types,
// nothing else (no isolation headers), on 127.0.0.1 at a free port.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
};

// types: a content type for some paths of the site ({'/a/b.wasm': 'application/octet-stream'}), as a
// host that knows no better would send them. gate(pathname): a promise that a response waits for
// (a slow network), or null.
export function serve(site, {types = {}, gate = () => null} = {}) {
  const root = path.resolve(site);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) file = root;
    if (file.endsWith('/')) file = path.join(file, 'index.html');
    Promise.resolve(gate(url.pathname)).then(() => fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      const type = types[url.pathname] || TYPES[path.extname(file)] || 'application/octet-stream';
      response.writeHead(200, {'Content-Type': type});
      response.end(data);
    }));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({server, url: `http://127.0.0.1:${server.address().port}/`}));
  });
}

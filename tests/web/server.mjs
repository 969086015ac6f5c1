// A static file server for the browser test: one folder, read only, on 127.0.0.1 at an
// ephemeral port. Serves GET and HEAD of regular files inside the folder (symbolic links are
// followed only when their target stays inside it); "/" and "/dir/" serve index.html; nothing
// else, no directory listings.
import { createServer } from "node:http";
import { realpath, stat, open } from "node:fs/promises";
import path from "node:path";
import { pipeline } from "node:stream/promises";

export const MIME_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".svg": "image/svg+xml",
  ".txt": "text/plain; charset=utf-8",
  ".dat": "text/plain; charset=us-ascii",
  ".data": "application/octet-stream",
  ".map": "application/json",
};

// Maps a request path to a file inside root (itself a real path), or null. Rejects encoded
// separators, NUL and anything whose resolved or real path leaves root.
export async function resolveInside(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded.includes("\0") || decoded.includes("\\") || /%2f|%5c/i.test(urlPath)) return null;
  if (decoded.endsWith("/")) decoded += "index.html";
  const candidate = path.resolve(root, "." + path.posix.normalize("/" + decoded));
  if (!isInside(root, candidate)) return null;
  let real;
  try {
    real = await realpath(candidate);
  } catch {
    return null;
  }
  if (!isInside(root, real)) return null;
  const info = await stat(real);
  return info.isFile() ? real : null;
}

function isInside(root, p) {
  const rel = path.relative(root, p);
  return rel !== "" && !rel.startsWith("..") && !path.isAbsolute(rel);
}

// Starts serving folder; resolves to { url, close() } once listening. close() drops open
// connections so the test never waits on a keep-alive socket.
export async function startServer(folder, { log = () => {} } = {}) {
  const root = await realpath(path.resolve(folder));
  const server = createServer(async (req, res) => {
    res.setHeader("Cache-Control", "no-store");
    res.setHeader("X-Content-Type-Options", "nosniff");
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    let file = null;
    try {
      const { pathname } = new URL(req.url, "http://127.0.0.1");
      file = await resolveInside(root, pathname);
    } catch {
      file = null;
    }
    if (file === null) {
      log(`404 ${req.url}`);
      res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" }).end("not found\n");
      return;
    }
    const type = MIME_TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream";
    let handle;
    try {
      handle = await open(file, "r");
      const { size } = await handle.stat();
      res.writeHead(200, { "Content-Type": type, "Content-Length": size });
      if (req.method === "HEAD") {
        res.end();
        return;
      }
      const stream = handle.createReadStream();
      handle = null; // the stream closes it
      // pipeline closes the file however the response ends, also when the client goes away.
      await pipeline(stream, res);
    } catch {
      if (!res.headersSent) res.writeHead(500).end();
      else res.destroy();
    } finally {
      await handle?.close();
    }
  });
  server.maxConnections = 64;
  server.headersTimeout = 10_000;
  server.requestTimeout = 30_000;
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

// The test's static file server: what it serves, with which type, and what it refuses.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startServer } from "./server.mjs";

const SECRET = "outside the served folder";
let base, server;

before(async () => {
  // base/secret.txt and base/site/{index.html, intro.js, intro.wasm, sub/, inner/index.html,
  // out -> ../secret.txt, in -> intro.js}
  base = mkdtempSync(path.join(tmpdir(), "intro-web-server-"));
  const site = path.join(base, "site");
  mkdirSync(path.join(site, "sub"), { recursive: true });
  mkdirSync(path.join(site, "inner"));
  writeFileSync(path.join(base, "secret.txt"), SECRET);
  writeFileSync(path.join(site, "index.html"), "<!doctype html><title>top</title>");
  writeFileSync(path.join(site, "inner", "index.html"), "<!doctype html><title>inner</title>");
  writeFileSync(path.join(site, "intro.js"), "export {};");
  writeFileSync(path.join(site, "intro.wasm"), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  writeFileSync(path.join(site, "sub", "Titel.dat"), " 13107520 \r\n");
  writeFileSync(path.join(site, "big.data"), Buffer.alloc(32 << 20));
  symlinkSync(path.join(base, "secret.txt"), path.join(site, "out"));
  symlinkSync(path.join(site, "intro.js"), path.join(site, "in"));
  server = await startServer(site);
});

after(async () => {
  await server?.close();
  rmSync(base, { recursive: true, force: true });
});

// Sends the path exactly as given (no client-side normalisation of "..").
function get(rawPath, method = "GET") {
  const { port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path: rawPath, method }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () =>
        resolve({ status: res.statusCode, type: res.headers["content-type"],
                  length: res.headers["content-length"], body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    req.end();
  });
}

test("listens on the loopback address at an ephemeral port", () => {
  const url = new URL(server.url);
  assert.equal(url.hostname, "127.0.0.1");
  assert.notEqual(url.port, "");
});

test("serves files with their types", async () => {
  const cases = [
    ["/", "text/html; charset=utf-8", "<!doctype html><title>top</title>"],
    ["/index.html", "text/html; charset=utf-8", "<!doctype html><title>top</title>"],
    ["/inner/", "text/html; charset=utf-8", "<!doctype html><title>inner</title>"],
    ["/intro.js", "text/javascript; charset=utf-8", "export {};"],
    ["/intro.wasm?v=1", "application/wasm", "\0asm\x01\0\0\0"],
    ["/sub/Titel.dat", "text/plain; charset=us-ascii", " 13107520 \r\n"],
    ["/%69ntro.js", "text/javascript; charset=utf-8", "export {};"],
    ["/in", "text/javascript; charset=utf-8", "export {};"], // a link that stays inside
  ];
  for (const [url, type, body] of cases) {
    const res = await get(url);
    assert.equal(res.status, 200, url);
    assert.equal(res.type, type, url);
    assert.equal(res.body.toString("latin1"), body, url);
  }
  const head = await get("/intro.wasm", "HEAD");
  assert.deepEqual([head.status, head.length, head.body.length], [200, "8", 0]);
});

test("refuses paths outside the folder, directories and other methods", async () => {
  const refused = [
    ["/../secret.txt", 404],
    ["/..%2fsecret.txt", 404],
    ["/%2e%2e/secret.txt", 404],
    ["/sub/../../secret.txt", 404],
    ["/sub/%2e%2e%2f%2e%2e%2fsecret.txt", 404],
    ["/..%5csecret.txt", 404],
    ["//etc/passwd", 404],
    ["/out", 404], // a link leading out
    ["/intro.js%00.html", 404],
    ["/%E0%A4%A", 404], // broken escape
    ["/sub", 404], // a directory, no listing
    ["/sub/", 404], // a directory without index.html
    ["/missing.js", 404],
  ];
  for (const [url, status] of refused) {
    const res = await get(url);
    assert.equal(res.status, status, url);
    assert.ok(!res.body.toString().includes(SECRET), `${url} leaked the file outside`);
    assert.ok(!res.body.toString().includes("Titel.dat"), `${url} listed a directory`);
  }
  const post = await get("/index.html", "POST");
  assert.equal(post.status, 405);
});

// Descriptors of this process open on `file`.
function openOn(file) {
  let n = 0;
  for (const fd of readdirSync("/proc/self/fd")) {
    try {
      if (readlinkSync(`/proc/self/fd/${fd}`) === file) n++;
    } catch {
      // closed meanwhile
    }
  }
  return n;
}

test("a client that goes away mid-file leaves no file open", async () => {
  const file = path.join(base, "site", "big.data");
  const { port } = new URL(server.url);
  for (let i = 0; i < 5; i++) {
    await new Promise((resolve, reject) => {
      const req = request({ host: "127.0.0.1", port, path: "/big.data" }, (res) => {
        res.once("data", () => {
          req.destroy();
          resolve();
        });
      });
      req.on("error", (e) => (e.code === "ECONNRESET" ? resolve() : reject(e)));
      req.end();
    });
  }
  for (let tries = 0; tries < 50 && openOn(file) > 0; tries++)
    await new Promise((r) => setTimeout(r, 20));
  assert.equal(openOn(file), 0);
});

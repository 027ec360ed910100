// Serves a built dist/ on 127.0.0.1 the way the app's asset store answers the
// web view: unknown paths fall back to the index page, and every HTML answer
// carries the app's content security policy with the bundle's hash added.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

function walk(root, dir = '', files = new Map()) {
  for (const name of readdirSync(join(root, dir))) {
    const rel = `${dir}/${name}`;
    if (statSync(join(root, rel)).isDirectory()) walk(root, rel, files);
    else files.set(rel, readFileSync(join(root, rel)));
  }
  return files;
}

/** The configured policy, read from the one file that holds it. */
export function configuredPolicy(frontendDir) {
  return readFileSync(join(frontendDir, 'content-security-policy.txt'), 'utf8').trim();
}

export function pagePolicy(policy, files) {
  const bundles = [...files.keys()].filter((p) => /^\/assets\/index-[^/]+\.js$/.test(p));
  if (bundles.length !== 1) throw new Error(`expected one script bundle, found ${bundles.length}`);
  const digest = createHash('sha256').update(files.get(bundles[0])).digest('base64');
  return `${policy}; script-src 'self' 'sha256-${digest}'`;
}

export async function serve(distDir, policy) {
  const files = walk(distDir);
  const csp = pagePolicy(policy, files);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const key = [path, `${path}.html`, `${path.replace(/\/$/, '')}/index.html`, '/index.html'].find((k) =>
      files.has(k),
    );
    if (!key) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': TYPES[extname(key)] ?? 'application/octet-stream' };
    if (key.endsWith('.html')) headers['content-security-policy'] = csp;
    res.writeHead(200, headers).end(files.get(key));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, csp, close: () => new Promise((r) => server.close(r)) };
}

// Prints the built front end's size, each file and in all, raw and
// Brotli-compressed as the app embeds it, and fails when the compressed
// total passes the 400 KB budget.
//   node scripts/bundle-size.mjs [dist dir]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const BUDGET = 400 * 1024;
const dist = resolve(process.argv[2] ?? 'dist');

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

let raw = 0;
let compressed = 0;
for (const path of files(dist).sort()) {
  const bytes = readFileSync(path);
  const size = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  compressed += size;
  console.log(`${relative(dist, path)}\t${bytes.length} bytes\t${size} bytes brotli`);
}
console.log(`total\t${raw} bytes\t${compressed} bytes brotli (budget ${BUDGET})`);
if (compressed > BUDGET) {
  console.error(`the compressed front end is ${compressed} bytes, over the budget of ${BUDGET}`);
  process.exit(1);
}

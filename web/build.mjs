// Bundles the monitor page from SRCDIR into OUTDIR: index.html, monitor.js (seisplotjs
// and the page's code in one file) and monitor.css. Packages come from the node_modules
// beside this script. Nothing is fetched when the page runs.
// usage: node build.mjs SRCDIR OUTDIR
import * as esbuild from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [src = join(here, "src"), out = join(here, "dist")] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
await esbuild.build({
  entryPoints: [join(src, "monitor.js")],
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2020",
  nodePaths: [join(here, "node_modules")],
  outfile: join(out, "monitor.js"),
  logLevel: "warning",
});
copyFileSync(join(src, "index.html"), join(out, "index.html"));
copyFileSync(join(src, "monitor.css"), join(out, "monitor.css"));

// Scores a peer's layer identification by file name (tracespace's
// whats-that-gerber, installed from npm in a scratch folder outside the
// repository) against gbrtool's truth table, board by board as the corpus
// test identifies them:
//   mkdir /tmp/wtg && cd /tmp/wtg && npm install whats-that-gerber
//   NODE_PATH=/tmp/wtg/node_modules node bench/layer_id_peer.js tests/data/layer_truth.tsv [misses]
// A second argument lists every file it gets wrong.
const fs = require('fs');
const path = require('path');
const wtg = require('whats-that-gerber');
const rows = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l && !l.startsWith('#')).map(l => l.split('\t'));
const boards = {};
for (const r of rows) {
  const p = r[0]; const b = p.slice(p.indexOf('/') + 1, p.lastIndexOf('/'));
  (boards[b] = boards[b] || []).push(r);
}
let right = 0, misses = [];
const typeName = t => t === null ? 'other' : t === 'solderpaste' ? 'paste' : t;
for (const b of Object.keys(boards)) {
  const names = boards[b].map(r => path.basename(r[0]));
  const got = wtg(names);
  for (const r of boards[b]) {
    const g = got[path.basename(r[0])] || {type: null, side: null};
    const t = typeName(g.type), s = g.side === null || g.side === undefined ? 'none' : g.side;
    if (t === r[1] && s === r[2]) right++; else misses.push(`${r[0]}: ${t}/${s}, truly ${r[1]}/${r[2]}`);
  }
}
console.log(`whats-that-gerber: ${right} of ${rows.length} right by type and side (${(100 * right / rows.length).toFixed(1)} %)`);
if (process.argv[3]) console.log(misses.join('\n'));

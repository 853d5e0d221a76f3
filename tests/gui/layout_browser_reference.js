#!/usr/bin/env node
// Recomputes the expected bounds of tests/gui/layout_flex_test.cpp in a real
// browser: every case's markup is laid out by headless Chromium (Debian's
// `chromium` package) with the same rules the engine follows (every div a
// flex container, border-box, position relative, no scrollbars), and the
// boxes are printed in the test's "id x y w h; ..." form. Cases whose
// expectation differs from the browser are flagged.
//
//   node tests/gui/layout_browser_reference.js [path/to/layout_flex_test.cpp]
//
// Runs at device scale 2 so that half-pixel borders keep their width.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');

const testFile = process.argv[2] || path.join(__dirname, 'layout_flex_test.cpp');
const src = fs.readFileSync(testFile, 'utf8');
const re = /\{"([^"]+)",\s*R"\(([\s\S]*?)\)",\s*"([^"]*)"\}/g;
const cases = [];
for (let m; (m = re.exec(src));) cases.push({name: m[1], markup: m[2], expect: m[3]});

const css = '*{box-sizing:border-box;scrollbar-width:none} html,body{margin:0} ' +
    'div{display:flex;position:relative;border:0 solid transparent}';
const page = `<html><body><pre id="out"></pre><script>
const cases = ${JSON.stringify(cases.map(c => ({name: c.name, markup: c.markup})))};
const res = []; let pending = cases.length;
cases.forEach((c, i) => {
  const w = c.markup.match(/window="(\\d+) (\\d+)"/) || [0, 800, 600];
  const rem = (c.markup.match(/rem="([\\d.]+)"/) || [0, 16])[1];
  const f = document.createElement('iframe');
  f.style.cssText = 'border:0;display:block;width:' + w[1] + 'px;height:' + w[2] + 'px';
  f.srcdoc = '<html style="font-size:' + rem + 'px"><head><style>${css}</style></head><body>' +
      c.markup.replace(/<div([^>]*?)\\/>/g, '<div$1></div>') + '</body></html>';
  f.onload = () => {
    const d = f.contentDocument;
    d.querySelectorAll('[words]').forEach(e => {
      const [n, ww, hh] = e.getAttribute('words').split(' ');
      if (getComputedStyle(e).display !== 'none') e.style.display = 'block'; e.style.fontSize = '0'; e.style.lineHeight = '0';
      if (e.hasAttribute('nowrap')) e.style.whiteSpace = 'nowrap';
      for (let k = 0; k < +n; k++) {
        const s = d.createElement('span');
        s.style.cssText = 'display:inline-block;width:' + ww + 'px;height:' + hh + 'px';
        e.appendChild(s);
      }
    });
    const root = d.body.firstElementChild;
    root.style.position = 'absolute'; root.style.left = '0'; root.style.top = '0';
    const out = [];
    [...d.querySelectorAll('[id]')].filter(e => e !== root).sort((a, b) => a.id < b.id ? -1 : 1).forEach(e => {
      const r = e.getBoundingClientRect();
      out.push(e.id + ' ' + r.x + ' ' + r.y + ' ' + r.width + ' ' + r.height);
    });
    res[i] = out.join('; ');
    if (--pending === 0) document.getElementById('out').textContent = JSON.stringify(res);
  };
  document.body.appendChild(f);
});
</script></body></html>`;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'layout-ref-'));
const file = path.join(dir, 'page.html');
fs.writeFileSync(file, page);
const dom = execFileSync('chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--force-device-scale-factor=2',
                                      '--virtual-time-budget=5000', '--dump-dom', 'file://' + file],
                         {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']});
fs.rmSync(dir, {recursive: true});
const json = dom.match(/<pre id="out">([\s\S]*?)<\/pre>/)[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&');
const results = JSON.parse(json);

const close = (a, b) => {
  const pa = a.split('; ').filter(Boolean), pb = b.split('; ').filter(Boolean);
  if (pa.length !== pb.length) return false;
  return pa.every((e, i) => {
    const x = e.split(' '), y = pb[i].split(' ');
    return x[0] === y[0] && x.slice(1).every((v, k) => Math.abs(+v - +y[k + 1]) < 0.02);
  });
};
cases.forEach((c, i) => {
  const flag = c.expect === '' ? 'NEW ' : close(c.expect, results[i]) ? '' : 'DIFFERS ';
  console.log(`${flag}${c.name}\n  ${results[i]}`);
});

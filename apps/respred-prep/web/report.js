// The report's chain table and chain pictures. The table draws only the rows
// in view; a chain's picture is drawn when it is opened, from its line in
// the chain-data block (which follows this script, so that the table is
// usable before the browser has read it). chainSvg() draws the same text as the program's
// chain_svg() (picture.cpp): change both together.
(function () {
  'use strict';
  var scriptStart = performance.now();

  var B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var DIGIT = new Int16Array(128);
  for (var d = 0; d < 64; d++) DIGIT[B64.charCodeAt(d)] = d;

  var PALETTE = ['#d62728', '#1f77b4', '#555555', '#2ca02c', '#9467bd',
                 '#ff7f0e', '#8c564b', '#e377c2', '#17becf', '#bcbd22'];
  var CELL = 8, LEFT = 56, RIGHT = 16, MIN_WIDTH = 480, LEVELS = 64, CHART = 2 * (LEVELS - 1), TOP = 52;
  var MISS = '#f6b3b3', OTHER = '#777777';
  var ROW_HEIGHT = 26, SPARE_ROWS = 8;

  var index = JSON.parse(document.getElementById('index').textContent);
  var chains = index.chains;  // [name, ordinal, length, labelled, correct, count of each class..., SOV or null]
  var classes = index.classes;
  var K = classes.length;

  function byId(id) { return document.getElementById(id); }
  function title(c) { return c[1] > 1 ? c[0] + ' [' + c[1] + ']' : c[0]; }
  function escapeXml(s) {
    return s.replace(/[&<>"']/g, function (ch) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[ch];
    });
  }
  function outputName(j) { return j < K ? classes[j] : 'output ' + (j + 1); }
  function colour(j) { return PALETTE[j % 10]; }
  function colourOf(ch) { var k = classes.indexOf(ch); return k < 0 ? OTHER : colour(k); }

  // The chain-data block, split into lines on the first opening.
  var dataLines = null;
  function unrun(letters, lengths) {
    var out = [], at = 0;
    for (var r = 0; r < letters.length; r++) {
      var n = 0, v;
      do { v = DIGIT[lengths.charCodeAt(at++)]; n = n * 32 + (v & 31); } while (v >= 32);
      out.push(letters.charAt(r).repeat(n));
    }
    return out.join('');
  }
  function levels(text) {
    var out = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) out[i] = DIGIT[text.charCodeAt(i)];
    return out;
  }
  function chainData(i) {
    if (dataLines === null) dataLines = byId('chain-data').textContent.split('\n');
    var a = JSON.parse(dataLines[i]);
    return { letters: a[0], predicted: unrun(a[1], a[2]), labels: unrun(a[3], a[4]),
             means: levels(a[5]), sdevs: levels(a[6]) };
  }

  function chainSvg(i) {
    var c = chains[i], data = chainData(i);
    var len = c[2], m = index.outputs, width = index.width;
    var cols = Math.min(width, len), rows = Math.ceil(len / width);
    var showTrue = c[3] > 0;
    var rowHeight = CHART + (showTrue ? 66 : 52) + 16;
    var w = Math.max(LEFT + cols * CELL + RIGHT, MIN_WIDTH), h = TOP + rows * rowHeight;
    var o = [];
    o.push('<?xml version="1.0" encoding="UTF-8"?>\n');
    o.push('<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="' + w + '" height="' + h +
           '" viewBox="0 0 ' + w + ' ' + h + '" font-family="monospace" font-size="11">\n');
    o.push('<rect width="' + w + '" height="' + h + '" fill="#ffffff"/>\n');
    o.push('<text class="title" x="8" y="18" font-size="13" font-weight="bold">' + escapeXml(title(c)) +
           ': ' + len + ' residues</text>\n');
    o.push('<g class="legend">');
    var x = LEFT, j, i2;
    for (j = 0; j < m; j++, x += 64) {
      o.push('<line x1="' + x + '" y1="34" x2="' + (x + 18) + '" y2="34" stroke="' + colour(j) +
             '" stroke-width="2"/><text x="' + (x + 22) + '" y="38">' + escapeXml(outputName(j)) + '</text>');
    }
    if (index.sdevs) {
      o.push('<rect x="' + x + '" y="29" width="18" height="10" fill="#888888" fill-opacity="0.25"/><text x="' +
             (x + 22) + '" y="38">mean \u00b1 sdev</text>');
      x += 120;
    }
    if (showTrue) {
      o.push('<rect x="' + x + '" y="29" width="18" height="10" fill="' + MISS + '"/><text x="' + (x + 22) +
             '" y="38">mismatch</text>');
    }
    o.push('</g>\n');
    for (var r = 0; r < rows; r++) {
      var t = TOP + r * rowHeight, first = r * width, end = Math.min(len, first + width);
      var span = (end - first) * CELL;
      var cx = function (k) { return LEFT + (k - first) * CELL + CELL / 2; };
      var y = function (l) { return t + 2 * (LEVELS - 1 - l); };
      o.push('<g class="row">\n');
      o.push('<rect x="' + LEFT + '" y="' + t + '" width="' + span + '" height="' + CHART +
             '" fill="none" stroke="#bbbbbb"/>\n');
      o.push('<line x1="' + LEFT + '" y1="' + (t + CHART / 2) + '" x2="' + (LEFT + span) + '" y2="' +
             (t + CHART / 2) + '" stroke="#dddddd" stroke-dasharray="4 3"/>\n');
      o.push('<text x="' + (LEFT - 4) + '" y="' + (t + 4) + '" text-anchor="end">1</text><text x="' +
             (LEFT - 4) + '" y="' + (t + CHART / 2 + 4) + '" text-anchor="end">0.5</text><text x="' +
             (LEFT - 4) + '" y="' + (t + CHART + 4) + '" text-anchor="end">0</text>\n');
      o.push('<g class="ticks" font-size="9" text-anchor="middle">');
      for (i2 = first; i2 < end; i2++) {
        if ((i2 + 1) % 10 !== 0 && i2 !== first) continue;
        o.push('<line x1="' + cx(i2) + '" y1="' + (t + CHART) + '" x2="' + cx(i2) + '" y2="' + (t + CHART + 4) +
               '" stroke="#888888"/><text x="' + cx(i2) + '" y="' + (t + CHART + 14) + '">' + (i2 + 1) + '</text>');
      }
      o.push('</g>\n');
      var pts;
      if (index.sdevs) {
        for (j = 0; j < m; j++) {
          pts = [];
          for (i2 = first; i2 < end; i2++) {
            pts.push(cx(i2) + ',' + y(Math.min(LEVELS - 1, data.means[i2 * m + j] + data.sdevs[i2 * m + j])));
          }
          for (i2 = end - 1; i2 >= first; i2--) {
            pts.push(cx(i2) + ',' + y(Math.max(0, data.means[i2 * m + j] - data.sdevs[i2 * m + j])));
          }
          o.push('<polygon class="band" points="' + pts.join(' ') + '" fill="' + colour(j) +
                 '" fill-opacity="0.2"/>\n');
        }
      }
      for (j = 0; j < m; j++) {
        pts = [];
        for (i2 = first; i2 < end; i2++) pts.push(cx(i2) + ',' + y(data.means[i2 * m + j]));
        o.push('<polyline class="mean" points="' + pts.join(' ') + '" fill="none" stroke="' + colour(j) +
               '" stroke-width="1.5"/>\n');
      }
      var seqY = t + CHART + 30;
      o.push('<text x="' + (LEFT - 4) + '" y="' + seqY + '" text-anchor="end">seq</text><text x="' + (LEFT - 4) +
             '" y="' + (seqY + 14) + '" text-anchor="end">pred</text>');
      if (showTrue) o.push('<text x="' + (LEFT - 4) + '" y="' + (seqY + 28) + '" text-anchor="end">true</text>');
      o.push('\n<g class="seq" text-anchor="middle" fill="#333333">');
      for (i2 = first; i2 < end; i2++) {
        o.push('<text x="' + cx(i2) + '" y="' + seqY + '">' + escapeXml(data.letters.charAt(i2)) + '</text>');
      }
      o.push('</g>\n<g class="pred" text-anchor="middle">');
      for (i2 = first; i2 < end; i2++) {
        var p = data.predicted.charAt(i2);
        o.push('<text x="' + cx(i2) + '" y="' + (seqY + 14) + '" fill="' + colourOf(p) + '">' + escapeXml(p) +
               '</text>');
      }
      o.push('</g>\n');
      if (showTrue) {
        o.push('<g class="miss" fill="' + MISS + '">');
        for (i2 = first; i2 < end; i2++) {
          var l = data.labels.charAt(i2);
          if (classes.indexOf(l) < 0 || l === data.predicted.charAt(i2)) continue;
          o.push('<rect x="' + (cx(i2) - CELL / 2) + '" y="' + (seqY + 18) + '" width="' + CELL +
                 '" height="13"/>');
        }
        o.push('</g>\n<g class="true" text-anchor="middle">');
        for (i2 = first; i2 < end; i2++) {
          var lab = data.labels.charAt(i2);
          o.push('<text x="' + cx(i2) + '" y="' + (seqY + 28) + '" fill="' + colourOf(lab) + '">' +
                 escapeXml(lab) + '</text>');
        }
        o.push('</g>\n');
      }
      o.push('</g>\n');
    }
    o.push('</svg>\n');
    return o.join('');
  }

  // The sequence in blocks of ten, the predicted classes (and the labels) beneath.
  function sequenceText(i) {
    var c = chains[i], data = chainData(i), lines = [];
    function blocks(s) { return s.replace(/(.{10})(?=.)/g, '$1 '); }
    for (var at = 0; at < c[2]; at += 60) {
      var num = String(at + 1);
      lines.push('      '.slice(num.length) + num + ' ' + blocks(data.letters.slice(at, at + 60)));
      lines.push('  pred ' + blocks(data.predicted.slice(at, at + 60)));
      if (c[3] > 0) lines.push('  true ' + blocks(data.labels.slice(at, at + 60)));
      lines.push('');
    }
    return lines.join('\n');
  }

  var selected = -1;
  function open(i) {
    // The chains' data follow this script: until the page has read them, wait.
    if (document.readyState === 'loading') {
      byId('detail').hidden = false;
      byId('detail-title').textContent = title(chains[i]) + ' (loading)';
      document.addEventListener('DOMContentLoaded', function () { open(i); }, { once: true });
      return;
    }
    // The picture's text escapes every name and letter (escapeXml), so the
    // HTML parser makes of it the SVG elements alone (and faster than an XML
    // parse and an import).
    var svg = chainSvg(i);
    byId('picture').innerHTML = svg.slice(svg.indexOf('<svg'));
    byId('detail-title').textContent = title(chains[i]);
    byId('sequence').textContent = sequenceText(i);
    byId('detail').hidden = false;
    selected = i;
    render();
  }

  // The table: columns, sorting, filtering, and the rows in view.
  var columns = [{ name: 'chain', key: function (c) { return title(c).toLowerCase(); }, text: title, text_sort: true },
                 { name: 'length', key: function (c) { return c[2]; }, text: function (c) { return String(c[2]); } }];
  classes.forEach(function (letter, k) {
    columns.push({ name: letter + ' %', key: function (c) { return c[5 + k] / c[2]; },
                   text: function (c) { return (100 * c[5 + k] / c[2]).toFixed(1); } });
  });
  if (index.labelled) {
    columns.push({ name: 'accuracy', key: function (c) { return c[3] > 0 ? c[4] / c[3] : -1; },
                   text: function (c) { return c[3] > 0 ? (c[4] / c[3]).toFixed(4) : '-'; } });
    columns.push({ name: 'SOV', key: function (c) { return c[5 + K] === null ? -1 : c[5 + K]; },
                   text: function (c) { return c[5 + K] === null ? '-' : c[5 + K].toFixed(4); } });
  }
  var grid = 'minmax(8em, 2fr) 5em' + ' 4.5em'.repeat(K) + (index.labelled ? ' 6em 6em' : '');

  var all = chains.map(function (c, i) { return i; });
  var shown = all;
  var sortColumn = -1, sortDir = 1;
  var lowerTitles = null;
  var viewport = byId('viewport'), spacer = byId('spacer'), rowsEl = byId('rows'), table = byId('table');

  function refresh() {
    spacer.style.height = shown.length * ROW_HEIGHT + 'px';
    table.setAttribute('data-count', String(shown.length));
    byId('count').textContent = shown.length + ' of ' + chains.length + ' chains';
    render();
  }

  function render() {
    var top = viewport.scrollTop, view = viewport.clientHeight || 416;
    var first = Math.max(0, Math.floor(top / ROW_HEIGHT) - SPARE_ROWS);
    var last = Math.min(shown.length, Math.ceil((top + view) / ROW_HEIGHT) + SPARE_ROWS);
    rowsEl.style.transform = 'translateY(' + first * ROW_HEIGHT + 'px)';
    var frag = document.createDocumentFragment();
    for (var r = first; r < last; r++) {
      var i = shown[r], c = chains[i];
      var row = document.createElement('div');
      row.className = i === selected ? 'row sel' : 'row';
      row.setAttribute('role', 'row');
      row.setAttribute('data-index', String(i));
      row.tabIndex = 0;
      row.style.gridTemplateColumns = grid;
      for (var k = 0; k < columns.length; k++) {
        var cell = document.createElement('span');
        cell.setAttribute('role', 'cell');
        cell.textContent = columns[k].text(c);
        row.appendChild(cell);
      }
      frag.appendChild(row);
    }
    rowsEl.replaceChildren(frag);
  }

  function applyOrder() {
    var q = byId('search').value.trim().toLowerCase();
    var list = all;
    if (q !== '') {
      if (lowerTitles === null) lowerTitles = chains.map(function (c) { return title(c).toLowerCase(); });
      list = all.filter(function (i) { return lowerTitles[i].indexOf(q) >= 0; });
    }
    if (sortColumn >= 0) {
      var col = columns[sortColumn];
      var keys = chains.map(col.key);
      list = list.slice().sort(function (a, b) {
        var ka = keys[a], kb = keys[b];
        if (ka < kb) return -sortDir;
        if (ka > kb) return sortDir;
        return a - b;
      });
    }
    shown = list;
    viewport.scrollTop = 0;
    refresh();
  }

  var head = byId('head');
  head.style.gridTemplateColumns = grid;
  columns.forEach(function (col, k) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = col.name;
    b.setAttribute('data-column', String(k));
    b.addEventListener('click', function () {
      sortDir = sortColumn === k ? -sortDir : (col.text_sort ? 1 : -1);
      sortColumn = k;
      head.querySelectorAll('button').forEach(function (o) { o.removeAttribute('aria-sort'); });
      b.setAttribute('aria-sort', sortDir > 0 ? 'ascending' : 'descending');
      applyOrder();
    });
    head.appendChild(b);
  });

  viewport.addEventListener('scroll', function () { window.requestAnimationFrame(render); });
  rowsEl.addEventListener('click', function (e) {
    var row = e.target.closest('.row');
    if (row) open(Number(row.getAttribute('data-index')));
  });
  rowsEl.addEventListener('keydown', function (e) {
    var row = e.target.closest('.row');
    if (row && e.key === 'Enter') open(Number(row.getAttribute('data-index')));
  });
  byId('search').addEventListener('input', applyOrder);

  window.respredReport = { chainSvg: chainSvg, open: open, chains: chains.length };

  refresh();
  viewport.getBoundingClientRect();
  rowsEl.offsetHeight;  // the rows laid out: the table is usable
  document.documentElement.setAttribute('data-script-start-ms', scriptStart.toFixed(1));
  document.documentElement.setAttribute('data-load-ms', performance.now().toFixed(1));
})();

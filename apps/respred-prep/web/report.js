// The report's summary, accuracy figures, chain table and chain pictures,
// drawn from the data the program writes: the index block (the summary, the
// accuracy figures and a few numbers of each chain) and the chain-data
// block. Text from the data goes into the page as text (textContent), never
// as markup, but for the chain pictures, whose every name and letter
// escapeXml() escapes. The table draws only the rows in view; a chain's
// picture is drawn when it is opened, from its line in the chain-data block
// (which follows this script, so that the table is usable before the
// browser has read it). chainSvg() draws the same text as the program's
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

  // An element of the page (ns null) or of an SVG drawing, with its
  // attributes and, when given, its text; appended to `parent` when given.
  var SVG_NS = 'http://www.w3.org/2000/svg';
  function element(parent, ns, tag, attrs, text) {
    var e = ns === null ? document.createElement(tag) : document.createElementNS(ns, tag);
    for (var name in attrs) e.setAttribute(name, String(attrs[name]));
    if (text !== undefined) e.textContent = String(text);
    if (parent) parent.appendChild(e);
    return e;
  }
  function svgElement(parent, tag, attrs, text) { return element(parent, SVG_NS, tag, attrs, text); }
  // A row of <td> cells at the end of `table`.
  function tableRow(table, cells) {
    var row = element(table.tBodies[0], null, 'tr', {});
    cells.forEach(function (text) { element(row, null, 'td', {}, text); });
  }
  // Fills the {NAME} marks in the text of `e` with values[NAME] (as text).
  function fillText(e, values) {
    var walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
      walker.currentNode.data = walker.currentNode.data.replace(/\{(\w+)\}/g, function (m, name) {
        return String(values[name]);
      });
    }
  }
  function tenth(b) { return (b / 10).toFixed(1); }

  // The summary: the input, the counts, the classes and the predictor's lines.
  function drawSummary(s, labelled) {
    byId('sub').textContent = s.input;
    byId('input').textContent = s.input;
    byId('chain-total').textContent = String(s.chains);
    byId('residue-total').textContent = String(s.residues);
    var names = [];
    for (var j = 0; j < index.outputs; j++) names.push(outputName(j));
    byId('outputs').textContent = names.join(' ') + (index.sdevs ? ' (means and deviations)' : ' (means)');
    byId('written').textContent = s.written;
    var counts = byId('class-counts');
    if (!labelled) counts.querySelectorAll('.labelled').forEach(function (th) { th.remove(); });
    classes.forEach(function (letter, k) {
      var cells = [letter, s.predicted[k][0], s.predicted[k][1]];
      tableRow(counts, labelled ? cells.concat(s.labels[k]) : cells);
    });
    if (s.leftOut > 0) {
      fillText(byId('left-out'), { count: s.leftOut });
      byId('left-out').hidden = false;
    } else {
      byId('left-out').remove();
    }
    byId('header-lines').textContent = s.header.map(function (l) { return l + '\n'; }).join('');
  }

  // A bar chart of the chains' accuracy in ten bins.
  function histogramSvg(bins) {
    var most = Math.max.apply(null, [1].concat(bins));
    var o = svgElement(null, 'svg', { 'class': 'histogram', width: 410, height: 220, viewBox: '0 0 410 220',
                                      'font-family': 'sans-serif', 'font-size': 11 });
    svgElement(o, 'line', { x1: 50, y1: 180, x2: 390, y2: 180, stroke: '#888888' });
    svgElement(o, 'line', { x1: 50, y1: 20, x2: 50, y2: 180, stroke: '#888888' });
    bins.forEach(function (n, b) {
      var h = Math.round(160 * n / most);
      var bar = svgElement(o, 'rect', { x: 52 + b * 34, y: 180 - h, width: 30, height: h, fill: '#1f77b4' });
      svgElement(bar, 'title', {}, b * 10 + '-' + (b * 10 + 10) + '%: ' + n + ' chains');
    });
    for (var t = 0; t <= 10; t += 2) svgElement(o, 'text', { x: 50 + t * 34, y: 195, 'text-anchor': 'middle' }, t * 10 + '%');
    svgElement(o, 'text', { x: 46, y: 24, 'text-anchor': 'end' }, most);
    svgElement(o, 'text', { x: 46, y: 184, 'text-anchor': 'end' }, 0);
    svgElement(o, 'text', { x: 220, y: 214, 'text-anchor': 'middle' }, 'accuracy of the chain (chains per bin)');
    return o;
  }

  // The share right against the winning mean, bin by bin ([residues, right,
  // share right]), with the diagonal.
  function reliabilitySvg(bins) {
    var o = svgElement(null, 'svg', { 'class': 'reliability', width: 400, height: 220, viewBox: '0 0 400 220',
                                      'font-family': 'sans-serif', 'font-size': 11 });
    svgElement(o, 'rect', { x: 50, y: 20, width: 320, height: 160, fill: 'none', stroke: '#888888' });
    svgElement(o, 'line', { x1: 50, y1: 180, x2: 370, y2: 20, stroke: '#bbbbbb', 'stroke-dasharray': '4 3' });
    var line = svgElement(o, 'polyline', {}), points = [];
    bins.forEach(function (bin, b) {
      if (bin[0] === 0) return;
      var x = 66 + 32 * b, y = 180 - Math.round(160 * (bin[1] / bin[0]));
      points.push(x + ',' + y);
      var dot = svgElement(o, 'circle', { cx: x, cy: y, r: 4, fill: '#d62728' });
      svgElement(dot, 'title', {}, 'mean ' + tenth(b) + '-' + tenth(b + 1) + ': ' + bin[2] + ' right of ' + bin[0] +
                 ' residues');
    });
    [['points', points.join(' ')], ['fill', 'none'], ['stroke', '#d62728'], ['stroke-width', '1.5']].forEach(
        function (a) { line.setAttribute(a[0], a[1]); });
    for (var t = 0; t <= 10; t += 2) {
      svgElement(o, 'text', { x: 50 + t * 32, y: 195, 'text-anchor': 'middle' }, tenth(t));
      svgElement(o, 'text', { x: 46, y: 184 - t * 16, 'text-anchor': 'end' }, tenth(t));
    }
    svgElement(o, 'text', { x: 210, y: 214, 'text-anchor': 'middle' }, 'winning mean (share right on the left axis)');
    return o;
  }

  // The accuracy section (from its template) when labels are classes: Qk,
  // SOV, the figures per class, the confusion matrix and the two charts.
  function drawAccuracy(a) {
    var part = byId('accuracy-part');
    if (a === null) {
      part.remove();
      return;
    }
    part.replaceWith(document.importNode(part.content, true));
    fillText(byId('q'), { classes: K, residues: a.residues });
    byId('q-value').textContent = a.q;
    byId('sov-value').textContent = a.sov;
    byId('sov-mean').textContent = a.sovMean;
    var perClass = byId('per-class');
    a.perClass.forEach(function (figures, c) { tableRow(perClass, [classes[c]].concat(figures)); });
    var confusion = byId('confusion');
    var head = confusion.tBodies[0].rows[0];
    classes.forEach(function (letter) { element(head, null, 'th', {}, letter); });
    a.confusion.forEach(function (counts, t) {
      var row = element(confusion.tBodies[0], null, 'tr', {});
      element(row, null, 'th', {}, classes[t]);
      var all = counts.reduce(function (x, y) { return x + y; }, 0);
      counts.forEach(function (n) {
        element(row, null, 'td', { 'class': 's' + (all === 0 ? 0 : Math.round(10 * n / all)) }, n);
      });
    });
    byId('histogram').appendChild(histogramSvg(a.chainBins));
    byId('reliability').appendChild(reliabilitySvg(a.reliability));
  }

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

  drawSummary(index.summary, index.accuracy !== null);
  drawAccuracy(index.accuracy);
  refresh();
  viewport.getBoundingClientRect();
  rowsEl.offsetHeight;  // the rows laid out: the table is usable
  document.documentElement.setAttribute('data-script-start-ms', scriptStart.toFixed(1));
  document.documentElement.setAttribute('data-load-ms', performance.now().toFixed(1));
})();

// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The History view: the pack across the kept sessions from /api/history,
// its verdict, each cell's offset at rest run by run, and the charges.
'use strict';

(() => {
  const CELL_COLORS = ['#ff0000', '#008000', '#ffff00', '#0000ff', '#808080', '#ff00ff', '#008080', '#000080'];
  const $ = (id) => document.getElementById(id);
  let plot = null;
  const trace = window.packmonHistory = { loaded: 0, verdict: '' };

  function utcDay(iso) { return iso.slice(0, 16).replace('T', ' '); }

  function cell(td, text) {
    const c = document.createElement('td');
    c.textContent = text;
    td.append(c);
  }

  function drawOffsets(history) {
    const box = $('history-chart');
    const times = history.rests.map((r) => Date.parse(r.at_utc) / 1000);
    const data = [times].concat(CELL_COLORS.map((_, i) => history.rests.map((r) => r.offsets_mV[i])));
    if (plot) plot.destroy();
    box.replaceChildren();
    if (!times.length || !window.uPlot) return;
    const width = Math.max(280, box.clientWidth || 600);
    plot = new window.uPlot({
      width, height: Math.round(Math.min(300, Math.max(180, width * 0.4))),
      // Dates in UTC, as the tables give them, whatever this browser's zone.
      tzDate: (ts) => window.uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
      series: [{ label: 'Rest (UTC)' }].concat(CELL_COLORS.map((stroke, i) => ({
        label: `Cell ${i + 1}`, stroke, width: 2, points: { show: true, size: 4 },
        value: (u, v) => (v == null ? '–' : `${v} mV`) }))),
      axes: [{}, { label: 'Offset from the cells\' mean (mV)' }],
    }, data, box);
  }

  function fillCharges(history) {
    const body = $('charges').tBodies[0];
    body.replaceChildren(...history.charges.slice().reverse().map((c) => {
      const tr = document.createElement('tr');
      cell(tr, utcDay(c.started_utc));
      cell(tr, `${c.top_spread_mV} mV`);
      cell(tr, c.runner_cell == null ? '–' : `Cell ${c.runner_cell}`);
      cell(tr, c.knee_lag_s == null ? '–' : `${Math.round(c.knee_lag_s)} s`);
      const links = document.createElement('td');
      const a = document.createElement('a');
      a.href = `/api/sessions/${c.session}/report`;
      a.textContent = 'Report';
      links.append(a);
      tr.append(links);
      return tr;
    }));
  }

  async function loadHistory() {
    const answer = await fetch('/api/history', { credentials: 'same-origin', cache: 'no-store' });
    if (!answer.ok) throw new Error(`/api/history: ${answer.status}`);
    const history = await answer.json();
    $('verdict').textContent = history.verdict;
    const findings = history.findings.length;
    $('findings').textContent = findings ? `${findings} wiring finding${findings > 1 ? 's' : ''}: ` +
      history.findings.slice(-3).map((f) => `cell ${f.cell} ${f.kind} (${utcDay(f.at_utc)})`).join(', ') : '';
    drawOffsets(history);
    fillCharges(history);
    trace.loaded += 1;
    trace.verdict = history.verdict;
  }

  // After the live part: the chart library comes with it. Again when a
  // session ends, which is when its phases are final.
  window.addEventListener('load', () => {
    loadHistory().catch((failure) => { $('verdict').textContent = String(failure); });
    window.addEventListener('packmon-session-ended', () => loadHistory().catch(() => {}));
  });
})();

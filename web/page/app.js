// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The live page: the session's readings from the journal, then the live
// stream from where they end. Drawing is paced (at most ten times a
// second), so a monitor at the full line rate does not swamp a phone.
'use strict';

(() => {
  // The window's series, in its default colours: the pack on the right
  // axis, the cells on the left.
  const SERIES = [
    ['BatteryVolts', '#000000'], ['Cell1Volts', '#ff0000'], ['Cell2Volts', '#008000'],
    ['Cell3Volts', '#ffff00'], ['Cell4Volts', '#0000ff'], ['Cell5Volts', '#808080'],
    ['Cell6Volts', '#ff00ff'], ['Cell7Volts', '#008080'], ['Cell8Volts', '#000080'],
  ];
  const DRAW_EVERY_MS = 100;
  const PAGE = 100000;

  // Seen by the browser tests: every reading id as it came, before any
  // check, so that a repeat or a gap from the server shows.
  const trace = window.packmonTrace = { ids: [], draws: 0, history: -1, ready: false, timings: {}, points: () => (run ? run.x.length : 0),
    axes: () => (plot ? plot.axes.map((a) => a.label) : []) };

  const $ = (id) => document.getElementById(id);
  let run = null;
  let plot = null;
  let following = true;
  let dirty = false;
  let source = null;
  let lastId = '';

  function newRun(startMs) {
    return { startMs, lastSeq: -1, offset: 0, prevElapsed: null, prevUtcMs: 0, x: [], y: SERIES.map(() => []) };
  }

  function elapsedText(seconds) {
    const s = Math.max(0, Math.round(seconds));
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return `${h}:${String(m).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
  }

  // A value axis as wide as its longest label, so that its title never
  // covers the numbers.
  function axisWidth(u, values, index, cycle) {
    const axis = u.axes[index];
    if (cycle > 1) return axis._size;
    const longest = (values || []).reduce((a, v) => (v.length > a.length ? v : a), '');
    u.ctx.font = axis.font[0];
    return Math.ceil(axis.ticks.size + axis.gap + u.ctx.measureText(longest).width / devicePixelRatio) + 4;
  }

  function makePlot() {
    const box = $('chart');
    const width = Math.max(280, box.clientWidth || 600);
    const opts = {
      width, height: Math.round(Math.min(420, Math.max(220, width * 0.55))),
      scales: { x: { time: false }, cells: {}, pack: {} },
      series: [{ label: 'Elapsed', value: (u, v) => (v == null ? '–' : elapsedText(v)) }].concat(
        SERIES.map(([label, stroke], i) => ({
          label, stroke, width: 1, scale: i === 0 ? 'pack' : 'cells',
          value: (u, v) => (v == null ? '–' : v.toFixed(3) + ' V'),
        }))),
      axes: [
        { label: 'Elapsed time (h:mm:ss)', values: (u, ticks) => ticks.map(elapsedText),
          incrs: [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 28800, 86400] },
        { scale: 'cells', label: 'Cell voltage (V)', size: axisWidth, values: (u, t) => t.map((v) => v.toFixed(3)) },
        { scale: 'pack', side: 1, label: 'Pack voltage (V)', size: axisWidth, grid: { show: false },
          values: (u, t) => t.map((v) => v.toFixed(3)) },
      ],
      cursor: { drag: { x: true, y: false } },
      hooks: { setSelect: [() => { following = false; }] },
    };
    plot = new uPlot(opts, [run.x].concat(run.y), box);
    box.addEventListener('dblclick', follow);
    window.addEventListener('resize', () => {
      const w = Math.max(280, box.clientWidth);
      plot.setSize({ width: w, height: Math.round(Math.min(420, Math.max(220, w * 0.55))) });
    });
  }

  function follow() { following = true; dirty = true; }

  // The monitor's elapsed time starts again at a time value or a bulk
  // start; each stretch follows the last after the real time between them,
  // as the window's run time line does.
  // values[from] is the pack, the cells follow: a row of the readings API
  // is taken as it is, without a copy, since an hour is tens of thousands.
  function add(seq, utcMs, elapsed, values, from) {
    if (seq <= run.lastSeq) return;
    run.lastSeq = seq;
    if (run.prevElapsed !== null && elapsed < run.prevElapsed) {
      run.offset += run.prevElapsed - elapsed + Math.max((utcMs - run.prevUtcMs) / 1000, 0);
    }
    run.prevElapsed = elapsed;
    run.prevUtcMs = utcMs;
    run.x.push(run.offset + elapsed);
    for (let i = 0; i < SERIES.length; i++) {
      const v = values[from + i];
      run.y[i].push(i > 0 && v <= 0 ? null : v);
    }
    dirty = true;
  }

  function draw() {
    if (!dirty || !plot) return;
    dirty = false;
    trace.draws++;
    plot.setData([run.x].concat(run.y), following);
    if (!following) return;
    const n = run.x.length;
    if (n > 1) plot.setScale('x', { min: run.x[0], max: run.x[n - 1] });
  }

  function showValues(r) {
    const rows = [['Elapsed', '', r ? elapsedText(r.elapsed) : '–']].concat(SERIES.map(([label, colour], i) => [
      label, colour, r ? ((i === 0 ? r.battery : r.cells[i - 1]).toFixed(3) + ' V') : '–']));
    const body = $('values').tBodies[0];
    $('values').dataset.seq = r ? r.seq : '';
    body.replaceChildren(...rows.map(([label, colour, text]) => {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      if (colour) {
        const sw = document.createElement('span');
        sw.className = 'swatch';
        sw.style.backgroundColor = colour;
        th.append(sw);
      }
      th.append(label);
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(th, td);
      return tr;
    }));
  }

  function showBalance(j) {
    const volts = (v) => (v == null ? '–' : Number(v).toFixed(3) + ' V');
    const cell = (n) => (n == null ? '–' : `Cell ${n} ${volts(j.cells_V[n - 1])}`);
    $('lowest').textContent = cell(j.lowest_cell);
    $('highest').textContent = cell(j.highest_cell);
    $('spread').textContent = volts(j.spread_V);
    $('sum').textContent = volts(j.pack_minus_cells_V);
  }

  function fromJson(j) {
    return { seq: j.seq, utcMs: Date.parse(j.utc), elapsed: Number(j.elapsed_s), battery: Number(j.battery_V),
      cells: j.cells_V.map(Number) };
  }

  function showLink(state, text) {
    const line = $('link');
    line.className = 'link ' + state;
    const said = { connected: 'Receiving readings', reconnected: 'Reconnected', disconnected: 'Disconnected',
      stale: 'No data', ended: 'Session ended', none: 'Waiting for the monitor' };
    line.textContent = text || said[state] || state;
  }

  function addAlarm(a) {
    const list = $('alarms');
    if (list.firstElementChild && list.firstElementChild.classList.contains('quiet')) list.replaceChildren();
    const li = document.createElement('li');
    li.textContent = `${new Date(a.utc).toLocaleTimeString()} ${a.text}`;
    list.prepend(li);
    while (list.children.length > 50) list.lastElementChild.remove();
  }

  function showSession(s) {
    $('session').textContent = s ? `${s.source}${s.device ? ' (' + s.device + ')' : ''}, started ` +
      new Date(s.start_ms).toLocaleString() : 'No session yet';
  }

  async function getJson(path) {
    const answer = await fetch(path, { credentials: 'same-origin', cache: 'no-store' });
    if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
    return answer.json();
  }

  // The session being recorded, first page: asked for by the page's head
  // (a preload), so that it comes while the browser is still busy with the
  // scripts. The same request, so that the browser takes the preloaded one.
  const FIRST_PAGE = `/api/sessions/current/readings?from_seq=0&limit=${PAGE}`;
  function firstPage() {
    return fetch(FIRST_PAGE, { credentials: 'same-origin' }).then((a) => (a.ok ? a.json() : null)).catch(() => null);
  }

  async function loadHistory(id, first) {
    let from = 0;
    for (;;) {
      // The preloaded page only when it is this session's.
      const page = from === 0 && first && first.session === id ? first
        : await getJson(`/api/sessions/${id}/readings?from_seq=${from}&limit=${PAGE}`);
      // The monitor's stored log was recorded before the connection: the
      // report shows it; the live chart shows the live run, as the window does.
      const stored = page.columns.indexOf('stored');
      for (const row of page.readings) {
        if (!row[stored]) add(row[0], row[1], row[2], row, 3);
      }
      if (page.next_seq == null) break;
      from = page.next_seq;
    }
  }

  async function loadSessions() {
    const list = await getJson('/api/sessions');
    const body = $('sessions').tBodies[0];
    body.replaceChildren(...list.sessions.map((s) => {
      const tr = document.createElement('tr');
      const cells = [new Date(s.start_ms).toLocaleString(), s.source, elapsedText(Number(s.duration_s)),
        (s.stored_readings ? `${s.readings} + ${s.stored_readings} stored` : String(s.readings)) +
          (s.per_minute ? ' (kept per minute)' : ''),
        s.end_reason || 'running'];
      for (const text of cells) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      const links = document.createElement('td');
      for (const [text, href] of [['Report', s.report], ['CSV', s.csv]]) {
        const a = document.createElement('a');
        a.href = href;
        a.textContent = text;
        links.append(a, ' ');
      }
      tr.append(links);
      return tr;
    }));
  }

  function onReading(e) {
    trace.ids.push(e.lastEventId);
    lastId = e.lastEventId;
    const start = Number(e.lastEventId.split(':')[0]);
    if (!run || run.startMs !== start) run = newRun(start);
    const j = JSON.parse(e.data);
    if (j.stored) return;
    const r = fromJson(j);
    add(j.seq, r.utcMs, r.elapsed, [r.battery].concat(r.cells), 0);
    showValues(r);
    showBalance(j);
  }

  function onSession(e) {
    const s = JSON.parse(e.data);
    if (s.state === 'started' && (!run || run.startMs !== s.start_ms)) {
      run = newRun(s.start_ms);
      dirty = true;
      following = true;
      $('alarms').replaceChildren();
      showSession(s);
      loadSessions().catch(() => {});
    }
    if (s.state === 'ended') {
      loadSessions().catch(() => {});
      window.dispatchEvent(new Event('packmon-session-ended'));
    }
  }

  function connect() {
    const after = lastId;
    source = new EventSource('/api/live' + (after ? '?after=' + encodeURIComponent(after) : ''));
    source.addEventListener('reading', onReading);
    source.addEventListener('session', onSession);
    source.addEventListener('link', (e) => { const l = JSON.parse(e.data); showLink(l.state, l.text); });
    source.addEventListener('alarm', (e) => addAlarm(JSON.parse(e.data)));
    // The browser tries again by itself after a lost connection; after a
    // refusal it gives up, so the page starts over from the last id.
    source.addEventListener('error', () => {
      if (source.readyState === EventSource.CLOSED) setTimeout(connect, 3000);
    });
  }

  // This script runs before the chart library's, so that the session's
  // readings are on their way while the browser works through the library.
  const chartLibrary = new Promise((resolve) => {
    if (window.uPlot) resolve();
    else document.addEventListener('DOMContentLoaded', resolve, { once: true });
  });

  async function start() {
    const mark = (what) => { trace.timings[what] = Math.round(performance.now()); };
    mark('script');
    const first = firstPage();
    // The list of kept sessions comes while the chart is filled.
    const sessions = loadSessions();
    const status = await getJson('/api/status');
    mark('status');
    const s = status.session;
    run = newRun(s ? s.start_ms : 0);
    showSession(s);
    showLink(status.link.state, status.link.text);
    for (const a of status.alarms) addAlarm(a);
    if (s && s.id) await loadHistory(s.id, await first);
    trace.history = run.lastSeq;
    mark('history');
    if (status.last_reading) {
      showValues(fromJson(status.last_reading));
      showBalance(status.last_reading);
    } else {
      showValues(null);
    }
    await chartLibrary;
    makePlot();
    mark('plot');
    dirty = true;
    // Where the journal's readings ended; without a journal, from now.
    if (s && s.id) lastId = run.lastSeq >= 0 ? `${run.startMs}:${run.lastSeq}` : String(run.startMs);
    connect();
    setInterval(draw, DRAW_EVERY_MS);
    $('follow').addEventListener('click', follow);
    await sessions;
    mark('ready');
    trace.ready = true;
  }

  start().catch((failure) => { $('link').textContent = String(failure); });
})();

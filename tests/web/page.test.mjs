// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The page in a real headless Chromium (Debian's, driven by playwright-core)
// against a real packmon-log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { join } from 'node:path';
import { startLogger, removeFolder, journalRows, until, BUILD } from './support.mjs';

const CHROMIUM = process.env.PACKMON_CHROMIUM || '/usr/bin/chromium';
let browser;
let logger;

before(async () => {
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  // Cell 5 of the simulated monitor sits near 3.28 V: an alarm at once.
  logger = await startLogger({ ini: '[Alarms]\nCellLow=3.29\n' });
});
after(async () => {
  await browser?.close();
  await logger?.stop();
  if (logger) removeFolder(logger.dir);
});

async function openPage(width = 1200, height = 900) {
  const page = await browser.newPage({ viewport: { width, height } });
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`${logger.url}?token=${logger.token}`);
  await waitIn(page, 'the page ready', () => window.packmonTrace && window.packmonTrace.ready);
  return { page, problems };
}

// Polled from here: the page's policy forbids the evaluated strings that
// waitForFunction would put into it.
function waitIn(page, what, probe, arg, within = 15000) {
  return until(what, () => page.evaluate(probe, arg), within);
}

test('the page draws the session, shows the journal\'s latest values and an alarm, and follows new readings', async () => {
  const { page, problems } = await openPage();
  assert.equal(new URL(page.url()).search, '', 'the token left the address bar');
  await waitIn(page, 'points', () => window.packmonTrace.points() > 3);
  // The values shown are a reading the journal holds, to the millivolt.
  // Read together: a reading between two reads would pair one seq with another's values.
  const [seq, shown] = await page.evaluate(() => [Number(document.getElementById('values').dataset.seq),
    [...document.querySelectorAll('#values td')].map((td) => td.textContent)]);
  const id = journalRows(logger.journal, 'SELECT max(id) FROM sessions');
  const kept = await until('the shown reading kept', () => journalRows(logger.journal,
    `SELECT battery_mv, cell5_mv FROM readings WHERE session=${id} AND seq=${seq}`));
  const [battery, cell5] = kept.split('|').map((mv) => (Number(mv) / 1000).toFixed(3) + ' V');
  assert.equal(shown[1], battery);
  assert.equal(shown[6], cell5);
  // A new reading within a second.
  const before = await page.evaluate(() => window.packmonTrace.ids.length);
  await waitIn(page, 'a new reading', (n) => window.packmonTrace.ids.length > n, before, 1000);
  await waitIn(page, 'the alarm', () => /Cell 5/.test(document.getElementById('alarms').textContent));
  // Every series named in its colour, and the axes titled with their units.
  const legend = await page.evaluate(() => [...document.querySelectorAll('#chart .u-legend .u-label')].map((l) => l.textContent));
  assert.deepEqual(legend.slice(1), ['BatteryVolts', ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => `Cell${n}Volts`)]);
  const axes = await page.evaluate(() => window.packmonTrace.axes());
  assert.deepEqual(axes, ['Elapsed time (h:mm:ss)', 'Cell voltage (V)', 'Pack voltage (V)']);
  await page.screenshot({ path: join(BUILD, 'web-dashboard.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('a simulated month of cycles shows its weak cell in the History view, /api/history and /metrics', async () => {
  const life = await startLogger({ args: ['--cycles', '--sim-rate', '10000'] });
  try {
    // Three weeks of the pack's time at a reading a minute (a few seconds, or
    // longer on a machine busy with other tests).
    await until('three weeks kept', () => Number(journalRows(life.journal, 'SELECT count(*) FROM readings')) >= 30240,
      120000);
    const page = await browser.newPage({ viewport: { width: 1200, height: 1400 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`${life.url}?token=${life.token}`);
    await waitIn(page, 'the history', () => window.packmonHistory && window.packmonHistory.loaded > 0, undefined, 30000);
    const [verdict, charges, lines] = await page.evaluate(() => [document.getElementById('verdict').textContent,
      document.querySelectorAll('#charges tbody tr').length, document.querySelectorAll('#history-chart .u-legend .u-label').length]);
    assert.match(verdict, /^Cell 5 falls (1\.[7-9]|2|2\.[0-3]) mV a week behind the others \(\d+ charges since/);
    assert.match(verdict, /the top spread grew from \d+ to \d+ mV: balancing is not keeping up\.$/);
    assert.ok(charges >= 30, `${charges} charges`);
    assert.equal(lines, 9, 'the dates and eight cells');
    await page.screenshot({ path: join(BUILD, 'web-history.png'), fullPage: true });
    const history = await (await fetch(`${life.origin}/api/history`, { headers: life.auth })).json();
    assert.equal(history.cells[4].cell, 5);
    // Three weeks of whole millivolts: the fit's own accuracy is the journal test's.
    assert.ok(history.cells[4].drift_mV_per_week <= -1.7 && history.cells[4].drift_mV_per_week >= -2.3,
      String(history.cells[4].drift_mV_per_week));
    assert.ok(history.charges.every((c) => c.runner_cell === 2));
    assert.match(history.verdict, /^Cell 5 falls/);
    const bad = await fetch(`${life.origin}/api/history?from=yesterday`, { headers: life.auth });
    assert.equal(bad.status, 400);
    const metrics = await (await fetch(`${life.origin}/metrics`, { headers: life.auth })).text();
    assert.match(metrics, /^packmon_cell_drift_volts_per_week\{bench="[^"]*",cell="5"\} -0\.00(1[7-9]|2[0-3]?)/m);
    assert.match(metrics, /^packmon_charge_top_spread_volts\{bench="[^"]*"\} 0\.0\d+$/m);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await life.stop();
    removeFolder(life.dir);
  }
});

test('on a phone the page fits the screen', async () => {
  const { page, problems } = await openPage(390, 844);
  await waitIn(page, 'points', () => window.packmonTrace.points() > 0);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `the page is ${width} px wide`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('after the logger is stopped and started again, the page has every reading once', async () => {
  const { page } = await openPage();
  const history = await page.evaluate(() => window.packmonTrace.history);
  await waitIn(page, 'live readings', () => window.packmonTrace.ids.length > 4);
  const port = new URL(logger.origin).port;
  const first = journalRows(logger.journal, 'SELECT max(id) FROM sessions');
  await logger.stop();
  logger = await startLogger({ dir: logger.dir, ini: '[Alarms]\nCellLow=3.29\n', web: `127.0.0.1:${port}` });
  const second = await until('the second session', () => {
    const id = journalRows(logger.journal, 'SELECT max(id) FROM sessions');
    return id !== first && id;
  });
  const start = (id) => journalRows(logger.journal, `SELECT started_utc_ms FROM sessions WHERE id=${id}`);
  const count = (id) => Number(journalRows(logger.journal, `SELECT count(*) FROM readings WHERE session=${id}`));
  await waitIn(page, 'the second session\'s readings',
    (s) => window.packmonTrace.ids.filter((i) => i.startsWith(s + ':')).length > 3, start(second));
  const ids = await page.evaluate(() => window.packmonTrace.ids);
  const seqsOf = (id) => ids.filter((i) => i.startsWith(start(id) + ':')).map((i) => Number(i.split(':')[1]));
  const old = seqsOf(first);
  assert.deepEqual(old, Array.from({ length: count(first) - history - 1 }, (_, i) => history + 1 + i));
  const now = seqsOf(second);
  assert.deepEqual(now, Array.from({ length: now.length }, (_, i) => i));
  await page.close();
});

// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The web dashboard under load: a real packmon-log at the full line rate
// (220 readings a second), first with no browser, then with 32 live
// streams. Prints the server's added CPU, the latency from a reading to
// its event (p50, p99), readings lost to any stream, resident memory over
// the run, and page loads in headless Chromium: with an hour of readings at
// four a second, and with the whole run.
//   node bench/WebBench.mjs            (PACKMON_BUILD, WEB_BENCH_SECONDS=60, WEB_BENCH_CLIENTS=32)
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { startLogger, removeFolder, until } from '../tests/web/support.mjs';

const SECONDS = Number(process.env.WEB_BENCH_SECONDS || 60);
const CLIENTS = Number(process.env.WEB_BENCH_CLIENTS || 32);
// /proc counts CPU time in clock ticks, 100 a second on Linux.
const TICK = 100;
const HOUR_AT_4 = 4 * 3600;

function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICK;
}
function residentMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measureCpu(pid, seconds) {
  const before = cpuSeconds(pid);
  const start = Date.now();
  await sleep(seconds * 1000);
  return (cpuSeconds(pid) - before) / ((Date.now() - start) / 1000);
}

// One stream: every reading's seq checked for gaps and repeats, and the
// time from its receipt by the logger to its arrival here.
function stream(logger, stats) {
  const control = new AbortController();
  const done = (async () => {
    const answer = await fetch(`${logger.origin}/api/live`, { headers: logger.auth, signal: control.signal });
    const reader = answer.body.getReader();
    let text = '';
    let last = -1;
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) break;
      text += Buffer.from(value).toString();
      let end;
      while ((end = text.indexOf('\n\n')) >= 0) {
        const block = text.slice(0, end);
        text = text.slice(end + 2);
        if (!block.startsWith('event: reading')) continue;
        const data = JSON.parse(block.slice(block.indexOf('data: ') + 6));
        if (last >= 0 && data.seq !== last + 1) stats.lost += Math.max(data.seq - last - 1, 0) + (data.seq <= last ? 1 : 0);
        last = data.seq;
        stats.count++;
        if (stats.measuring) stats.latencies.push(Date.now() - Date.parse(data.utc));
      }
    }
  })().catch((e) => { if (e.name !== 'AbortError') throw e; });
  return { stop: () => control.abort(), done };
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

async function readingsSoFar(logger) {
  const status = await (await fetch(`${logger.origin}/api/status`, { headers: logger.auth })).json();
  return status.session ? status.session.readings : 0;
}

// Page loads in headless Chromium, as the page itself times them: from the
// navigation's start to the chart drawn with the session so far and the
// kept sessions listed. Each round is a browser that has never seen the
// page, then the same browser coming back (it keeps the page's files and
// what it compiled of them). The sign-in page, which runs no script, is
// timed the same way for the browser's own cost.
async function pageLoads(logger, rounds = 3, visits = 4) {
  const browser = await chromium.launch({ executablePath: process.env.PACKMON_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'] });
  const result = { readings: await readingsSoFar(logger), first: [], again: [], baselines: [], timings: [] };
  for (let round = 0; round < rounds; round++) {
    const context = await browser.newContext();
    const signIn = await context.newPage();
    await signIn.goto(`${logger.url}login`);
    result.baselines.push(await signIn.evaluate(() => Math.round(performance.getEntriesByType('navigation')[0].loadEventEnd)));
    await signIn.close();
    await context.addCookies([{ name: 'packmon_token', value: logger.token, url: logger.url }]);
    for (let visit = 0; visit < visits; visit++) {
      const page = await context.newPage();
      await page.goto(logger.url);
      await until('the page ready', () => page.evaluate(() => window.packmonTrace && window.packmonTrace.ready), 30000);
      const timings = await page.evaluate(() => window.packmonTrace.timings);
      (visit === 0 ? result.first : result.again).push(timings.ready);
      result.timings.push(timings);
      await page.close();
    }
    await context.close();
  }
  await browser.close();
  return result;
}

const loadsText = (r) => `first visit ${r.first.join(', ')} ms (median ${percentile(r.first, 50)}), ` +
  `coming back ${r.again.join(', ')} ms (median ${percentile(r.again, 50)}); the sign-in page alone ` +
  `${r.baselines.join(', ')} ms`;

const logger = await startLogger({ args: ['--sim-rate', '220'] });
const pid = logger.proc.pid;
try {
  await sleep(5000);
  const idle = await measureCpu(pid, Math.min(SECONDS / 2, 30));
  // One hour at the monitor's usual four readings a second.
  await until('an hour of readings at 4/s', async () => (await readingsSoFar(logger)) >= HOUR_AT_4, 120000);
  const hour = await pageLoads(logger);
  const stats = { count: 0, lost: 0, latencies: [], measuring: false };
  const streams = [];
  for (let i = 0; i < CLIENTS; i++) streams.push(stream(logger, stats));
  await until('every stream reading', () => stats.count >= CLIENTS * 10, 20000);
  stats.measuring = true;
  const memory = [residentMiB(pid)];
  const before = cpuSeconds(pid);
  const started = Date.now();
  while (Date.now() - started < SECONDS * 1000) {
    await sleep(Math.min(10000, SECONDS * 1000 - (Date.now() - started)));
    memory.push(residentMiB(pid));
  }
  const loaded = (cpuSeconds(pid) - before) / ((Date.now() - started) / 1000);
  for (const s of streams) s.stop();
  await Promise.all(streams.map((s) => s.done));

  const whole = await pageLoads(logger);

  console.log(`web dashboard, ${CLIENTS} live streams at 220 readings/s for ${SECONDS} s`);
  console.log(`  packmon-log CPU: ${(idle * 100).toFixed(1)} % of a core without browsers, ` +
    `${(loaded * 100).toFixed(1)} % with them: the server adds ${((loaded - idle) * 100).toFixed(1)} %`);
  console.log(`  reading to event: p50 ${percentile(stats.latencies, 50)} ms, p99 ${percentile(stats.latencies, 99)} ms ` +
    `over ${stats.latencies.length} events`);
  console.log(`  readings lost to any stream: ${stats.lost}`);
  console.log(`  resident memory: ${memory.map((m) => m.toFixed(1)).join(' → ')} MiB`);
  console.log(`  page load with ${hour.readings} readings (an hour at 4/s): ${loadsText(hour)}`);
  console.log(`    in the page (ms from navigation): ${hour.timings.map((t) => JSON.stringify(t)).join(' ')}`);
  console.log(`  page load with the whole run, ${whole.readings} readings: ${loadsText(whole)}`);
} finally {
  await logger.stop();
  removeFolder(logger.dir);
}

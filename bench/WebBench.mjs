// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The web dashboard under load: a real packmon-log at the full line rate
// (220 readings a second), first with no browser, then with 32 live
// streams. Prints the server's added CPU, the latency from a reading to
// its event (p50, p99), readings lost to any stream, resident memory over
// the run, and a page load in headless Chromium with the session so far.
//   node bench/WebBench.mjs            (PACKMON_BUILD, WEB_BENCH_SECONDS=60, WEB_BENCH_CLIENTS=32)
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { startLogger, removeFolder, until } from '../tests/web/support.mjs';

const SECONDS = Number(process.env.WEB_BENCH_SECONDS || 60);
const CLIENTS = Number(process.env.WEB_BENCH_CLIENTS || 32);
// /proc counts CPU time in clock ticks, 100 a second on Linux.
const TICK = 100;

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

const logger = await startLogger({ args: ['--sim-rate', '220'] });
const pid = logger.proc.pid;
try {
  await sleep(5000);
  const idle = await measureCpu(pid, Math.min(SECONDS / 2, 30));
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

  const status = await (await fetch(`${logger.origin}/api/status`, { headers: logger.auth })).json();
  const browser = await chromium.launch({ executablePath: process.env.PACKMON_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'] });
  const loads = [];
  const timings = [];
  const baselines = [];
  for (let i = 0; i < 3; i++) {
    const page = await browser.newPage();
    const blank = Date.now();
    await page.goto(`${logger.url}login`);
    baselines.push(Date.now() - blank);
    await page.context().addCookies([{ name: 'packmon_token', value: logger.token, url: logger.url }]);
    const start = Date.now();
    await page.goto(logger.url);
    await until('the page ready', () => page.evaluate(() => window.packmonTrace && window.packmonTrace.ready), 30000);
    loads.push(Date.now() - start);
    timings.push(await page.evaluate(() => window.packmonTrace.timings));
    await page.close();
  }
  await browser.close();

  console.log(`web dashboard, ${CLIENTS} live streams at 220 readings/s for ${SECONDS} s`);
  console.log(`  packmon-log CPU: ${(idle * 100).toFixed(1)} % of a core without browsers, ` +
    `${(loaded * 100).toFixed(1)} % with them: the server adds ${((loaded - idle) * 100).toFixed(1)} %`);
  console.log(`  reading to event: p50 ${percentile(stats.latencies, 50)} ms, p99 ${percentile(stats.latencies, 99)} ms ` +
    `over ${stats.latencies.length} events`);
  console.log(`  readings lost to any stream: ${stats.lost}`);
  console.log(`  resident memory: ${memory.map((m) => m.toFixed(1)).join(' → ')} MiB`);
  console.log(`  page load with ${status.session.readings} readings: ${loads.join(', ')} ms`);
  console.log(`  the login page alone (the browser's own cost): ${baselines.join(', ')} ms`);
  console.log(`  in the page (ms from navigation): ${timings.map((t) => JSON.stringify(t)).join(' ')}`);
} finally {
  await logger.stop();
  removeFolder(logger.dir);
}

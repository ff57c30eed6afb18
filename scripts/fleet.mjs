// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// make fleet: how many benches one box and one broker carry. For each N,
// N real packmon-log on simulated monitors at the full line rate (220
// readings a second) publish at QoS 1 to one real mosquitto on 127.0.0.1,
// each with its web server on and its /metrics scraped every second by one
// real Prometheus; one subscriber checks every bench's readings arrive
// complete and in order. Prints a row per N, and stops after the first N
// that loses or lags.
//   node scripts/fleet.mjs [BUILD]   FLEET_SIZES=1,5,10,20,40,60,80,100  FLEET_SECONDS=20
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, rmSync, mkdirSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

const BUILD = process.argv[2] || process.env.PACKMON_BUILD || 'build';
const LOGGER = join(BUILD, 'tools', 'packmon-log');
const SIZES = (process.env.FLEET_SIZES || '1,5,10,20,40,60,80,100').split(',').map(Number);
const SECONDS = Number(process.env.FLEET_SECONDS || 20);
const RATE = 220;
const dir = mkdtempSync(join(tmpdir(), 'packmon-fleet-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}
// CPU seconds of a process's threads, to the nanosecond (schedstat); with
// a name, of the threads of that name only.
function cpu(pid, name) {
  let total = 0;
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      try {
        if (name && readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() !== name) continue;
        total += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]) / 1e9;
      } catch { /* the thread ended */ }
    }
  } catch { /* the process ended */ }
  return total;
}
// Busy and all time of the whole machine, in clock ticks.
function machine() {
  const f = readFileSync('/proc/stat', 'utf8').split('\n')[0].split(/\s+/).slice(1).map(Number);
  const all = f.reduce((a, v) => a + v, 0);
  return { busy: all - f[3] - f[4], all };
}
async function until(test, within = 30000) {
  const end = Date.now() + within;
  while (!(await test())) {
    if (Date.now() > end) throw new Error('timed out');
    await sleep(50);
  }
}

const children = [];
function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  children.push(child);
  child.stderr.setEncoding('utf8');
  child.log = '';
  child.stderr.on('data', (d) => { child.log += d; });
  return child;
}
async function stop(child) {
  if (child.exitCode === null) {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
  }
}

// The broker, and one subscriber to every bench's readings.
const brokerPort = await freePort();
writeFileSync(join(dir, 'mosquitto.conf'), `listener ${brokerPort} 127.0.0.1\nallow_anonymous true\n` +
  'max_queued_messages 0\nmax_inflight_messages 0\n');
const broker = start('mosquitto', ['-c', join(dir, 'mosquitto.conf')]);
await sleep(300);
const subscriber = start('mosquitto_sub', ['-h', '127.0.0.1', '-p', String(brokerPort), '-q', '1', '-v',
  '-t', 'fleet/+/reading', '-i', 'packmon-fleet-check', '-c']);
const seen = new Map(); // bench → { last, count, lost, disorder }
let latencies = [];
let row = ''; // each row's benches have topics of their own: a late message of the last row is not this one's
createInterface({ input: subscriber.stdout }).on('line', (line) => {
  const space = line.indexOf(' ');
  const bench = line.slice(6, line.indexOf('/', 6));
  if (!bench.startsWith(row)) return;
  const json = line.slice(space + 1);
  const seq = Number(json.slice(7, json.indexOf(',')));
  const utc = json.slice(json.indexOf('"utc":"') + 7, json.indexOf('Z"') + 1);
  latencies.push(Date.now() - Date.parse(utc));
  let s = seen.get(bench);
  if (!s) seen.set(bench, (s = { last: seq - 1, count: 0, lost: 0, disorder: 0 }));
  if (seq > s.last + 1) s.lost += seq - s.last - 1;
  if (seq <= s.last) s.disorder++;
  else s.last = seq;
  s.count++;
});
await sleep(500);

const promPort = await freePort();
const tokenFile = join(dir, 'web.token');
function startPrometheus(targets) {
  writeFileSync(join(dir, 'prometheus.yml'), 'global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: packmon\n' +
    `    authorization:\n      credentials_file: ${tokenFile}\n    static_configs:\n      - targets: [${
      targets.map((t) => `'${t}'`).join(', ')}]\n`);
  return start('prometheus', [`--config.file=${join(dir, 'prometheus.yml')}`,
    `--storage.tsdb.path=${join(dir, 'tsdb-' + targets.length)}`, `--web.listen-address=127.0.0.1:${promPort}`]);
}
async function scrapedUp() {
  try {
    const r = await fetch(`http://127.0.0.1:${promPort}/api/v1/query?query=sum(up)`);
    return Number((await r.json()).data.result[0]?.value[1] || 0);
  } catch { return 0; }
}

function startBench(k) {
  const home = join(dir, `bench${k}`);
  mkdirSync(home, { recursive: true });
  writeFileSync(join(home, 'PackMon.Ini'), `[Publish]\nHost=127.0.0.1\nPort=${brokerPort}\nTopic=fleet/${row}bench${k}\nQoS=1\n` +
    `[Web]\nListen=127.0.0.1:0\nTokenFile=${tokenFile}\n`);
  const bench = start(LOGGER, ['--sim', '--sim-rate', String(RATE), '--settings', join(home, 'PackMon.Ini')]);
  bench.address = () => (bench.log.match(/Web dashboard: https?:\/\/([^/]+)\//) || [])[1];
  return bench;
}

console.log(`make fleet: benches at ${RATE} readings/s each, QoS 1 to one mosquitto, /metrics scraped every 1 s; ` +
  `${SECONDS} s a row on ${(await import('node:os')).cpus().length} cores`);
console.log('benches | readings/s | lost | out of order | p99 latency | CPU per bench (its simulated monitor) | ' +
  'broker CPU | Prometheus CPU | machine busy');
let edge = null;
for (const n of SIZES) {
  row = `n${n}-`;
  const benches = [];
  for (let k = 0; k < n; k++) benches.push(startBench(k));
  let prometheus = null;
  try {
    await until(() => benches.every((b) => b.address()), 60000);
    prometheus = startPrometheus(benches.map((b) => b.address()));
    await until(async () => (await scrapedUp()) === n, 60000);
  } catch {
    console.log(`${n} | not every bench served and was scraped within a minute: the box is past its edge`);
    if (prometheus) await stop(prometheus);
    await Promise.all(benches.map(stop));
    edge = n;
    break;
  }
  await sleep(3000);
  seen.clear();
  latencies = [];
  const before = { benches: benches.map((b) => cpu(b.pid)), sims: benches.map((b) => cpu(b.pid, 'pm-sim')),
    broker: cpu(broker.pid), prom: cpu(prometheus.pid), machine: machine() };
  const started = Date.now();
  await sleep(SECONDS * 1000);
  const wall = (Date.now() - started) / 1000;
  const after = machine();
  const busy = (after.busy - before.machine.busy) / (after.all - before.machine.all);
  const counted = [...seen.values()];
  const readings = counted.reduce((a, s) => a + s.count, 0);
  const lost = counted.reduce((a, s) => a + s.lost, 0) + Math.max(0, n - counted.length) * RATE * wall;
  const disorder = counted.reduce((a, s) => a + s.disorder, 0);
  const perBench = benches.reduce((a, b, i) => a + cpu(b.pid) - before.benches[i], 0) / n / wall;
  const perSim = benches.reduce((a, b, i) => a + cpu(b.pid, 'pm-sim') - before.sims[i], 0) / n / wall;
  const sorted = [...latencies].sort((a, b) => a - b);
  const p99 = sorted[Math.floor(sorted.length * 0.99)] ?? NaN;
  const cells = [n, Math.round(readings / wall), Math.round(lost), disorder, `${p99} ms`,
    `${(perBench * 100).toFixed(2)} % (${(perSim * 100).toFixed(2)} %)`,
    `${((cpu(broker.pid) - before.broker) / wall * 100).toFixed(1)} %`,
    `${((cpu(prometheus.pid) - before.prom) / wall * 100).toFixed(1)} %`, `${(busy * 100).toFixed(0)} %`];
  console.log(cells.join(' | '));
  await stop(prometheus);
  await Promise.all(benches.map(stop));
  await sleep(1000);
  if (lost > 0 || disorder > 0 || p99 > 500 || readings / wall < n * RATE * 0.97) {
    edge = n;
    break;
  }
}
console.log(edge ? `first N that loses or lags: ${edge}` : `no loss or lag up to ${SIZES[SIZES.length - 1]} benches`);
console.log('(machine busy: both cores together, 100 % = all of them)');
await stop(subscriber);
await stop(broker);
rmSync(dir, { recursive: true, force: true });

// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the web tests share: a real packmon-log on its simulated monitor
// with the dashboard on a free loopback port, and requests to it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const BUILD = process.env.PACKMON_BUILD || 'build';
export const LOGGER = join(BUILD, 'tools', 'packmon-log');

export function folder() {
  return mkdtempSync(join(tmpdir(), 'packmon-web-'));
}

// Waits for a condition, never for a fixed time.
export async function until(what, test, within = 15000) {
  const end = Date.now() + within;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Starts packmon-log --sim; ini is the settings file's text. Resolves once
// the dashboard's line is out, with its URL and token.
export async function startLogger({ dir = folder(), ini = '', web = '127.0.0.1:0', args = [] } = {}) {
  writeFileSync(join(dir, 'PackMon.Ini'), ini);
  const proc = spawn(LOGGER, ['--sim', '--settings', join(dir, 'PackMon.Ini'), '--journal',
    join(dir, 'journal.sqlite'), '--web', web, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  const logger = { dir, proc, stderr: '', journal: join(dir, 'journal.sqlite') };
  proc.stderr.on('data', (d) => { logger.stderr += d; });
  logger.exited = new Promise((r) => proc.on('exit', (code) => r(code)));
  const match = await until('the dashboard line', () =>
    logger.stderr.match(/Web dashboard: (https?:\/\/[^/]+\/)/) || (proc.exitCode !== null && 'exited'));
  if (match === 'exited') throw new Error('packmon-log ended: ' + logger.stderr);
  logger.url = match[1];
  logger.origin = logger.url.replace(/\/$/, '');
  logger.token = readFileSync(join(dir, 'PackMonWeb.token'), 'utf8').trim();
  logger.auth = { Authorization: `Bearer ${logger.token}` };
  logger.stop = async () => {
    if (proc.exitCode === null) proc.kill('SIGTERM');
    return logger.exited;
  };
  return logger;
}

export function removeFolder(dir) {
  rmSync(dir, { recursive: true, force: true });
}

// A request written by hand, for what fetch will not send; the answer's
// status line, or '' when the server closed without one.
export function rawRequest(origin, text) {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname, () => socket.end(text));
    let answer = '';
    socket.on('data', (d) => { answer += d; });
    socket.on('error', reject);
    socket.on('close', () => resolve(answer.split('\r\n')[0]));
  });
}

// The journal's newest reading of the newest session, from the real file.
export function journalRows(journal, sql) {
  return execFileSync('sqlite3', ['-readonly', journal, sql], { encoding: 'utf8' }).trim();
}

// Reads server-sent events from /api/live until count reading events came.
export async function readEvents(logger, { count, headers = {}, query = '' }) {
  // A stream just closed keeps its place until the server sees it go, so
  // a place can be briefly short; that refusal is tested on its own.
  const answer = await until('a place for a stream', async () => {
    const tried = await fetch(`${logger.origin}/api/live${query}`, { headers: { ...logger.auth, ...headers } });
    if (tried.status !== 503) return tried;
    await tried.body.cancel();
    return null;
  });
  const reader = answer.body.getReader();
  const events = [];
  let text = '';
  while (events.filter((e) => e.event === 'reading').length < count) {
    const { value, done } = await reader.read();
    if (done) break;
    text += Buffer.from(value).toString();
    let end;
    while ((end = text.indexOf('\n\n')) >= 0) {
      const block = text.slice(0, end);
      text = text.slice(end + 2);
      const event = {};
      for (const line of block.split('\n')) {
        const colon = line.indexOf(': ');
        if (colon > 0) event[line.slice(0, colon)] = line.slice(colon + 2);
      }
      if (event.event) events.push(event);
      // A burst can carry more than asked for; callers compare exact lists.
      if (events.filter((e) => e.event === 'reading').length >= count) break;
    }
  }
  reader.cancel();
  return { status: answer.status, headers: answer.headers, events };
}

export function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Debian's nginx on a free loopback port, forwarding to the logger as a
// reverse proxy in front of a dashboard does: X-Forwarded-For added, the
// live stream not buffered.
export async function startProxy(logger) {
  const dir = join(logger.dir, 'nginx');
  mkdirSync(dir);
  const port = await freePort();
  writeFileSync(join(dir, 'nginx.conf'), `daemon off;\nworker_processes 1;\npid ${dir}/nginx.pid;\n` +
    `error_log ${dir}/error.log;\nevents {}\nhttp {\n  access_log off;\n` +
    ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `  ${t}_temp_path ${dir}/${t};\n`).join('') +
    `  server {\n    listen 127.0.0.1:${port};\n    location / {\n      proxy_pass ${logger.origin};\n` +
    '      proxy_http_version 1.1;\n      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n' +
    '      proxy_buffering off;\n      proxy_read_timeout 1h;\n    }\n  }\n}\n');
  const proc = spawn('nginx', ['-e', join(dir, 'error.log'), '-p', dir, '-c', join(dir, 'nginx.conf')],
    { stdio: 'ignore' });
  const origin = `http://127.0.0.1:${port}`;
  await until('the proxy', async () => (await fetch(origin + '/login').catch(() => null))?.ok);
  return { origin, stop: () => proc.kill('SIGTERM') };
}

// A live stream kept open, counting its readings until stopped.
export function streamThrough(origin, headers) {
  const stream = { readings: 0, controller: new AbortController() };
  fetch(`${origin}/api/live`, { headers, signal: stream.controller.signal }).then(async (answer) => {
    for await (const piece of answer.body) stream.readings += (Buffer.from(piece).toString().match(/^event: reading$/gm) || []).length;
  }).catch(() => {});
  stream.stop = () => stream.controller.abort();
  return stream;
}

// Debian's Prometheus scraping /metrics through the proxy with the token,
// its own web side on Port.
export function scrapeThrough(logger, proxy, port) {
  const credentials = join(logger.dir, 'prometheus.token');
  writeFileSync(credentials, logger.token);
  chmodSync(credentials, 0o600);
  writeFileSync(join(logger.dir, 'prometheus.yml'), 'global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n' +
    `scrape_configs:\n  - job_name: packmon\n    authorization:\n      credentials_file: ${credentials}\n` +
    `    static_configs:\n      - targets: ['${new URL(proxy.origin).host}']\n`);
  return spawn('prometheus', [`--config.file=${join(logger.dir, 'prometheus.yml')}`,
    `--storage.tsdb.path=${join(logger.dir, 'tsdb')}`, `--web.listen-address=127.0.0.1:${port}`], { stdio: 'ignore' });
}

// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The dashboard's HTTP side against a real packmon-log: routes, status
// codes, headers, the token, the limits and the live stream's resuming.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startLogger, removeFolder, rawRequest, readEvents, journalRows, until, folder, freePort, startProxy, streamThrough,
  scrapeThrough,
} from './support.mjs';

let logger;
before(async () => { logger = await startLogger({ ini: '[Web]\nMaxClients=3\n' }); });
after(async () => { await logger.stop(); removeFolder(logger.dir); });

const get = (path, headers = logger.auth) => fetch(logger.origin + path, { headers, redirect: 'manual' });

async function sessionId() {
  return until('a kept session', async () => (await (await get('/api/status')).json()).session?.id);
}

test('every route answers with its type and the locked-down headers', async () => {
  const id = await sessionId();
  const routes = [['/', 'text/html'], ['/app.js', 'text/javascript'], ['/uplot.js', 'text/javascript'],
    ['/uplot.css', 'text/css'], ['/api/status', 'application/json'], ['/api/sessions', 'application/json'],
    ['/history.js', 'text/javascript'], ['/api/history', 'application/json'],
    [`/api/sessions/${id}/readings?from_seq=0&limit=5`, 'application/json'],
    [`/api/sessions/${id}/readings.csv`, 'text/csv'], [`/api/sessions/${id}/report`, 'text/html']];
  for (const [path, type] of routes) {
    const answer = await get(path);
    assert.equal(answer.status, 200, path);
    assert.ok(answer.headers.get('content-type').startsWith(type), `${path}: ${answer.headers.get('content-type')}`);
    assert.match(answer.headers.get('content-security-policy'), /^default-src 'self'/, path);
    assert.equal(answer.headers.get('x-content-type-options'), 'nosniff', path);
    assert.equal(answer.headers.get('referrer-policy'), 'no-referrer', path);
    assert.equal(answer.headers.get('access-control-allow-origin'), null, path);
    await answer.arrayBuffer();
  }
  const csv = await (await get(`/api/sessions/${id}/readings`, { ...logger.auth, Accept: 'text/csv' })).text();
  assert.match(csv, /^utc_time,elapsed_s,battery_V,cell1_V/);
  assert.equal((await (await get('/api/sessions/current/readings?limit=1')).json()).session, id);
  // The page's files are kept by the browser and asked after; readings never.
  const script = await get('/uplot.js');
  await script.arrayBuffer();
  assert.equal(script.headers.get('cache-control'), 'private, no-cache');
  const again = await get('/uplot.js', { ...logger.auth, 'If-None-Match': script.headers.get('etag') });
  assert.equal(again.status, 304);
  assert.equal((await get('/api/status')).headers.get('cache-control'), 'no-store');
});

test('the readings are the journal\'s, exact, page by page', async () => {
  const id = await sessionId();
  await until('five readings kept', () => Number(journalRows(logger.journal,
    `SELECT count(*) FROM readings WHERE session=${id}`)) >= 5);
  const page = await (await get(`/api/sessions/${id}/readings?from_seq=2&limit=3`)).json();
  assert.deepEqual(page.readings.map((r) => r[0]), [2, 3, 4]);
  assert.equal(page.next_seq, 5);
  const kept = journalRows(logger.journal, `SELECT cell5_mv FROM readings WHERE session=${id} AND seq=3`);
  assert.equal(page.readings[1][8].toFixed(3), (Number(kept) / 1000).toFixed(3));
  assert.equal((await get(`/api/sessions/${id}/readings?limit=100001`)).status, 400);
  assert.equal((await get(`/api/sessions/${id}/readings?from_seq=-1`)).status, 400);
  assert.equal((await get('/api/sessions/999999/readings')).status, 404);
});

test('without the token, or with a wrong one, nothing but the login page', async () => {
  let tried = 0;
  for (const headers of [{}, { Authorization: 'Bearer wrong-token-wrong-token' }, { Cookie: 'packmon_token=x' }]) {
    for (const path of ['/', '/api/status', '/api/live', '/app.js']) {
      const answer = await get(path, headers);
      // Past ten a minute the address is slowed.
      assert.equal(answer.status, ++tried <= 10 ? 401 : 429, `${path} ${JSON.stringify(headers)}`);
      await answer.arrayBuffer();
    }
  }
  assert.equal((await get('/login', {})).status, 200);
  // Said from the server's thread by way of the logger's own, so a moment later.
  await until('the refusal said', () => /refused 127\.0\.0\.1/.test(logger.stderr));
  assert.equal(logger.stderr.match(/refused 127\.0\.0\.1/g).length, 1, 'each refused address is said once');
});

test('a ?token= link sets a strict cookie and goes on without the token', async () => {
  const answer = await get(`/api/sessions?token=${logger.token}&x=1`, {});
  assert.equal(answer.status, 303);
  assert.equal(answer.headers.get('location'), '/api/sessions?x=1');
  const cookie = answer.headers.get('set-cookie');
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const withCookie = await get('/api/sessions', { Cookie: cookie.split(';')[0] });
  assert.equal(withCookie.status, 200);
});

test('only the routes exist, and requests out of bounds are refused', async () => {
  for (const path of ['/../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/api/sessions/1/../../../etc/passwd',
    '/api/sessions/abc/readings', '/index.html', '/api/sessions/1/report/x', '/app.js/']) {
    const answer = await get(path);
    assert.equal(answer.status, 404, path);
    await answer.arrayBuffer();
  }
  const host = `Host: ${new URL(logger.origin).host}\r\n`;
  const auth = `Authorization: Bearer ${logger.token}\r\n`;
  assert.match(await rawRequest(logger.origin, `GET /${'a'.repeat(9000)} HTTP/1.1\r\n${host}${auth}\r\n`), / 414 | 431 /);
  assert.match(await rawRequest(logger.origin, `GET / HTTP/1.1\r\n${host}${auth}X-Big: ${'b'.repeat(8200)}\r\n\r\n`),
    / 431 | 413 /);
  assert.match(await rawRequest(logger.origin, 'NOT HTTP AT ALL\r\n\r\n'), /^$|400/);
  assert.match(await rawRequest(logger.origin, `POST /api/status HTTP/1.1\r\n${host}${auth}Content-Length: 0\r\n\r\n`),
    / 405 /);
  assert.match(await rawRequest(logger.origin, `GET /api/status HTTP/1.1\r\n${host}${auth}Content-Length: 5\r\n\r\nhello`),
    / 413 /);
  // Still serving.
  assert.equal((await get('/api/status')).status, 200);
});

test('live streams past MaxClients get 503', async () => {
  const streams = [];
  for (let i = 0; i < 3; i++) {
    const answer = await get('/api/live');
    assert.equal(answer.status, 200);
    streams.push(answer);
  }
  const refused = await get('/api/live');
  assert.equal(refused.status, 503);
  for (const answer of streams) await answer.body.cancel();
  await until('a stream again', async () => {
    const answer = await get('/api/live');
    const ok = answer.status === 200;
    await answer.body.cancel();
    return ok;
  });
});

test('a stream resumed from an event id gets every later reading once, in order', async () => {
  const id = await sessionId();
  const start = (await (await get('/api/status')).json()).session.start_ms;
  const { events } = await readEvents(logger, { count: 6, headers: { 'Last-Event-ID': `${start}:1` } });
  const seqs = events.filter((e) => e.event === 'reading').map((e) => Number(e.id.split(':')[1]));
  assert.deepEqual(seqs, [2, 3, 4, 5, 6, 7]);
  const event = events.find((e) => e.id === `${start}:4`);
  const kept = journalRows(logger.journal, `SELECT battery_mv FROM readings WHERE session=${id} AND seq=4`);
  assert.equal(JSON.parse(event.data).battery_V.toFixed(3), (Number(kept) / 1000).toFixed(3));
  assert.equal((await get('/api/live', { ...logger.auth, 'Last-Event-ID': 'garbage' })).status, 400);
});

test('the token file is made private; guessing slows the guesser, never the token\'s holders', async () => {
  const own = await startLogger();
  const proxy = await startProxy(own);
  try {
    assert.equal(statSync(join(own.dir, 'PackMonWeb.token')).mode & 0o777, 0o600);
    assert.match(own.token, /^[A-Za-z0-9_-]{43}$/);
    // Everyone comes through one proxy, as behind a tunnel: one address.
    const streaming = streamThrough(proxy.origin, own.auth);
    await until('the stream\'s first reading', () => streaming.readings > 0);
    const wrong = { Authorization: 'Bearer not-the-token-not-the-token' };
    const statuses = [];
    for (let i = 0; i < 100; i++) statuses.push((await fetch(proxy.origin + '/api/status', { headers: wrong })).status);
    assert.deepEqual(statuses.slice(0, 10), Array(10).fill(401));
    assert.ok(statuses.slice(10).every((s) => s === 429), statuses.join(' '));
    const slowed = await fetch(proxy.origin + '/api/status', { headers: wrong });
    assert.ok(Number(slowed.headers.get('retry-after')) >= 1);
    assert.equal((await fetch(proxy.origin + '/api/status', { headers: own.auth })).status, 200);
    const before = streaming.readings;
    await until('readings on the stream opened before', () => streaming.readings > before + 2);
    assert.equal(own.stderr.match(/refused 127\.0\.0\.1, which offered/g).length, 1, own.stderr);
    const port = await freePort();
    const prometheus = scrapeThrough(own, proxy, port);
    try {
      await until('a scrape through the proxy', async () => {
        const answer = await fetch(`http://127.0.0.1:${port}/api/v1/query?query=up`).catch(() => null);
        const result = answer && answer.ok ? (await answer.json()).data.result : [];
        return result.length > 0 && result[0].value[1] === '1';
      }, 30000);
    } finally {
      prometheus.kill('SIGTERM');
    }
    streaming.stop();
  } finally {
    proxy.stop();
    await own.stop();
    removeFolder(own.dir);
  }
});

test('X-Forwarded-For names the client only from a proxy [Web] TrustedProxies= names', async () => {
  for (const [ini, named] of [['', '127.0.0.1'], ['[Web]\nTrustedProxies=::1, 127.0.0.1\n', '203.0.113.9']]) {
    const own = await startLogger({ ini });
    try {
      const headers = { Authorization: 'Bearer wrong', 'X-Forwarded-For': '198.51.100.1, 203.0.113.9' };
      assert.equal((await fetch(own.origin + '/api/status', { headers })).status, 401);
      await until('the refusal', () => own.stderr.includes('refused '));
      assert.match(own.stderr, new RegExp(`refused ${named.replace(/\./g, '\\.')}, which offered a wrong token`));
    } finally {
      await own.stop();
      removeFolder(own.dir);
    }
  }
});

test('a dashboard that cannot serve says why once and logging goes on', async () => {
  const port = new URL(logger.origin).port;
  const cases = [
    { web: `127.0.0.1:${port}`, said: new RegExp(`--web 127\\.0\\.0\\.1:${port} cannot be used: the port is taken`) },
    { web: '', ini: '[Web]\nListen=banana\n', said: /\[Web\] Listen=banana is not an address and port/ },
    { web: '', ini: '[Web]\nListen=127.0.0.1:0\nTokenFile=/nonexistent/dir/token\n',
      said: /\[Web\] TokenFile=\/nonexistent\/dir\/token cannot be made/ },
    { web: '', ini: '[Web]\nListen=127.0.0.1:0\nCertFile=/nonexistent.pem\n', said: /\[Web\] CertFile=\/nonexistent.pem cannot be read/ },
    { web: '', ini: '[Web]\nListen=127.0.0.1:0\nTrustedProxies=127.0.0.1, proxy.lan\n',
      said: /\[Web\] TrustedProxies=127\.0\.0\.1, proxy\.lan names proxy\.lan, which is not a numeric address/ },
  ];
  for (const { web, ini = '', said } of cases) {
    const dir = folder();
    writeFileSync(join(dir, 'PackMon.Ini'), ini);
    const run = spawnSync(process.env.PACKMON_BUILD + '/tools/packmon-log', ['--sim', '--settings', join(dir, 'PackMon.Ini'),
      '--journal', join(dir, 'j.sqlite'), '--duration', '1s', ...(web ? ['--web', web] : [])], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stderr, said);
    assert.match(run.stderr, /the web dashboard is off/);
    assert.ok(Number(execFileSync('sqlite3', [join(dir, 'j.sqlite'), 'SELECT count(*) FROM readings'],
      { encoding: 'utf8' })) > 0, 'logging went on');
    removeFolder(dir);
  }
});

test('a stream resumed after the logger started again gets the rest of the old session from the journal', async () => {
  let own = await startLogger();
  const dir = own.dir;
  try {
    const first = await until('an old session of six readings', async () => {
      const s = (await (await fetch(own.origin + '/api/status', { headers: own.auth })).json()).session;
      return s && s.readings >= 6 && s;
    });
    await own.stop();
    own = await startLogger({ dir });
    const kept = Number(journalRows(own.journal, `SELECT count(*) FROM readings WHERE session=${first.id}`));
    const { events } = await readEvents(own, { count: kept - 2 + 3, headers: { 'Last-Event-ID': `${first.start_ms}:1` } });
    const ids = events.filter((e) => e.event === 'reading').map((e) => e.id.split(':').map(Number));
    const old = ids.filter(([start]) => start === first.start_ms).map(([, seq]) => seq);
    assert.deepEqual(old, Array.from({ length: kept - 2 }, (_, i) => i + 2));
    const now = ids.filter(([start]) => start !== first.start_ms).map(([, seq]) => seq);
    assert.deepEqual(now, [0, 1, 2]);
    const switched = events.findIndex((e) => e.event === 'session');
    assert.ok(switched > 0 && events.slice(switched + 1).every((e) => e.event !== 'reading' || !e.id.startsWith(first.start_ms)));
  } finally {
    await own.stop();
    removeFolder(dir);
  }
});

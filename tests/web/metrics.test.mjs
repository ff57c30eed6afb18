// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// /metrics scraped by a real Prometheus (Debian's) every second from a real
// packmon-log, and checked by promtool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { startLogger, removeFolder, journalRows, until, freePort } from './support.mjs';

test('Prometheus scrapes the bench with its token and gets the journal\'s cell 5', async () => {
  const logger = await startLogger({ ini: '[Alarms]\nCellLow=3.29\n[Publish]\nTopic=lab/bench7\n' });
  const dir = logger.dir;
  const credentials = join(dir, 'prometheus.token');
  writeFileSync(credentials, logger.token);
  chmodSync(credentials, 0o600);
  const target = new URL(logger.origin).host;
  writeFileSync(join(dir, 'prometheus.yml'), `global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n` +
    `scrape_configs:\n  - job_name: packmon\n    authorization:\n      credentials_file: ${credentials}\n` +
    `    static_configs:\n      - targets: ['${target}']\n`);
  const port = await freePort();
  const prometheus = spawn('prometheus', [`--config.file=${join(dir, 'prometheus.yml')}`,
    `--storage.tsdb.path=${join(dir, 'tsdb')}`, `--web.listen-address=127.0.0.1:${port}`], { stdio: 'ignore' });
  try {
    const query = async (q) => {
      const answer = await fetch(`http://127.0.0.1:${port}/api/v1/query?query=${encodeURIComponent(q)}`).catch(() => null);
      return answer && answer.ok ? (await answer.json()).data.result : [];
    };
    // A range gives each sample with the time of its scrape; the newest is
    // a reading the journal holds from about then.
    const [series] = await until('a scrape of cell 5', async () => {
      const result = await query('packmon_cell_volts{cell="5"}[1m]');
      return result.length > 0 && result;
    }, 30000);
    assert.equal(series.metric.bench, 'lab/bench7');
    const [at, value] = series.values[series.values.length - 1];
    const scraped = Math.round(at * 1000);
    await until('the journal past the scrape', () =>
      Number(journalRows(logger.journal, 'SELECT max(received_utc_ms) FROM readings')) > scraped + 500);
    const kept = journalRows(logger.journal, 'SELECT cell5_mv FROM readings WHERE received_utc_ms BETWEEN ' +
      `${scraped - 1000} AND ${scraped + 500}`).split('\n').map((mv) => (Number(mv) / 1000).toFixed(3));
    assert.ok(kept.includes(Number(value).toFixed(3)), `${value} not in ${kept}`);
    assert.equal((await query('packmon_link_up'))[0].value[1], '1');
    assert.ok((await query('packmon_alarm_active{alarm="cell_low",cell="5"}')).length === 1);

    const text = await (await fetch(`${logger.origin}/metrics`, { headers: logger.auth })).text();
    const check = spawnSync('promtool', ['check', 'metrics'], { input: text, encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.equal((await fetch(`${logger.origin}/metrics`)).status, 401);
  } finally {
    prometheus.kill('SIGTERM');
    await logger.stop();
    removeFolder(dir);
  }
});

test('with MetricsOpen=1 /metrics answers without the token, and nothing else does', async () => {
  const logger = await startLogger({ ini: '[Web]\nMetricsOpen=1\n' });
  try {
    const answer = await fetch(`${logger.origin}/metrics`);
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('content-type'), 'text/plain; version=0.0.4; charset=utf-8');
    assert.match(await answer.text(), /^packmon_link_up\{bench="[^"]+"\} [01]$/m);
    assert.equal((await fetch(`${logger.origin}/api/status`)).status, 401);
  } finally {
    await logger.stop();
    removeFolder(logger.dir);
  }
});

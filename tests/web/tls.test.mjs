// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
//
// HTTPS with a self-signed certificate made here: curl that trusts it gets
// in, plain HTTP to the same port is turned away and the server goes on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startLogger, removeFolder, folder } from './support.mjs';

function makeCertificate(dir) {
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const template = join(dir, 'cert.cfg');
  writeFileSync(template, 'cn = "localhost"\nip_address = "127.0.0.1"\ndns_name = "localhost"\n' +
    'expiration_days = 2\ntls_www_server\nencryption_key\nsigning_key\n');
  execFileSync('certtool', ['--generate-privkey', '--key-type', 'ecdsa', '--outfile', key], { stdio: 'ignore' });
  execFileSync('certtool', ['--generate-self-signed', '--load-privkey', key, '--template', template,
    '--outfile', cert], { stdio: 'ignore' });
  return { key, cert };
}

const curl = (...args) => spawnSync('curl', ['-sS', '--max-time', '10', ...args], { encoding: 'utf8' });

test('HTTPS serves with its certificate, and plain HTTP to it fails cleanly', async () => {
  const dir = folder();
  const { key, cert } = makeCertificate(dir);
  const logger = await startLogger({ dir, ini: `[Web]\nCertFile=${cert}\nKeyFile=${key}\n` });
  try {
    assert.match(logger.url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
    const auth = `Authorization: Bearer ${logger.token}`;
    const secure = curl('--cacert', cert, '-H', auth, '-o', '/dev/null', '-w', '%{http_code}', logger.url + 'api/status');
    assert.equal(secure.stdout, '200', secure.stderr);
    const plain = curl('-H', auth, logger.url.replace('https:', 'http:') + 'api/status');
    assert.notEqual(plain.status, 0, 'plain HTTP must not be answered');
    assert.doesNotMatch(plain.stdout, /session/);
    const untrusted = curl('-H', auth, logger.url + 'api/status');
    assert.notEqual(untrusted.status, 0, 'a client that does not trust the certificate is not let in silently');
    const again = curl('--cacert', cert, '-H', auth, '-o', '/dev/null', '-w', '%{http_code}', logger.url + 'api/status');
    assert.equal(again.stdout, '200', again.stderr);
    // The link cookie is only sent back over HTTPS.
    const link = curl('--cacert', cert, '-D', '-', '-o', '/dev/null', `${logger.url}?token=${logger.token}`);
    assert.match(link.stdout, /set-cookie: .*; Secure/i);
  } finally {
    await logger.stop();
    removeFolder(dir);
  }
});

test('a certificate and key that do not belong together are refused with the reason', () => {
  const dir = folder();
  const { cert } = makeCertificate(dir);
  const other = join(dir, 'other.pem');
  execFileSync('certtool', ['--generate-privkey', '--key-type', 'ecdsa', '--outfile', other], { stdio: 'ignore' });
  writeFileSync(join(dir, 'PackMon.Ini'), `[Web]\nListen=127.0.0.1:0\nCertFile=${cert}\nKeyFile=${other}\n`);
  const run = spawnSync(join(process.env.PACKMON_BUILD, 'tools', 'packmon-log'), ['--sim', '--settings',
    join(dir, 'PackMon.Ini'), '--journal', join(dir, 'j.sqlite'), '--duration', '1s'], { encoding: 'utf8' });
  assert.equal(run.status, 0);
  assert.match(run.stderr, /\[Web\] CertFile=.* and KeyFile=.* cannot be used: .*; the web dashboard is off/);
  removeFolder(dir);
});

// The diagnostic modes of VelkZintor.exe under Wine: "--describe" of a text
// file and of a DLL built by the tests, "--selftest" against the
// development site, and "--selftest-checks" with and without a game.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startDevsite } from '../../devsite/server.mjs';
import { EXE, withClient } from '../helpers/client.mjs';
import { HELPERS } from '../helpers/wine.mjs';

const USER = os.userInfo().username;
const profile = (client) => path.join(client.prefix, 'drive_c/users', USER);
const read = (client, name) => fs.readFileSync(path.join(client.dir, name), 'utf8');

test('--describe: a text file exactly, a DLL with its facts, a file of Windows, a missing file as null', async () => {
  await withClient('describe', 'https://localhost:1', async (client) => {
    fs.writeFileSync(path.join(profile(client), 'a.txt'), 'abc');
    assert.equal(await client.run([EXE, '--describe', `C:\\users\\${USER}\\a.txt`]), 0);
    assert.equal(read(client, 'describe.json'),
      '{"sha":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","kind":"lab",' +
      '"meta":{"name":"a.txt","where":"%USERPROFILE%\\\\a.txt","size":3,"signed":false}}');

    const dll = fs.readFileSync(path.join(HELPERS, 'sample.dll'));
    const tools = path.join(profile(client), 'Downloads/tools');
    fs.mkdirSync(tools, { recursive: true });
    fs.writeFileSync(path.join(tools, 'Sample.dll'), dll);
    assert.equal(await client.run([EXE, '--describe', `C:\\users\\${USER}\\Downloads\\tools\\Sample.dll`]), 0);
    const text = read(client, 'describe.json');
    assert.match(text, /^[\x20-\x7e]+$/, 'pure ASCII without a line end');
    const a = JSON.parse(text);
    assert.equal(a.sha, crypto.createHash('sha256').update(dll).digest('hex'));
    assert.equal(a.kind, 'lab');
    const m = a.meta;
    assert.deepEqual(Object.keys(m), ['name', 'where', 'size', 'signed', 'company', 'description', 'original',
      'fileVersion', 'machine', 'dll', 'subsystem', 'built', 'entrySection', 'dotnet', 'tls', 'overlay',
      'sections', 'imports', 'exportCount', 'exports']);
    assert.equal(m.name, 'Sample.dll');
    assert.equal(m.where, '%USERPROFILE%\\\u2026\\Sample.dll');
    assert.equal(m.size, dll.length);
    assert.equal(m.signed, false);
    assert.equal(m.company, 'Velk Test Works');
    assert.equal(m.description, 'Образец для описания');
    assert.equal(m.original, 'sample.dll');
    assert.equal(m.fileVersion, '1.2.3.4');
    assert.equal(m.machine, 'x64');
    assert.equal(m.dll, true);
    assert.equal(m.subsystem, 'windows gui');
    assert.match(m.built, /^20\d\d-\d\d-\d\d$/);
    assert.equal(m.entrySection, '.text');
    assert.equal(m.dotnet, false);
    assert.equal(typeof m.tls, 'boolean');
    const names = m.sections.map((s) => s.name);
    for (const n of ['.text', '.data', '.rdata', '.edata', '.idata', '.rsrc']) assert.ok(names.includes(n), n);
    const text0 = m.sections[names.indexOf('.text')];
    assert.equal(text0.flags, 'XR');
    assert.ok(text0.entropy > 0 && text0.entropy <= 8 && Math.round(text0.entropy * 100) === text0.entropy * 100);
    const kernel32 = m.imports.find((i) => i.dll === 'kernel32.dll');
    assert.ok(kernel32, JSON.stringify(m.imports));
    for (const f of ['GetTickCount', 'Sleep']) assert.ok(kernel32.funcs.includes(f), f);
    assert.equal(m.exportCount, 36);
    assert.deepEqual(m.exports, Array.from({ length: 30 }, (_, i) => `Sample${String(i).padStart(2, '0')}`));

    // A file of Windows: Wine signs none, and its catalog lookup fails.
    assert.equal(await client.run([EXE, '--describe', 'C:\\windows\\system32\\notepad.exe']), 0);
    const system = JSON.parse(read(client, 'describe.json')).meta;
    assert.equal(system.where, '%WINDIR%\\\u2026\\notepad.exe');
    assert.equal(system.signed, false);
    assert.equal(system.machine, 'x64');

    assert.equal(await client.run([EXE, '--describe', 'C:\\nowhere\\missing.dll']), 0);
    assert.equal(read(client, 'describe.json'), 'null');
  });
});

test('--selftest: three beats against the site; banned and no network exit with 1', async () => {
  const site = await startDevsite({ port: 0 });
  try {
    await withClient('selftest', site.base, async (client) => {
      assert.equal(await client.run([EXE, '--selftest']), 0);
      assert.equal(read(client, 'selftest.txt'),
        'beat 0: ok status=ok\r\nbeat 1: ok status=ok\r\nbeat 2: ok status=ok\r\n');
      const beats = site.state.log.filter((e) => e.path === '/api/zintor/beat');
      assert.deepEqual(beats.map((e) => e.beat.form), ['id', 'report', 'report']);
      assert.ok(beats.slice(1).every((e) => e.beat.sigOk && e.beat.nonceOk));

      site.script({ path: '/api/zintor/beat', merge: { status: 'banned', ban: 'тест' }, times: 3 });
      assert.equal(await client.run([EXE, '--selftest']), 1);
      assert.equal(read(client, 'selftest.txt'),
        'beat 0: ok status=banned\r\nbeat 1: ok status=banned\r\nbeat 2: ok status=banned\r\n');
      assert.equal(site.state.log.filter((e) => e.path === '/api/zintor/register').length, 1,
        'the device registered once and kept its id');
    });
  } finally {
    await site.close();
  }
  await withClient('selftest-offline', 'https://localhost:1', async (client) => {
    assert.equal(await client.run([EXE, '--selftest']), 1);
    const lines = read(client, 'selftest.txt').split('\r\n');
    assert.equal(lines.pop(), '', 'every line ends in CR LF');
    assert.equal(lines.length, 6, lines.join('\n'));
    for (let i = 0; i < 3; i++) {
      assert.ok(lines[2 * i].length > 0 && !lines[2 * i].startsWith('beat '), lines[2 * i]);
      assert.equal(lines[2 * i + 1], `beat ${i}: fail status=`);
    }
  });
});

// The lines of "selftest-checks.txt" on this PC under Wine; `game` tells
// what the game lines hold.
function checkLines(game) {
  return [
    game.pid, /^время: \d+ мс$/, 'кэш DNS: 0 имён, 0 мс', 'папки: 0 записей, 0 мс', 'Steam на ПК: не найден',
    'подпись выпуска: не проверялась',
    'защита: Secure Boot нет, TPM 2.0 нет, Целостность памяти нет, IOMMU — защита от DMA нет',
    'подпись ядра: тестовая нет, отладка нет', game.ports, 'виртуальная машина: нет', game.fileless,
    'драйверы: опасных нет', 'устройства: 0 мс', 'удалённый доступ: нет',
    'замер снимка 1920×1080: захват 0 мс, сжатие 0 мс, 0 КБ', /^снимок: /, 'снимок DXGI: не проверялся',
    'файлы игры: нет', /^процессор всего: \d+ мс, память: \d+ МБ$/,
  ];
}

function assertLines(text, expected) {
  const lines = text.split('\r\n');
  assert.equal(lines.pop(), '', 'every line ends in CR LF');
  assert.equal(lines.length, expected.length, text);
  expected.forEach((e, i) => {
    if (e instanceof RegExp) assert.match(lines[i], e, `line ${i + 1}`);
    else assert.equal(lines[i], e, `line ${i + 1}`);
  });
}

test('--selftest-checks: the report lines in order, without and with the game', async () => {
  await withClient('checks', 'https://localhost:1', async (client) => {
    assert.equal(await client.run([EXE, '--selftest-checks']), 0);
    assertLines(read(client, 'selftest-checks.txt'),
      checkLines({ pid: 'игра: ', ports: 'порты CS2: нет', fileless: 'код без файла в игре: игра не запущена' }));
    assert.ok(!fs.existsSync(path.join(client.dir, 'selftest-shot.jpg')));

    const ports = [41000 + Math.floor(Math.random() * 9000), 51000 + Math.floor(Math.random() * 9000)];
    await client.startGame(ports);
    assert.equal(await client.run([EXE, '--selftest-checks']), 0);
    assertLines(read(client, 'selftest-checks.txt'),
      checkLines({
        pid: /^игра: \d+$/,
        // In the system's table order, which is not the order of binding.
        ports: new RegExp(`^порты CS2: (${ports.join(', ')}|${[...ports].reverse().join(', ')})$`),
        fileless: 'код без файла в игре: нет',
      }));
  });
});

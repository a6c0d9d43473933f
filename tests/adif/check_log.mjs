// Reads the program's ADIF log with an independent ADIF reader and checks every record's fields and
// the MODE/SUBMODE pairs against the format's enumeration. Usage: node check_log.mjs FILE COUNT
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { AdifParser } = require('adif-parser-ts');

// Our mode (and variant) as the comment names it -> the enumeration's MODE and SUBMODE ('' for none).
const expected = {
  'BPSK31|': ['PSK', 'PSK31'], 'QPSK31|': ['PSK', 'QPSK31'], 'PSK63|': ['PSK', 'PSK63'],
  'RTTY|HAM 45/170': ['RTTY', ''], 'RTTY|HAM 45/200': ['RTTY', ''], 'RTTY|DWD 50/85': ['RTTY', ''],
  'RTTY|DWD 50/450': ['RTTY', ''], 'CW|': ['CW', ''], 'MFSK16|': ['MFSK', 'MFSK16'], 'MFSK8|': ['MFSK', 'MFSK8'],
  'THROB|1 tps': ['THRB', 'THROB1'], 'THROB|2 tps': ['THRB', 'THROB2'], 'THROB|4 tps': ['THRB', 'THROB4'],
  'THROBX|1 tps': ['THRB', 'THRBX1'], 'THROBX|2 tps': ['THRB', 'THRBX2'],
  'FELDHELL|': ['HELL', ''], 'FMHELL|': ['HELL', 'FMHELL'], 'MT63|': ['MT63', ''], 'AX25|': ['PKT', ''],
  'OLIVIA|4-250': ['OLIVIA', 'OLIVIA 4/250'], 'OLIVIA|4-500': ['OLIVIA', ''],
  'OLIVIA|16-500': ['OLIVIA', 'OLIVIA 16/500'], 'OLIVIA|16-1K': ['OLIVIA', 'OLIVIA 16/1000'],
  'OLIVIA|8-250': ['OLIVIA', 'OLIVIA 8/250'], 'OLIVIA|8-500': ['OLIVIA', 'OLIVIA 8/500'],
  'OLIVIA|32-1K': ['OLIVIA', 'OLIVIA 32/1000'],
};
for (const v of ['4-250', '4-500', '16-500', '16-1K', '8-250', '8-500', '32-1K']) {
  expected[`CONTESTIA|${v}`] = ['CONTESTI', ''];
  expected[`RTTYM|${v}`] = ['RTTYM', ''];
}

const [file, count] = process.argv.slice(2);
const adif = AdifParser.parseAdi(readFileSync(file, 'latin1'));
const failures = [];
const check = (what, got, want) => { if (got !== want) failures.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`); };

check('header ADIF_VER', adif.header?.adif_ver, '3.1.4');
check('header PROGRAMID', adif.header?.programid, 'Vantorelle');
const records = adif.records ?? [];
check('records', records.length, Number(count));
const seen = new Set();
records.forEach((r, i) => {
  const key = r.comment;
  seen.add(key);
  const want = expected[key];
  if (!want) { failures.push(`record ${i}: unexpected comment ${JSON.stringify(key)}`); return; }
  check(`${key} MODE`, r.mode, want[0]);
  check(`${key} SUBMODE`, r.submode, want[1] === '' ? undefined : want[1]);
  check(`${key} QSO_DATE`, r.qso_date, '20261222');
  check(`${key} TIME_ON`, r.time_on, `1234${String(i % 60).padStart(2, '0')}`);
  check(`${key} FREQ`, r.freq, (14.07 + i / 1000).toFixed(6));
  check(`${key} BAND`, r.band, '20m');
  check(`${key} NAME`, r.name, 'Jurgen Ase');
  check(`${key} QTH`, r.qth, 'Koln');
  check(`${key} RST_RCVD`, r.rst_rcvd, '57N');
  check(`${key} STATION_CALLSIGN`, r.station_callsign, 'G4XYZ');
  check(`${key} MY_GRIDSQUARE`, r.my_gridsquare, 'IO91wm');
  check(`${key} GRIDSQUARE`, r.gridsquare, 'JO30ab');
});
for (const key of Object.keys(expected)) if (!seen.has(key)) failures.push(`no record for ${key}`);

if (failures.length) {
  for (const f of failures) console.error(f);
  console.log(`0 passed, ${failures.length} failed`);
  process.exit(1);
}
console.log(`adif reader: ${records.length} records read back as written`);

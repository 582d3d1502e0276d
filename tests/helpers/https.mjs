// One HTTPS request to the development site, trusting its CA; resolves with
// the status, the headers and the body as bytes and as text.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

import { certDir } from '../../devsite/server.mjs';

const ca = fs.readFileSync(path.join(certDir(), 'ca.crt'));

export function request(base, method, p, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(`${base}${p}`, { method, ca, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: bytes, text: bytes.toString('utf8') });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

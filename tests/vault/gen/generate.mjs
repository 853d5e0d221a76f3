// Regenerates ../vectors/*.json from an independent implementation
// (@noble/post-quantum, @noble/hashes). Run: npm install && node generate.mjs
// The inputs are derived from fixed counters so the output is reproducible.
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { sha3_256, sha3_512, shake128, shake256 } from '@noble/hashes/sha3.js';
import { writeFileSync, mkdirSync } from 'node:fs';

const hex = (b) => Buffer.from(b).toString('hex');
// Deterministic pseudo-random bytes: SHAKE256 of a label.
const bytes = (label, n) => shake256(new TextEncoder().encode(label), { dkLen: n });
const out = new URL('../vectors/', import.meta.url);
mkdirSync(out, { recursive: true });
const write = (name, obj) => writeFileSync(new URL(name, out), JSON.stringify(obj, null, 1) + '\n');

// Keccak: lengths around the SHA3-256 (136) and SHAKE128 (168) rates.
const lens = [0, 1, 3, 71, 72, 135, 136, 137, 167, 168, 169, 300, 1000];
const keccak = lens.map((n) => {
  const msg = bytes(`keccak-msg-${n}`, n);
  return {
    msg: hex(msg),
    sha3_256: hex(sha3_256(msg)),
    sha3_512: hex(sha3_512(msg)),
    shake128_500: hex(shake128(msg, { dkLen: 500 })),
    shake256_500: hex(shake256(msg, { dkLen: 500 })),
  };
});
write('keccak.json', keccak);

const flip = (b, i) => { const c = Uint8Array.from(b); c[i % c.length] ^= 1 << (i % 8); return c; };

const kem = [];
for (let i = 0; i < 8; i++) {
  const d = bytes(`mlkem-d-${i}`, 32), z = bytes(`mlkem-z-${i}`, 32), m = bytes(`mlkem-m-${i}`, 32);
  const { publicKey, secretKey } = ml_kem768.keygen(new Uint8Array([...d, ...z]));
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(publicKey, m);
  const bad = flip(cipherText, 37 + 131 * i);
  kem.push({
    d: hex(d), z: hex(z), ek: hex(publicKey), dk: hex(secretKey), m: hex(m),
    ct: hex(cipherText), ss: hex(sharedSecret),
    ct_tampered: hex(bad), ss_tampered: hex(ml_kem768.decapsulate(bad, secretKey)),
  });
}
write('mlkem768.json', kem);

const dsa = [];
for (let i = 0; i < 6; i++) {
  const xi = bytes(`mldsa-xi-${i}`, 32);
  const { publicKey, secretKey } = ml_dsa65.keygen(xi);
  const msg = bytes(`mldsa-msg-${i}`, [0, 1, 33, 200, 1000, 5000][i]);
  const ctx = bytes(`mldsa-ctx-${i}`, [0, 1, 17, 64, 200, 255][i]);
  const rnd = bytes(`mldsa-rnd-${i}`, 32);
  const hedged = ml_dsa65.sign(msg, secretKey, { context: ctx, extraEntropy: rnd });
  const det = ml_dsa65.sign(msg, secretKey, { context: ctx, extraEntropy: false });
  const badSig = flip(hedged, 100 + 977 * i);
  const badMsg = msg.length ? flip(msg, i) : new Uint8Array([0]);
  dsa.push({
    xi: hex(xi), pk: hex(publicKey), sk: hex(secretKey), msg: hex(msg), ctx: hex(ctx), rnd: hex(rnd),
    sig_hedged: hex(hedged), sig_deterministic: hex(det),
    sig_tampered: hex(badSig), sig_tampered_ok: ml_dsa65.verify(badSig, msg, publicKey, { context: ctx }),
    msg_tampered: hex(badMsg), msg_tampered_ok: ml_dsa65.verify(hedged, badMsg, publicKey, { context: ctx }),
  });
}
write('mldsa65.json', dsa);
console.log('wrote', keccak.length, kem.length, dsa.length);

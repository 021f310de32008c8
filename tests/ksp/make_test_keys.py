#!/usr/bin/python3
"""Test keys of the provider's tests: RSA certificates and their private keys.

    make_test_keys.py DIR     writes DIR/<name>.der (certificate) and DIR/<name>.blob (the
                              private key as a BCrypt RSA full private blob, for the fake bridge),
                              then DIR/keys.stamp

Nothing is committed: every build tree makes its own keys.
"""
import datetime
import os
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

# name -> (common name, key bits)
KEYS = {
    "alpha": ("Ksp Test Alpha", 2048),
    "beta": ("Ksp Test Beta", 2048),
    "gamma": ("Ksp Test Gamma", 3072),
    "delta": ("Ksp Test Delta", 1024),
}


def _be(value, length):
    return value.to_bytes(length, "big")


def full_private_blob(key):
    """BCRYPT_RSAKEY_BLOB with magic RSA3 followed by e, n, p, q, dp, dq, qinv, d (big-endian)."""
    priv = key.private_numbers()
    pub = priv.public_numbers
    n_len = (key.key_size + 7) // 8
    half = (n_len + 1) // 2
    e_len = (pub.e.bit_length() + 7) // 8
    header = struct.pack("<6I", 0x33415352, key.key_size, e_len, n_len, half, half)
    return (header + _be(pub.e, e_len) + _be(pub.n, n_len) + _be(priv.p, half) + _be(priv.q, half) +
            _be(priv.dmp1, half) + _be(priv.dmq1, half) + _be(priv.iqmp, half) + _be(priv.d, n_len))


def make(folder):
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    for name, (common_name, bits) in KEYS.items():
        key = rsa.generate_private_key(public_exponent=65537, key_size=bits)
        subject = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Kelvaro Test"),
                             x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
        cert = (x509.CertificateBuilder()
                .subject_name(subject).issuer_name(subject)
                .public_key(key.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=30))
                .sign(key, hashes.SHA256()))
        with open(os.path.join(folder, name + ".der"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.DER))
        with open(os.path.join(folder, name + ".blob"), "wb") as f:
            f.write(full_private_blob(key))
    with open(os.path.join(folder, "keys.stamp"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    make(sys.argv[1])

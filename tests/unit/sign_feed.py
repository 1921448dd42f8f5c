#!/usr/bin/env python3
"""Signs an update feed for the tests, independently of the program's own writer.

usage: sign_feed.py D_HEX N_HEX FEED_FILE [--canonical]
Prints the signature in hexadecimal, or with --canonical the text that is signed.
"""
import hashlib
import json
import sys


def quoted(text):
    escapes = {'"': '\\"', '\\': '\\\\', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r'}
    out = []
    for ch in text:
        if ch in escapes:
            out.append(escapes[ch])
        elif ord(ch) < 0x20:
            out.append('\\u%04x' % ord(ch))
        else:
            out.append(ch)
    return '"' + ''.join(out) + '"'


def canonical(value):
    if isinstance(value, dict):
        return '{' + ', '.join(quoted(k) + ': ' + canonical(v) for k, v in value.items()) + '}'
    if isinstance(value, list):
        return '[' + ', '.join(canonical(v) for v in value) + ']'
    if value is True:
        return 'true'
    if value is False:
        return 'false'
    if value is None:
        return 'null'
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    return quoted(value)


def main():
    d, n, path = int(sys.argv[1], 16), int(sys.argv[2], 16), sys.argv[3]
    with open(path, encoding='utf-8') as f:
        feed = json.load(f)  # a repeated name keeps its first place and takes its last value
    feed.pop('sig', None)
    text = canonical(feed).encode('utf-8')
    if '--canonical' in sys.argv[4:]:
        sys.stdout.buffer.write(text)
        return
    digest = int.from_bytes(hashlib.sha256(text).digest(), 'little')
    print(format(pow(digest, d, n), 'x'))


if __name__ == '__main__':
    main()

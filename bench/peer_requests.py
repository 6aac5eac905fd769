#!/usr/bin/env python3
# The Python peer of the exchange benchmark: one requests.Session, sequential form POSTs.
# Usage: peer_requests.py ORIGIN CA_FILE COUNT MOBILE PASSWORD ITEM
# Prints: requests count=N total_ms=T per_us=U
import sys
import time

import requests


def main():
    origin, ca, count, mobile, password, item = sys.argv[1:7]
    count = int(count)
    session = requests.Session()
    session.trust_env = False  # loopback only: no proxy from the environment
    session.verify = ca
    reply = session.post(origin + "/pcbatch/pclogin.php", data={"user": mobile, "pass": password})
    if not reply.text.startswith("LoginSuccess|"):
        print("peer_requests: sign-in refused: " + reply.text, file=sys.stderr)
        return 1
    url = origin + "/pcbatch/query_mob.php"
    session.post(url, data={"mob": item})  # warm-up, as the others have
    texts = []
    start = time.perf_counter_ns()
    for _ in range(count):
        texts.append(session.post(url, data={"mob": item}).text)
    elapsed = time.perf_counter_ns() - start
    answered = sum(1 for t in texts if '"RESULT":"1"' in t)
    if answered != count:
        print("peer_requests: %d of %d answered: %s" % (answered, count, texts[0]), file=sys.stderr)
        return 1
    print("requests count=%d total_ms=%.3f per_us=%.2f" % (count, elapsed / 1e6, elapsed / 1e3 / count))
    return 0


if __name__ == "__main__":
    sys.exit(main())

# make_names.py DIR N: N distinct random host names (seeded, so every run gets the same ones) as
# DIR/list.txt for selk-sdb (category adult), DIR/unbound-zones.conf for Unbound (each name a local
# zone answered 0.0.0.0), and the dnsperf query files DIR/blocked.q (200,000 of the names, shuffled)
# and DIR/allowed.q (1,000,000 distinct names below "fwd.bench.").
import random, sys

out, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
endings = ["com", "net", "org", "info", "xyz", "top", "ru", "de", "co.uk", "io"]
alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
seen = set()
names = []
while len(names) < n:
    name = "".join(rnd.choice(alphabet) for _ in range(rnd.randint(5, 14))) + "." + rnd.choice(endings)
    if name not in seen:
        seen.add(name)
        names.append(name)
with open(out + "/list.txt", "w") as f:
    f.writelines(name + " adult\n" for name in names)
with open(out + "/unbound-zones.conf", "w") as f:
    f.writelines('local-zone: "%s." always_null\n' % name for name in names)
picks = rnd.sample(names, min(200000, n))
with open(out + "/blocked.q", "w") as f:
    f.writelines(name + " A\n" for name in picks)
with open(out + "/allowed.q", "w") as f:
    f.writelines("q%d.fwd.bench A\n" % i for i in range(1000000))

"""The kitrel benchmark's workloads in CPython, for bench/kitrel/run.

Prints "<name> <seconds>" per workload (processor time, best of several runs), or with the argument
"memory" the peak resident memory in KiB of a process that only builds the structure.
The dictionary helpers are written here from their description, in plain Python.
"""
import copy
import json
import os
import pickle
import resource
import sys
import tempfile
import time

RECORDS = 45455  # 22 values each: 1,000,010 values in all
JSON_RECORDS = 42000  # the same records, the tuple as a list: about 10 MB of JSON


def record(i):
    return {
        "id": i,
        "name": "item" + str(i),
        "score": i * 0.25,
        "tags": ["red", "green", "blue", i % 7],
        "pos": (i * 1.5, -i),
        "meta": {"ok": i % 2 == 0, "note": None, "ratio": i / 3.0,
                 "code": "c" + str(i % 100), "child": [i, i + 1, i + 2]},
        "label": "a longer label text number " + str(i),
    }


def structure():
    return [record(i) for i in range(RECORDS)]


def unnest_dict(d, format="."):
    out = {}
    for k, v in d.items():
        if type(v) is dict:
            for k2, v2 in unnest_dict(v, format).items():
                out[str(k) + format + str(k2)] = v2
        else:
            out[k] = v
    return out


def nest_dict(d, format="."):
    if not format:
        raise ValueError("empty separator")
    result = {}
    for k, v in d.items():
        parts = k.split(format)
        level = result
        for part in parts[:-1]:
            if part not in level:
                level[part] = {}
            level = level[part]
            if not isinstance(level, dict):
                raise TypeError("cannot nest into a non-dictionary")
        level[parts[-1]] = v
    return result


def merge_dict(ld):
    keys = sorted({k for d in ld for k in d})
    out = {k: [] for k in keys}
    for d in ld:
        for k, v in d.items():
            out[k].append(v)
    return out


def best_of(runs, work):
    best = float("inf")
    result = None
    for _ in range(runs):
        t0 = time.process_time()
        result = work()
        best = min(best, time.process_time() - t0)
    return best, result


def report(name, seconds):
    print(f"{name} {seconds:.6f}", flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "memory":
        root = structure()
        print(f"peak_kib {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")
        return 0 if len(root) == RECORDS else 1
    runs = 5
    # Workloads of a few milliseconds take more runs (as in kitrel_bench): on a shared
    # machine their best time needs more tries to escape the other processes.
    short_runs = 20
    root = structure()
    t, _ = best_of(runs, lambda: repr(root))
    report("display", t)
    t, dup = best_of(runs, lambda: copy.deepcopy(root))
    report("deep_copy", t)
    t, equal = best_of(short_runs, lambda: root == dup)
    report("equality", t)
    assert equal

    fd, path = tempfile.mkstemp(suffix=".p")
    os.close(fd)

    def save():
        with open(path, "wb") as f:
            pickle.dump(root, f)

    def load():
        with open(path, "rb") as f:
            return pickle.load(f)

    t, _ = best_of(runs, save)
    report("save", t)
    t, loaded = best_of(runs, load)
    report("load", t)
    os.remove(path)
    assert loaded == root

    doc = [dict(record(i), pos=[i * 1.5, -i]) for i in range(JSON_RECORDS)]
    t, text = best_of(runs, lambda: json.dumps(doc, separators=(",", ":"), ensure_ascii=False))
    report("to_json", t)
    t, back = best_of(runs, lambda: json.loads(text))
    report("from_json", t)
    assert back == doc

    nested = {"g" + str(a): {"s" + str(b): {"k" + str(c): a * 1000 + b * 100 + c for c in range(100)}
                             for b in range(10)} for a in range(100)}
    t, flat = best_of(short_runs, lambda: unnest_dict(nested))
    report("unnest_dict", t)
    assert len(flat) == 100000
    t, again = best_of(short_runs, lambda: nest_dict(flat))
    report("nest_dict", t)
    assert again == nested

    ld = [{"k" + str((i + j * 3) % 20): i * j for j in range(10)} for i in range(10000)]
    t, merged = best_of(short_runs, lambda: merge_dict(ld))
    report("merge_dict", t)
    assert len(merged) == 20
    return 0


if __name__ == "__main__":
    sys.exit(main())

// kitrel workloads, the same as peer.py runs in CPython. Prints one line per workload:
// "<name> <seconds>" (processor time, best of several runs), or with the argument "memory" the peak
// resident memory in KiB of a process that only builds the structure.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "kitrel/kitrel.hpp"
#if __has_include("kitrel/collections.hpp")
#include "kitrel/collections.hpp"
#define KITREL_BENCH_COLLECTIONS 1
#endif

using kitrel::Dict;
using kitrel::Value;

namespace {

constexpr int records = 45455;  // 22 values each: 1,000,010 values in all

// One record: a dict of 22 values (containers and scalars, keys not counted).
Value record(int i) {
    return Value::dict({
        {"id", i},
        {"name", "item" + std::to_string(i)},
        {"score", i * 0.25},
        {"tags", Value{"red", "green", "blue", i % 7}},
        {"pos", Value::tuple({i * 1.5, -i})},
        {"meta", Value::dict({{"ok", i % 2 == 0},
                              {"note", Value()},
                              {"ratio", i / 3.0},
                              {"code", "c" + std::to_string(i % 100)},
                              {"child", Value{i, i + 1, i + 2}}})},
        {"label", "a longer label text number " + std::to_string(i)},
    });
}

// The JSON document: the same records with the tuple as an array, about 10 MB of text.
constexpr int json_records = 42000;

Value json_record(int i) {
    Value r = record(i);
    r["pos"] = Value{i * 1.5, -i};
    return r;
}

Value structure() {
    kitrel::List items;
    items.reserve(records);
    for (int i = 0; i < records; ++i) items.push_back(record(i));
    return Value::list(std::move(items));
}

// Processor time of this process: the machine is shared, so wall time would mostly
// measure the other processes.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double best_of(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        double t0 = cpu_seconds();
        work();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

const char* only = nullptr;  // a single workload to run, for profiling

bool wanted(const char* name) { return !only || std::string(only) == name; }

void report(const char* name, double seconds) { std::printf("%s %.6f\n", name, seconds); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "memory") {
        Value root = structure();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak_kib %ld\n", usage.ru_maxrss);
        return root.size() == records ? 0 : 1;
    }
    if (argc > 1) only = argv[1];
    // A single workload may be repeated more often (second argument), for profiling.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Workloads of a few milliseconds take more runs (as in peer.py): on a shared machine
    // their best time needs more tries to escape the other processes.
    const int short_runs = argc > 2 ? runs : 20;
    const bool structure_work = wanted("display") || wanted("deep_copy") || wanted("equality") ||
                                wanted("save") || wanted("load");
    if (structure_work) {
        Value root = structure();
        Value copy;
        std::string text;
        if (wanted("display")) report("display", best_of(runs, [&] { text = root.str(); }));
        if (wanted("deep_copy")) report("deep_copy", best_of(runs, [&] { copy = root.deep_copy(); }));
        // The copy compared is the last of five, as in the full run (memory reused as there).
        if (copy.is_none()) best_of(5, [&] { copy = root.deep_copy(); });
        bool equal = false;
        if (wanted("equality")) report("equality", best_of(short_runs, [&] { equal = root == copy; }));
        if (!only && !equal) return 1;

        auto file = std::filesystem::temp_directory_path() / ("kitrel_bench_" + std::to_string(getpid()) + ".p");
        if (wanted("save")) report("save", best_of(runs, [&] { kitrel::save_object(root, file); }));
        else kitrel::save_object(root, file);
        Value loaded;
        if (wanted("load")) report("load", best_of(runs, [&] { loaded = kitrel::load_object(file); }));
        std::filesystem::remove(file);
        if (!only && !(loaded == root)) return 1;
    }

    if (wanted("from_json") || wanted("to_json")) {
        kitrel::List items;
        for (int i = 0; i < json_records; ++i) items.push_back(json_record(i));
        Value doc = Value::list(std::move(items));
        std::string text;
        if (wanted("to_json")) report("to_json", best_of(runs, [&] { text = kitrel::to_json(doc); }));
        if (text.empty()) text = kitrel::to_json(doc);
        std::fprintf(stderr, "json document: %zu bytes\n", text.size());
        Value back;
        if (wanted("from_json")) report("from_json", best_of(runs, [&] { back = kitrel::from_json(text); }));
        if (!only && !(back == doc)) return 1;
    }

    // Keys that equal only themselves (tuples holding a NaN) against keys that equal their
    // like ((i,)): inserting each kind 200,000 times into a dict.
    auto tuple_inserts = [&](const char* name, auto make) {
        if (!wanted(name)) return;
        kitrel::List keys;
        keys.reserve(200000);
        for (int i = 0; i < 200000; ++i) keys.push_back(make(i));
        report(name, best_of(runs, [&] {
            Dict d;
            for (const Value& k : keys) d.set(k, 1);
        }));
    };
    tuple_inserts("int_tuple_inserts", [](int i) { return Value::tuple({i}); });
    tuple_inserts("nan_tuple_inserts", [](int) { return Value::tuple({std::nan("")}); });

#ifdef KITREL_BENCH_COLLECTIONS
    // 100 x 10 x 100 = 100,000 leaves.
    Value nested = Value::dict({});
    for (int a = 0; a < 100; ++a) {
        Value level1 = Value::dict({});
        for (int b = 0; b < 10; ++b) {
            Value level2 = Value::dict({});
            for (int c = 0; c < 100; ++c) level2["k" + std::to_string(c)] = a * 1000 + b * 100 + c;
            level1["s" + std::to_string(b)] = level2;
        }
        nested["g" + std::to_string(a)] = level1;
    }
    Value flat;
    if (wanted("unnest_dict")) report("unnest_dict", best_of(short_runs, [&] { flat = kitrel::unnest_dict(nested); }));
    if (flat.is_none()) flat = kitrel::unnest_dict(nested);
    if (flat.size() != 100000) return 1;
    Value again;
    if (wanted("nest_dict")) report("nest_dict", best_of(short_runs, [&] { again = kitrel::kitrel::nest_dict(flat); }));
    if (!only && !(again == nested)) return 1;

    kitrel::List dicts;
    for (int i = 0; i < 10000; ++i) {
        Value d = Value::dict({});
        for (int j = 0; j < 10; ++j) d["k" + std::to_string((i + j * 3) % 20)] = i * j;
        dicts.push_back(d);
    }
    Value ld = Value::list(std::move(dicts));
    Value merged;
    if (wanted("merge_dict")) report("merge_dict", best_of(short_runs, [&] { merged = kitrel::merge_dict(ld); }));
    if (!only && merged.size() != 20) return 1;
#endif
    return 0;
}

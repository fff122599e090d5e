// One value read by several threads at once: display, ==, hashing (a tuple's first hash is
// computed by whichever thread asks first), lookups, deep copies, object files and JSON.
// Built with -fsanitize=thread (see kitrel/README.md), the same test checks the sharing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kitrel/kitrel.hpp"

using kitrel::Value;

namespace {

TEST(Threads, ReadersShareOneValue) {
    Value shared = Value::list({1, "two"});
    Value records = Value::list();
    for (int i = 0; i < 300; ++i)
        records.append({{"id", i}, {"key", Value::tuple({i, "k" + std::to_string(i), Value::tuple({i})})},
                        {"shared", shared}});
    Value index = Value::dict();
    for (const Value& r : records) index[r.at("key")] = r.at("id");
    const std::string text = records.repr();
    const std::string stored = kitrel::kitrel::serialize(records);

    Value keys = Value::list();  // fresh tuples, hashed first by the threads
    for (int i = 0; i < 300; ++i) keys.append(Value::tuple({i, "k" + std::to_string(i), Value::tuple({i})}));

    std::vector<std::thread> readers;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                if (records.repr() != text) ++failures[t];
                if (!(records.deep_copy() == records)) ++failures[t];
                if (kitrel::kitrel::deserialize(stored) != records) ++failures[t];
                if (kitrel::from_json(kitrel::to_json(records)).size() != records.size()) ++failures[t];
                for (const Value& k : keys)
                    if (index.at(k) != k.at(0)) ++failures[t];
            }
        });
    }
    for (auto& r : readers) r.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace

// JSON text from anywhere: read, then written and read again. A text may only be refused
// with kitrel's ValueError; what reads must write (with and without indent) and read back
// as an equal value that writes the same text.
#include "fuzz_support.hpp"

#include "kitrel/errors.hpp"
#include "kitrel/json.hpp"

#include <exception>
#include <typeinfo>

using kitrel::kitrel::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace k = kitrel::kitrel;
    Value v;
    try {
        v = k::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const k::ValueError&) {
        return 0;
    } catch (const std::exception& e) {
        fuzz::finding(std::string("read failed outside ValueError: ") + typeid(e).name() + ": " + e.what());
    }
    try {
        for (int indent : {-1, 2}) {
            const std::string text = k::to_json(v, indent);
            const Value back = k::from_json(text);
            fuzz::require(back == v, "a written value reads back as another: " + text);
            fuzz::require(k::to_json(back, indent) == text, "a value read back writes another text: " + text);
        }
    } catch (const std::exception& e) {
        fuzz::finding(std::string("a value that was read cannot be written and read again: ") + typeid(e).name() +
                      ": " + e.what());
    }
    return 0;
}

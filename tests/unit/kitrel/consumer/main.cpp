// Loads a Timer from an object file, a type this program never names: the installed static
// library registers its own types.
#include <iostream>

#include "kitrel/kitrel.hpp"

int main() {
    kitrel::kitrel::save_object(kitrel::Timer(false).value(), "timer.kobj");
    kitrel::Value back = kitrel::load_object("timer.kobj");
    std::cout << back.str() << '\n';
    return back.str() == "[Timer][running: False][elapsed_time: 0]" ? 0 : 1;
}

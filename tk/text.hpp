// The one place where text crosses between C++ (standard UTF-8) and Tcl (its own modified
// UTF-8, which keeps characters outside the BMP as surrogate pairs and NUL as C0 80).
#pragma once

#include <string>
#include <string_view>

typedef struct Tcl_Obj Tcl_Obj;

namespace tk {

// A new Tcl object (reference count 0) holding `utf8`.
Tcl_Obj* to_obj(std::string_view utf8);
// The text of a Tcl object as standard UTF-8.
std::string from_obj(Tcl_Obj* obj);
// Standard UTF-8 from Tcl's internal form (e.g. an interpreter result string).
std::string from_tcl_utf(std::string_view tcl_utf);

}  // namespace tk

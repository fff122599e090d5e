/*
 * Gives each handle its own Tcl global, named from the interpreter's counter (such as
 * ::_cxx_var7); the interpreter must outlive the handle.
 */
#include "tk/text_var.hpp"

#include <tcl.h>

namespace tk {

TextVar::TextVar(Interp& interp, std::string_view initial)
    : interp_(interp), name_("::_cxx_var" + std::to_string(interp.next_id())) {
  set(initial);
}

TextVar::~TextVar() { Tcl_UnsetVar(interp_.raw(), name_.c_str(), TCL_GLOBAL_ONLY); }

void TextVar::set(std::string_view value) { interp_.set_var(name_, value); }

std::string TextVar::get() const { return interp_.get_var(name_); }

}  // namespace tk

#include "tk/text.hpp"

#include <tcl.h>

namespace tk {
namespace {

Tcl_Encoding utf8_encoding() {
  // Looked up once; Tcl keeps the encoding for the life of the process.
  static Tcl_Encoding enc = Tcl_GetEncoding(nullptr, "utf-8");
  return enc;
}

// Plain ASCII and BMP text without NUL is the same in both forms.
bool needs_conversion_in(std::string_view s) {
  for (unsigned char c : s)
    if (c == 0 || c >= 0xF0) return true;
  return false;
}

// Surrogate halves are encoded as ED A0..BF xx, NUL as C0 80.
bool needs_conversion_out(std::string_view s) {
  for (unsigned char c : s)
    if (c == 0xED || c == 0xC0) return true;
  return false;
}

}  // namespace

Tcl_Obj* to_obj(std::string_view utf8) {
  if (!needs_conversion_in(utf8))
    return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &ds);
  Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return obj;
}

std::string from_tcl_utf(std::string_view tcl_utf) {
  if (!needs_conversion_out(tcl_utf)) return std::string(tcl_utf);
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8_encoding(), tcl_utf.data(), static_cast<int>(tcl_utf.size()), &ds);
  std::string out(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return out;
}

std::string from_obj(Tcl_Obj* obj) {
  int len = 0;
  const char* s = Tcl_GetStringFromObj(obj, &len);
  return from_tcl_utf(std::string_view(s, static_cast<size_t>(len)));
}

}  // namespace tk

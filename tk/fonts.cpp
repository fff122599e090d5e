#include "tk/fonts.hpp"

#if defined(TK_USE_FONTCONFIG)
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <fontconfig/fontconfig.h>

#include <string>
#endif

namespace tk {

bool load_font_aliases(const std::filesystem::path& file) {
#if defined(TK_USE_FONTCONFIG)
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  FcConfig* config = FcConfigGetCurrent();
  return FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) == FcTrue;
#else
  (void)file;
  return true;
#endif
}

void reserve_glyph_memory(void* x_display) {
#if defined(TK_USE_FONTCONFIG)
  auto* display = static_cast<Display*>(x_display);
  // Xft reads its settings with XGetDefault; the first call also loads the user's resources.
  if (display == nullptr || XGetDefault(display, "Xft", "maxglyphmemory") != nullptr) return;
  XrmDatabase resources = XrmGetDatabase(display);
  XrmPutStringResource(&resources, "Xft.maxglyphmemory", std::to_string(GLYPH_MEMORY).c_str());
  XrmSetDatabase(display, resources);
#else
  (void)x_display;
#endif
}

}  // namespace tk

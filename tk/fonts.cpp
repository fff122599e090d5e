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
  if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) != FcTrue) return false;
  // WenQuanYi Micro Hei has no emoji: the colour emoji font goes right after it, before Noto
  // Sans CJK, whose black text glyphs would otherwise draw the symbols that have an emoji form
  // (☀ of "☀️") while every other emoji is in colour. Only where WenQuanYi is installed: without
  // it the emoji font would become the main font of the Chinese UI faces.
  if (FcPattern* wqy = FcNameParse(reinterpret_cast<const FcChar8*>("WenQuanYi Micro Hei"))) {
    FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* found = FcFontList(config, wqy, family);
    const bool installed = found && found->nfont > 0;
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(family);
    FcPatternDestroy(wqy);
    static constexpr char EMOJI_AFTER_WQY[] =
        "<?xml version=\"1.0\"?>\n<fontconfig>\n"
        "  <match target=\"pattern\"><test name=\"family\"><string>WenQuanYi Micro Hei</string></test>"
        "<edit name=\"family\" mode=\"append\" binding=\"same\"><string>Noto Color Emoji</string></edit></match>\n"
        "</fontconfig>\n";
    if (installed)
      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(EMOJI_AFTER_WQY), FcTrue);
  }
  return true;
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

#include "tk/fonts.hpp"

#if defined(TK_USE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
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

}  // namespace tk

/*
 * Builds one tk_messageBox command per dialog and returns the name of the button pressed; the
 * public methods differ only in icon, buttons and use of that name.
 */
#include "tk/message_box.hpp"

namespace tk {

std::string TkMessageBox::show(const char* icon, const char* type, const std::string& title,
                               const std::string& text) {
  std::vector<Arg> words{"tk_messageBox", "-icon", icon, "-type", type, "-title", title,
                         "-message", text};
  // Checked at each show, since Tk rejects a -parent window that has been destroyed.
  if (parent_.exists()) {
    words.emplace_back("-parent");
    words.emplace_back(parent_.path());
  }
  return parent_.interp().call(words);
}

void TkMessageBox::info(const std::string& title, const std::string& text) {
  show("info", "ok", title, text);
}

void TkMessageBox::error(const std::string& title, const std::string& text) {
  show("error", "ok", title, text);
}

bool TkMessageBox::ask_yes_no(const std::string& title, const std::string& text) {
  return show("question", "yesno", title, text) == "yes";
}

}  // namespace tk

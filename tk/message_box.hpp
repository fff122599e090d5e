// The standard modal message boxes behind one small interface, so that tests can observe
// and answer them. TkMessageBox shows the real tk_messageBox dialogs.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tk/widget.hpp"

namespace tk {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void info(const std::string& title, const std::string& text) = 0;
  virtual void error(const std::string& title, const std::string& text) = 0;
  // True when the user answers "yes".
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
};

// Dialogs owned by `parent` (over it and modal to it); without a living parent they are
// shown on their own.
class TkMessageBox : public MessageBox {
 public:
  explicit TkMessageBox(Widget parent) : parent_(std::move(parent)) {}
  void info(const std::string& title, const std::string& text) override;
  void error(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;

 private:
  std::string show(const char* icon, const char* type, const std::string& title,
                   const std::string& text);
  Widget parent_;
};

// Test double: records every box and answers questions from a queue (then `default_answer`).
class RecordingMessageBox : public MessageBox {
 public:
  enum class Kind { info, error, question };
  struct Shown {
    Kind kind;
    std::string title;
    std::string text;
  };

  void info(const std::string& title, const std::string& text) override {
    shown.push_back({Kind::info, title, text});
  }
  void error(const std::string& title, const std::string& text) override {
    shown.push_back({Kind::error, title, text});
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    shown.push_back({Kind::question, title, text});
    if (answers.empty()) return default_answer;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }

  std::vector<Shown> shown;
  std::deque<bool> answers;
  bool default_answer = false;
};

}  // namespace tk

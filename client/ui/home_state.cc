#include "ui/home_state.h"

#include "core/log.h"
#include "ui/home_page.h"

namespace fenlo {

MyHomePageState::MyHomePageState(rt::Host& host, MyHomePage& page)
    : host_(host),
      page_(page),
      tokenController_(gtk_text_buffer_new(nullptr)),
      ipController_(gtk_entry_buffer_new(nullptr, 0)) {}

MyHomePageState::~MyHomePageState() {
  dispose();
}

void MyHomePageState::initState() {
  host_.after_first_frame([this] { readConfig(); });
}

void MyHomePageState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  cancellable_.cancel();
  tokenController_.reset();
  ipController_.reset();
}

void MyHomePageState::setState(const std::function<void()>& change) {
  change();
  host_.schedule_rebuild();
}

void MyHomePageState::build() {
  page_.build(*this);
}

void MyHomePageState::showToast(const std::string& message) {
  log_line("toast: " + message);
}

void MyHomePageState::showAlertDialog(const std::string& message) {
  log_line("dialog: " + message);
}

void MyHomePageState::askPassword(std::function<void(std::optional<std::string>)> done) {
  done(std::nullopt);
}

void MyHomePageState::readConfig() {}

void MyHomePageState::doConnect() {}

}  // namespace fenlo

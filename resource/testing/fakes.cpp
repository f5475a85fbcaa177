#include "resource/testing/fakes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tesmo::test {

const WakerVTable CountingWaker::table{
    [](void* d) { return d; }, [](void* d) { woken.push_back(*static_cast<int*>(d)); },
    [](void* d) { woken.push_back(*static_cast<int*>(d)); }, [](void*) {}};

ScratchFolder::ScratchFolder() {
  previous_ = std::filesystem::current_path().string();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tesmo-res-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
  std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::filesystem::current_path(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  auto [sender, receiver] = make_channel<LogMessage>();
  receiver_ = std::move(receiver);
  Log::add_listener(std::move(sender));
  Log::set_console_enabled(false);
}

LogCapture::~LogCapture() { Log::set_console_enabled(true); }

const std::vector<std::string>& LogCapture::lines() {
  for (;;) {
    auto m = receiver_->try_recv();
    if (m.is_err()) break;
    std::string text = m->content;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines_.push_back(std::string(message_prefix(m->kind)) + text);
  }
  return lines_;
}

bool LogCapture::has(std::string_view needle) { return count(needle) > 0; }

size_t LogCapture::count(std::string_view needle) {
  size_t n = 0;
  for (const auto& l : lines())
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

Result<UntypedResource, LoadError> wait(const UntypedResource& r) {
  struct Wait {
    const UntypedResource& r;
    auto poll(Context& cx) { return r.poll(cx); }
  };
  return block_on(Wait{r});
}

}  // namespace tesmo::test

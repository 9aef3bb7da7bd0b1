#pragma once
// A text that several threads read and write: std::atomic cannot hold a string.

#include <mutex>
#include <string>
#include <utility>

namespace morvalen::support {

class SharedText {
  public:
    SharedText() = default;
    explicit SharedText(std::string text) : text_(std::move(text)) {}
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    void clear() { set({}); }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return text_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace morvalen::support
